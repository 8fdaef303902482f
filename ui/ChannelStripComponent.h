#pragma once

#include "engine/mixing/ChannelStrip.h"
#include "ui/DjButton.h"
#include "ui/DjKnob.h"
#include "ui/DjLookAndFeel.h"
#include "ui/DjPalette.h"
#include "ui/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One channel of the mixer view: EQ and filter knobs, the channel fader, the
// level meter and the headphone CUE switch. The controls write the strip's
// atomics; a 60 Hz timer shows what MIDI changed, never moving a control the
// mouse is holding.
class ChannelStripComponent : public juce::Component,
                              private juce::Timer
{
public:
    ChannelStripComponent (int deckIndex, ChannelStrip& strip, juce::Colour accent);
    ~ChannelStripComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    void timerCallback() override;

    const int deckIndex;
    ChannelStrip& strip;
    const juce::Colour accent;
    juce::Label channelLabel;
    DjKnob highKnob { "HIGH", DjPalette::get (DjPalette::Role::knobArc) };
    DjKnob midKnob { "MID", DjPalette::get (DjPalette::Role::knobArc) };
    DjKnob lowKnob { "LOW", DjPalette::get (DjPalette::Role::knobArc) };
    DjKnob filterKnob { "FILTER", DjPalette::get (DjPalette::Role::knobArc) };
    juce::Slider fader;
    VuMeter vuMeter;
    DjButton cueButton { "CUE" };
    DjLookAndFeel lookAndFeel;
    float separatorY = 0.0f;

    void applyCueColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStripComponent)
};
