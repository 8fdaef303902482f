#pragma once

#include "support/ProgramProcess.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// Include after every other header: Xlib defines None, Bool and Status as macros.
#include <X11/Xlib.h>

// The built program's windows as another client of its display sees them:
// found by their titles in the server's window tree, with or without a
// window manager, and closed as a window manager's close button does.
namespace programwindows
{
    // The title (WM_NAME): the framework writes it as UTF-8 text, which
    // XFetchName does not read.
    juce::String windowName (Display* display, ::Window window);

    // The viewable window of that title anywhere below parent (a window
    // manager keeps top levels inside its frames), or 0.
    ::Window findViewable (Display* display, ::Window parent, const juce::String& title);

    // The child of the root that holds the window: the frame a window
    // manager put around it, or the window itself where it has none; 0 when
    // the window is gone.
    ::Window frameOf (Display* display, ::Window window);

    // A window's bounds on the screen, its own border (outside its origin)
    // included; empty for 0 or a window that is gone.
    juce::Rectangle<int> boundsOnScreen (Display* display, ::Window window);

    // The program's main window, viewable, anywhere on the display, or 0.
    ::Window findProgramWindow (Display* display);

    // Looks for the viewable window of that title until it shows; 0 when it
    // did not within timeoutMs.
    ::Window waitForViewable (Display* display, const juce::String& title, int timeoutMs);

    // One top-level window of a program as the server shows it at a moment:
    // the client window (the framework's), its title, its bounds on the
    // screen and those of the frame a window manager put around it (the
    // client's own when it has none yet).
    struct ShownWindow
    {
        ::Window client = 0;
        juce::String title;
        juce::Rectangle<int> inside, outer;
        bool framed = false, viewable = false;
    };

    // Every mapped top-level window of the process (the framework writes its
    // id into _NET_WM_PID of each), straight on the root or inside a window
    // manager's frame, viewable or mapped inside a frame not yet shown. X
    // errors of windows that go while they are looked at are ignored.
    std::vector<ShownWindow> mappedWindowsOf (Display* display, pid_t pid);

    // The program's main window once it stands where the program placed it:
    // viewable, at least its minimum size, and inside the frame of the
    // window manager when one runs. 0 when the program ended or the window
    // was not placed within timeoutMs.
    ::Window waitForPlacedWindow (Display* display, ProgramProcess& program, int timeoutMs);

    // What a window manager sends when the user clicks the close button.
    void askToClose (Display* display, ::Window window);
}
