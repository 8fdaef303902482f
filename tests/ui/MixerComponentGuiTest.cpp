/*
 * Builds a MixerComponent on a real AudioEngine at the main-window size of 430 × 471. It checks
 * the exact layout of both channel strips and the centre column, and that tiny sizes never give
 * negative child sizes. It also checks that start-up values reach the engine and that timer
 * callbacks copy engine state into the controls without writing back or firing clicks, except
 * while a control is held. Further tests check the VU meter's segment thresholds and clamping, and
 * the centre buttons and crossfader.
 */
#include "engine/AudioEngine.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "ui/MixerComponent.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace
{
    struct MixerFixture : public ::testing::Test
    {
        AudioEngine engine;
        MixerComponent mixer { engine };

        void SetUp() override { mixer.setBounds (0, 0, 430, 471); }
    };
}

TEST_F (MixerFixture, LayoutAtItsSizeInTheMainWindow)
{
    // The two 96 px strips and the 238 px centre column fill the 430 px width exactly: 96 + 238 +
    // 96.
    EXPECT_EQ (testAccess (mixer).strip1.getBounds(), R (0, 0, 96, 471));
    EXPECT_EQ (testAccess (mixer).centerColumn.getBounds(), R (96, 0, 238, 471));
    EXPECT_EQ (testAccess (mixer).strip2.getBounds(), R (334, 0, 96, 471));

    auto& s = testAccess (mixer).strip1;
    EXPECT_EQ (testAccess (s).channelLabel.getBounds(), R (10, 5, 76, 20));
    // The four knobs are 42 px high on a 47 px pitch, at y 54, 101, 148 and 195. The last ends at
    // 237, above the separator at 252.
    int y = 54;
    for (auto* knob : { &testAccess (s).highKnob, &testAccess (s).midKnob, &testAccess (s).lowKnob, &testAccess (s).filterKnob })
    {
        EXPECT_EQ (knob->getBounds(), R (6, y, 84, 42)) << knob->getCaption();
        y += 47;
    }
    EXPECT_EQ (testAccess (s).separatorY, 252.0f);
    // The fader runs from 260 to 436; the cue button sits at 445 and ends at 467, 4 px above the
    // bottom.
    EXPECT_EQ (testAccess (s).fader.getBounds(), R (6, 260, 68, 176));
    EXPECT_EQ (testAccess (s).vuMeter.getBounds(), R (78, 262, 12, 172));
    EXPECT_EQ (testAccess (s).cueButton.getBounds(), R (8, 445, 80, 22));

    auto& c = testAccess (mixer).centerColumn;
    EXPECT_EQ (testAccess (c).masterKnob.getBounds(), R (6, 3, 48, 40));
    EXPECT_EQ (testAccess (c).phonesKnob.getBounds(), R (184, 3, 48, 40));
    EXPECT_EQ (testAccess (c).masterMeter.getBounds(), R (62, 6, 114, 34));
    // The vertical waveform spans the whole column width, from 46 down to 407, between the master
    // row and the deck labels.
    EXPECT_EQ (testAccess (c).verticalWaveform.getBounds(), R (0, 46, 238, 361));
    EXPECT_EQ (testAccess (c).deck1Label.getBounds(), R (6, 411, 16, 20));
    EXPECT_EQ (testAccess (c).deck2Label.getBounds(), R (216, 411, 16, 20));
    EXPECT_EQ (testAccess (c).smoothButton.getBounds(), R (26, 412, 54, 18));
    EXPECT_EQ (testAccess (c).tempoBlendButton.getBounds(), R (84, 412, 128, 18));
    EXPECT_EQ (testAccess (c).crossfader.getBounds(), R (10, 435, 218, 32));
}

TEST_F (MixerFixture, TinyStripsAndColumnsHaveNoNegativeSizes)
{
    // The sizes shrink from one strip's width down to nothing; every child of every column must
    // keep a width and height of at least 0.
    for (auto size : { R (0, 0, 96, 60), R (0, 0, 10, 10), R (0, 0, 0, 0) })
    {
        mixer.setBounds (size);
        for (auto* parent : std::initializer_list<juce::Component*> { &testAccess (mixer).strip1, &testAccess (mixer).centerColumn, &testAccess (mixer).strip2 })
            for (auto* child : parent->getChildren())
                EXPECT_TRUE (child->getWidth() >= 0 && child->getHeight() >= 0) << size.toString();
    }
}

TEST_F (MixerFixture, StartUpValuesReachTheMixerOnce)
{
    // The start-up values arrive through the message loop, so the test waits for both faders to
    // reach 0.85 before reading the other defaults.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.mixer.channel1.volume.load() == 0.85f
                                                   && engine.mixer.channel2.volume.load() == 0.85f; }, 10000));
    EXPECT_EQ (engine.mixer.channel1.eqHigh.load(), 0.5f);
    EXPECT_EQ (engine.mixer.channel2.filter.load(), 0.0f);
    EXPECT_EQ (engine.mixer.masterVolume.load(), 1.0f);
    EXPECT_EQ (engine.mixer.crossfader.load(), 0.0f);
}

TEST_F (MixerFixture, EngineChangesShowWithinATickUnlessTheControlIsHeld)
{
    // Lets the start-up notifications run first, so they cannot overwrite the engine values set
    // below.
    runMessageLoopFor (50);   // the start-up notifications
    auto& s = testAccess (mixer).strip1;
    auto& c = testAccess (mixer).centerColumn;

    engine.mixer.channel1.eqHigh = 0.2f;
    engine.mixer.channel1.volume = 0.3f;
    engine.mixer.channel1.cue = true;
    engine.mixer.channel1.peakL = 1.2f;
    engine.setCrossfader (-1.0f);
    engine.mixer.masterVolume = 1.9f;

    int cueClicks = 0;
    // Counts clicks, to prove that showing the engine's cue state sets the toggle without firing
    // onClick.
    testAccess (s).cueButton.onClick = [&] { ++cueClicks; };
    // The timers are called directly, so one tick is checked without waiting for real time.
    testAccess (s).timerCallback();
    testAccess (c).timerCallback();

    EXPECT_NEAR (testAccess (s).highKnob.getValue(), 0.2, 1e-9);
    EXPECT_NEAR (testAccess (s).fader.getValue(), 0.3, 1e-9);
    EXPECT_TRUE (testAccess (s).cueButton.getToggleState());
    EXPECT_EQ (testAccess (s).cueButton.getBackgroundColour(), juce::Colour (245, 158, 11));
    EXPECT_EQ (cueClicks, 0);
    EXPECT_EQ (testAccess (s).vuMeter.getLevelLeft(), 1.2f);
    EXPECT_EQ (testAccess (c).crossfader.getValue(), -1.0);
    // The engine holds 1.9 but the knob's range ends at 1.5, so 1.5 is shown.
    EXPECT_EQ (testAccess (c).masterKnob.getValue(), 1.5) << "the knob's range clips the shown value";
    EXPECT_NEAR (engine.mixer.masterVolume.load(), 1.9f, 1e-6) << "showing does not write back";

    mixer.addToDesktop (0);
    mixer.setVisible (true);
    // Pressing through the peer needs the mixer on the desktop, hence addToDesktop just before.
    deckfixtures::pressThroughPeer (mixer, testAccess (s).midKnob, true);
    ASSERT_TRUE (testAccess (s).midKnob.isMouseButtonDown());
    const double held = testAccess (s).midKnob.getValue();
    engine.mixer.channel1.eqMid = 0.9f;
    testAccess (s).timerCallback();
    EXPECT_EQ (testAccess (s).midKnob.getValue(), held) << "a held knob is not moved";
    deckfixtures::pressThroughPeer (mixer, testAccess (s).midKnob, false);
    testAccess (s).timerCallback();
    EXPECT_NEAR (testAccess (s).midKnob.getValue(), 0.9, 1e-9) << "and follows once released";
    mixer.removeFromDesktop();
}

TEST (VuMeter, SegmentThresholds)
{
    // There are 14 segments. Full scale is reached by 0.95, and the first segment lights between
    // 0.0678 and 0.0679.
    EXPECT_EQ (VuMeter::litSegments (1.2f), 14);
    EXPECT_EQ (VuMeter::litSegments (0.95f), 14);
    EXPECT_EQ (VuMeter::litSegments (0.0678f), 0);
    EXPECT_EQ (VuMeter::litSegments (0.0679f), 1);
    VuMeter meter;
    // Levels are clamped to 0 … 1.2: 3.0 is stored as 1.2, and -1.0 as 0.
    meter.setLevels (3.0f, -1.0f);
    EXPECT_EQ (meter.getLevelLeft(), 1.2f);
    EXPECT_EQ (meter.getLevelRight(), 0.0f);
}

TEST_F (MixerFixture, CentreButtonsAndCrossfaderDoubleClick)
{
    auto& c = testAccess (mixer).centerColumn;
    // Each click moves the button to the next mode; the new text shows after the message loop
    // runs.
    for (auto expected : { "SCRATCH", "LINEAR", "SMOOTH" })
    {
        testAccess (c).smoothButton.triggerClick();
        runMessageLoopUntil ([&] { return testAccess (c).smoothButton.getButtonText() == expected; }, 20000);
        EXPECT_EQ (testAccess (c).smoothButton.getButtonText(), expected);
    }

    testAccess (c).tempoBlendButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.tempoBlendEnabled.load(); }, 20000));
    // A toggled-on button draws from the on-state slots (the drawn colours: MainWindowGuiTest).
    EXPECT_EQ (testAccess (c).tempoBlendButton.findColour (juce::TextButton::buttonOnColourId), juce::Colour (37, 99, 235).withAlpha (0.25f));
    EXPECT_EQ (testAccess (c).tempoBlendButton.findColour (juce::TextButton::textColourOnId), juce::Colour (147, 197, 253));
    EXPECT_EQ (testAccess (c).tempoBlendButton.findColour (juce::TextButton::textColourOffId), juce::Colour (142, 149, 165));

    // A synchronous notification writes the engine's crossfader at once. A double click returns
    // the crossfader to the centre, 0.
    testAccess (c).crossfader.setValue (0.6, juce::sendNotificationSync);
    EXPECT_NEAR (engine.crossfader.load(), 0.6f, 1e-6);
    EXPECT_TRUE (testAccess (c).crossfader.isDoubleClickReturnEnabled());
    EXPECT_EQ (testAccess (c).crossfader.getDoubleClickReturnValue(), 0.0);
}
