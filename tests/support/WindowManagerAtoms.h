#pragma once

// Include after every other header: Xlib defines None, Bool and Status as macros.

#include <X11/Xlib.h>
#include <cstdlib>

// A bare X server without a window manager has not interned the window
// manager's atoms. JUCE 7 looks them up once, when it opens the display,
// and sets WM_PROTOCOLS on every new window with whatever it found; an atom
// of 0 is an X error that ends a process without JUCE's own error handlers
// (as a test or a benchmark is). Call this before JUCE opens the display;
// the connection stays open: a server whose last client leaves resets and
// forgets them. False when there is no display.
inline bool internWindowManagerAtoms()
{
    if (std::getenv ("DISPLAY") == nullptr)
        return false;

    // Held for the whole process (and reachable, so not reported as a leak).
    static Display* const display = XOpenDisplay (nullptr);
    if (display != nullptr)
    {
        for (const char* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                                  "WM_CHANGE_STATE", "WM_STATE" })
            XInternAtom (display, name, False);
        XSync (display, False);
        return true;
    }
    return false;
}
