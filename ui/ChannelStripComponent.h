#pragma once

#include "engine/mixing/ChannelStrip.h"
#include "ui/DjButton.h"
#include "ui/DjKnob.h"
#include "ui/DjLookAndFeel.h"
#include "ui/DjPalette.h"
#include "ui/FrameDriver.h"
#include "ui/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

// One channel of the mixer view: EQ and filter knobs, the channel fader, the
// level meter and the headphone CUE switch. The controls write the strip's
// atomics; on every frame of the shared frame driver it shows the level and
// what MIDI changed, never moving a control the mouse is holding. It keeps the
// frames going while its meter shows a level.
class ChannelStripComponent : public juce::Component,
                              private FrameDriver::Client
{
public:
    ChannelStripComponent (int deckIndex, ChannelStrip& strip, juce::Colour accent);
    ~ChannelStripComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

    // The height of a knob's slot below which its dial is too small to use.
    static constexpr int usableKnobSlot = 38;

private:
    // One refresh from the engine: the meter and the controls MIDI may move.
    void timerCallback();
    bool frameTick() override;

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

    juce::SharedResourcePointer<FrameDriver> frameDriver;

    void applyCueColours();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChannelStripComponent)
};
