#pragma once

#include <functional>

// Short pieces of work on threads of their own that nobody joins: a network
// look-up, a thumbnail, an update check, a request to an AI service. Each
// ends by itself (every request has a time-out) and hands its result to the
// message thread.
//
// They are counted so that the end of the program can wait for them before
// the message manager and the static objects go: a worker still running
// then would post into a message queue that is being destroyed, or use an
// object that is already gone.
class BackgroundWork
{
public:
    // Runs the work on a new thread. False when no thread could be started;
    // the work has not run then.
    static bool launch (std::function<void()> work);

    // Waits until no work runs, at most timeoutMs. True when none runs.
    static bool waitForAll (int timeoutMs);

    // How many pieces of work run now.
    static int running();
};
