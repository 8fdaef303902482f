#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Who holds the keyboard focus of the X display. When a window that had it
// goes away (a dialog closed), the X server hands the focus to the window's
// parent, the root window, and no client's window gets the keys until one
// asks for them. Message thread only.
class DisplayInputFocus
{
public:
    // True only when the focus sits on the root window: a window that held
    // it explicitly went away and nobody has taken the keys since. False when
    // a client's window holds it, when the focus follows the pointer
    // (PointerRoot: the keys go to whatever window is under the pointer,
    // perhaps another program's), when it is None (the keys are discarded on
    // purpose), and when there is no display: none of these is ours to take.
    static bool isUnowned();

    // Where the focus is, seen from one window of ours.
    enum class Holder
    {
        thisWindow,             // the window, or a window inside it
        anotherWindowOfOurs,    // another of this program's top-level windows (a dialog)
        root,                   // the root window, as isUnowned()
        someoneElse             // another program's window, PointerRoot, None, or no display
    };
    static Holder whoHolds (const juce::ComponentPeer* window);
};
