#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Shows a value that others (MIDI, the keyboard, automix) may have changed,
// without notifying the slider's listeners; a slider the mouse button is held
// down on is left alone so that it does not jump under the user's hand.
inline void syncSliderUnlessHeld (juce::Slider& slider, double value)
{
    if (! slider.isMouseButtonDown())
        slider.setValue (value, juce::dontSendNotification);
}
