#pragma once

#include <juce_core/juce_core.h>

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

    // The program's main window, viewable, anywhere on the display, or 0.
    ::Window findProgramWindow (Display* display);

    // Looks for the viewable window of that title until it shows; 0 when it
    // did not within timeoutMs.
    ::Window waitForViewable (Display* display, const juce::String& title, int timeoutMs);

    // What a window manager sends when the user clicks the close button.
    void askToClose (Display* display, ::Window window);
}
