#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A button of ours is pressed with the pointer, never with the keyboard: it
// does not take the keyboard focus, so a click leaves the keys with the
// window's shortcut handling (the framework hands the focus to the nearest
// parent that wants it). A button that kept the focus would be pressed again
// by any later Return or Space, long after its click. Every DjButton is made
// so; the other buttons of our views (text buttons, load buttons in table
// rows) are passed here where they are built.
namespace ButtonKeyboard
{
    void leaveToWindow (juce::Button& button);
}
