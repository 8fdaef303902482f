#pragma once

#include <string>
#include <sys/types.h>

// A virtual X server (Xvfb, 1920x1080, 24 bits) of this process alone:
// started before anything opens the display, it points DISPLAY at itself, so
// that no other process's window, pointer or focus can reach the windows of
// this one, and the children this process starts (the program, xdotool) use
// it too. Xvfb picks a free display number itself; it is ended when this
// object goes, and by the kernel when this process dies any other way
// (crash, abort, a timeout's kill).
class PrivateDisplay
{
public:
    // Starts the server and sets DISPLAY; when it cannot start, says why on
    // stderr and leaves DISPLAY as it was.
    PrivateDisplay();
    ~PrivateDisplay();

    bool started() const { return server > 0; }
    // ":N", or empty when the server did not start.
    const std::string& name() const { return displayName; }

private:
    pid_t server = -1;
    std::string displayName;

    PrivateDisplay (const PrivateDisplay&) = delete;
    PrivateDisplay& operator= (const PrivateDisplay&) = delete;
};
