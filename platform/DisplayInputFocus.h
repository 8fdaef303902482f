#pragma once

// Who holds the keyboard focus of the X display. When a window that had it
// goes away (a dialog closed), the X server hands the focus to the window's
// parent, the root window, and no client's window gets the keys until one
// asks for them. Message thread only.
class DisplayInputFocus
{
public:
    // True when the focus is on the root window or on none (or follows the
    // pointer): no client's window holds it. False when a client's window
    // holds it, or when there is no display.
    static bool isUnowned();
};
