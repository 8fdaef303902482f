#pragma once

#include <string>
#include <sys/types.h>

// A display of its own for a test: an Xvfb server of the given screen size
// with the openbox window manager on it, as a DJ's desktop has one (title
// bars, borders, a work area, placement and focus by the window manager).
// The display number is the one given, or a free one the server picks
// (-displayfd). Both processes are ended by their ids when the object goes.
// The test's own DISPLAY is left alone: hand name() to what should run there.
class WindowManagerDisplay
{
public:
    // displayNumber < 0: any free display. Without the window manager, a
    // bare server of that size (as a desktop without one is).
    WindowManagerDisplay (int width, int height, int displayNumber = -1, bool withWindowManager = true);
    ~WindowManagerDisplay();

    // True once the server answers and the window manager (when asked for)
    // has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
    bool isRunning() const { return running; }
    // ":N"
    const std::string& name() const { return displayName; }

private:
    pid_t serverPid = -1, windowManagerPid = -1;
    std::string displayName;
    bool running = false;

    WindowManagerDisplay (const WindowManagerDisplay&) = delete;
    WindowManagerDisplay& operator= (const WindowManagerDisplay&) = delete;
};
