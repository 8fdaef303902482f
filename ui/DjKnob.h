#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The rotary knob of the mixer and the sampler: a round body with a value
// arc in its colour, turning from 1.25 pi to 2.75 pi, its name drawn under it.
class DjKnob : public juce::Slider
{
public:
    DjKnob (const juce::String& name, juce::Colour colour);

    void paint (juce::Graphics&) override;

    // The caption drawn under the knob and the colour of its value arc.
    const juce::String& getCaption() const noexcept { return name; }
    juce::Colour getArcColour() const noexcept      { return colour; }

    static constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float endAngle = juce::MathConstants<float>::pi * 2.75f;

private:
    juce::String name;
    juce::Colour colour;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DjKnob)
};
