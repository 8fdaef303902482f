#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How a button of ours meets the keyboard. A click on it leaves the keys
// where they were: with the window's shortcuts, or in the text box the DJ
// was typing in. The button does not take the focus on a click (a button
// clicked long before is never pressed by a later Return or Space), yet it
// still wants the focus, so that the framework never hands the keys on to
// a text box beside it and Tab and Shift+Tab reach it; once focused, Return
// or Space press it. Every DjButton is made so; the other buttons of our
// views (text buttons, toggles, load buttons in table rows) are passed here
// where they are built.
namespace ButtonKeyboard
{
    void leaveToWindow (juce::Button& button);
}
