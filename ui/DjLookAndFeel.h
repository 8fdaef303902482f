#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The hardware look of the performance controls: dark rounded buttons,
// vertical channel faders and the horizontal crossfader as a slot with a
// gradient cap, round knobs with a pointer. Owners install it on the
// controls that use it and take it off before destroying it.
class DjLookAndFeel : public juce::LookAndFeel_V4
{
public:
    DjLookAndFeel();

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& background,
                               bool highlighted, bool down) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle, juce::Slider&) override;

    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float startAngle, float endAngle, juce::Slider&) override;

    juce::Slider::SliderLayout getSliderLayout (juce::Slider&) override;

    // Cap sizes, exposed for tests.
    static float faderCapWidth (int sliderWidth)      { return juce::jmin (32.0f, (float) sliderWidth - 4.0f); }
    static float crossfaderCapHeight (int sliderHeight) { return juce::jmin (22.0f, (float) sliderHeight - 4.0f); }
};
