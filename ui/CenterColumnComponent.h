#pragma once

#include "engine/AudioEngine.h"
#include "ui/DjKnob.h"
#include "ui/DjLookAndFeel.h"
#include "ui/DjPalette.h"
#include "ui/FrameDriver.h"
#include "ui/VerticalWaveform.h"
#include "ui/VuMeter.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The middle of the mixer view: MASTER and PHONES with the master meter, the
// scrolling two-deck waveform, SMOOTH, TEMPO BLEND and the crossfader.
class CenterColumnComponent : public juce::Component,
                              private FrameDriver::Client
{
public:
    explicit CenterColumnComponent (AudioEngine& engine);
    ~CenterColumnComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    // One refresh from the engine: the meter and the controls MIDI may move.
    void timerCallback();
    bool frameTick() override;

    AudioEngine& engine;
    DjMixer& mixer;
    DjKnob masterKnob { "MASTER", DjPalette::get (DjPalette::Role::knobArc) };
    VuMeter masterMeter;
    DjKnob phonesKnob { "PHONES", DjPalette::get (DjPalette::Role::knobArc) };
    VerticalWaveform verticalWaveform;
    juce::Label deck1Label;
    juce::TextButton smoothButton { "SMOOTH" };
    juce::TextButton tempoBlendButton { "TEMPO BLEND" };
    juce::Label deck2Label;
    juce::Slider crossfader;
    DjLookAndFeel lookAndFeel;

    juce::SharedResourcePointer<FrameDriver> frameDriver;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CenterColumnComponent)
};
