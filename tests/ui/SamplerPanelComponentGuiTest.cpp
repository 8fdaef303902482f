/*
 * GUI tests for the sampler panel's pad strip. SetUp writes English into the settings file and
 * loads it, so the texts compared below are English. It registers the engine's audio formats,
 * builds the panel with no provider, and writes a short sine WAV to load. Tests reach the panel's
 * children through testAccess and call sampleChosen and padMenuChosen directly instead of going
 * through dialogs. pendingPad names the pad a chosen file goes to and reads -1 once the choice is
 * handled.
 */
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "engine/formats/EngineAudioFormats.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "ui/SamplerPanelComponent.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace
{
    struct SamplerPanelFixture : public ::testing::Test
    {
        SamplerBank bank;
        juce::AudioFormatManager formats;
        std::unique_ptr<SamplerPanelComponent> panel;
        juce::File sample;

        void SetUp() override
        {
            // The language must be loaded before the panel is built, since the pad texts and
            // tooltips are set when it is made.
            getSettingsFile().replaceWithText ("{\"language\": \"en\"}");
            LanguageManager::getInstance().loadFromSettings();
            registerEngineAudioFormats (formats);
            panel = std::make_unique<SamplerPanelComponent> (bank, formats, nullptr);
            // The 16-character file name lets the tests check that a pad shows only the first 12
            // characters, "Sixteen_char".
            sample = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Sixteen_chars_ab.wav");
            // 22050 frames at 44100 Hz make a half-second stereo sample.
            ASSERT_TRUE (testaudio::writeSineWav (sample, 44100.0, 2, 22050, 440.0));
        }

        // Builds a single press at (5, 5) on the given pad's button, with the button as both event
        // component and originator, so panel->mouseDown sees it as a press on that pad.
        juce::MouseEvent press (int pad, juce::ModifierKeys mods)
        {
            auto& button = *testAccess (*panel).padButtons[(size_t) pad];
            auto source = juce::Desktop::getInstance().getMainMouseSource();
            const juce::Point<float> at (5.0f, 5.0f);
            return juce::MouseEvent (source, at, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &button, &button,
                                     juce::Time::getCurrentTime(), at, juce::Time::getCurrentTime(), 1, false);
        }
    };
}

TEST_F (SamplerPanelFixture, LayoutAtItsSizeInTheMainWindow)
{
    // At 1348 × 72 the pads start at x = 131 and step by 152 (148 wide plus a 4 px gap); the last
    // ends at 1343, leaving the same 5 px margin as on the left.
    panel->setBounds (0, 0, 1348, 72);
    EXPECT_EQ (testAccess (*panel).titleLabel.getBounds(), R (5, 3, 120, 18));
    EXPECT_EQ (testAccess (*panel).stopButton.getBounds(), R (5, 27, 56, 36));
    EXPECT_EQ (testAccess (*panel).volumeKnob.getBounds(), R (65, 21, 60, 48));
    const int xs[] = { 131, 283, 435, 587, 739, 891, 1043, 1195 };
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (testAccess (*panel).padButtons[(size_t) i]->getBounds(), R (xs[i], 3, 148, 66));
}

TEST_F (SamplerPanelFixture, PadTextsTooltipsAndTheDefaultRate)
{
    EXPECT_EQ (testAccess (*panel).padButtons[0]->getText(), "1 +");
    EXPECT_EQ (testAccess (*panel).padButtons[0]->getTooltip(), "Empty: click to load sample");

    // Targets pad index 2, shown as "3", for the next sampleChosen.
    testAccess (*panel).pendingPad = 2;
    panel->sampleChosen (sample);
    EXPECT_EQ (testAccess (*panel).pendingPad, -1);
    ASSERT_TRUE (bank.isPadLoaded (2));
    // With no provider the bank is prepared at 48000 Hz, as the check's message says.
    EXPECT_EQ (bank.sampleRate, 48000.0) << "no provider: prepared for 48000 Hz";
    EXPECT_EQ (testAccess (*panel).padButtons[2]->getText(), "3 Sixteen_char");
    EXPECT_EQ (testAccess (*panel).padButtons[2]->getTooltip(), "Sixteen_char (" + juce::String (bank.getPadLengthSeconds (2), 1) + "s)");
    EXPECT_EQ (testAccess (*panel).padButtons[2]->getBackgroundColour(), juce::Colour (30, 41, 59));

    // Menu item 2 on pad 2 unloads it, and the button falls back to its empty "+" text.
    panel->padMenuChosen (2, 2);
    EXPECT_FALSE (bank.isPadLoaded (2));
    EXPECT_EQ (testAccess (*panel).padButtons[2]->getText(), "3 +");

    testAccess (*panel).pendingPad = 4;
    // An empty File is handled as a cancelled dialog: the pending pad is cleared and nothing is
    // loaded.
    panel->sampleChosen (juce::File());
    EXPECT_EQ (testAccess (*panel).pendingPad, -1) << "a cancelled dialog";
    EXPECT_FALSE (bank.isPadLoaded (4));
}

TEST_F (SamplerPanelFixture, RightOrCtrlClickOnlyOpensTheMenu)
{
    testAccess (*panel).pendingPad = 0;
    panel->sampleChosen (sample);
    ASSERT_TRUE (bank.isPadLoaded (0));

    auto& pad = *testAccess (*panel).padButtons[0];
    // The pad is put on the desktop and shown so that the popup menu the press opens has a visible
    // owner.
    pad.setBounds (0, 0, 60, 30);
    pad.addToDesktop (0);
    pad.setVisible (true);

    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        // A right press, or a left press with Ctrl, records the pad in menuPressPad, and the
        // release that follows must not play it.
        panel->mouseDown (press (0, mods));
        EXPECT_EQ (testAccess (*panel).menuPressPad, 0);
        pad.onClick();   // the release of that press
        EXPECT_FALSE (bank.pads[0].playing.load()) << "the press did not play the pad";
        juce::PopupMenu::dismissAllActiveMenus();
        // Lets the dismissed menu close before the next press is tried.
        runMessageLoopFor (20);
    }

    // A plain left press leaves nothing that blocks the release, so onClick plays the pad.
    panel->mouseDown (press (0, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier)));
    pad.onClick();
    EXPECT_TRUE (bank.pads[0].playing.load()) << "an ordinary click plays it";
    pad.removeFromDesktop();
}

TEST_F (SamplerPanelFixture, StopAndVolume)
{
    // A synchronous notification runs onValueChange at once, so the bank level can be checked
    // right after.
    testAccess (*panel).volumeKnob.setValue (1.4, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (bank.level.load(), 1.4f);
    EXPECT_EQ (testAccess (*panel).volumeKnob.getMaximum(), 1.5);
}
