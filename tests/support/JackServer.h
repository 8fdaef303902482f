#pragma once

#include <string>
#include <sys/types.h>

// A private JACK server on the dummy driver for live-audio tests. The
// constructor claims one of a small pool of server names (a lock file per
// name, held for the object's lifetime, so parallel tests never share one)
// and points JACK_DEFAULT_SERVER at it, so JUCE's JACK device type in this
// process talks to this server only. The server is ended by PID.
//
// The pool matters: JACK's shared registry has room for eight servers and
// frees the slot of a killed server only when a server of the same name
// starts again, so fresh names for every test would soon fill it.
class JackServer
{
public:
    explicit JackServer (int outputs = 2, int sampleRate = 48000, int period = 512);
    ~JackServer();

    bool isRunning() const { return pid > 0; }
    const std::string& name() const { return serverName; }

    // Starts the server (again) under the same name; false when it did not
    // answer within the timeout.
    bool start();
    // Ends the server: SIGKILL when hard, otherwise SIGTERM with a bounded wait.
    void stop (bool hard = false);

private:
    std::string serverName;
    int outputs, sampleRate, period;
    pid_t pid = -1;
    int nameLockFd = -1;
};
