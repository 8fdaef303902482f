/*
 * Builds a TopBarComponent directly, after startIn has set its language by rewriting the settings
 * file, and checks through its test access the bar's layout at a fixed size, its readouts and
 * recording look, the colours of its strip toggles, the delivery of clicks to its callbacks, and
 * its relabelling when the language preference changes. Each test calls startIn before
 * constructing the bar, so the labels and tooltips read afterwards are those of the chosen
 * language.
 */
#include "common/LanguageManager.h"
#include "app/TopBarComponent.h"
#include "common/SettingsFile.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

namespace
{
    // Overwrites the whole settings file with a single language entry and makes the
    // LanguageManager read it again, so any other stored setting is gone afterwards.
    void startIn (const char* code)
    {
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + code + "\"}");
        LanguageManager::getInstance().loadFromSettings();
    }
}

TEST (TopBarComponent, LayoutAt1360WithAndWithoutTheUpdateButton)
{
    startIn ("en");
    TopBarComponent bar;
    // At 1360 wide, settings ends at 1316, 4 before fullscreen, and fullscreen's right edge at
    // 1352 leaves 8 to the edge. The deck badge ends at 1278, the clock at 1177 and the memory
    // label at 1091, each 6 before the next item. On the left, REC ends at 86 and FX starts 6
    // further on.
    bar.setBounds (0, 0, 1360, 40);

    EXPECT_EQ (testAccess (bar).recButton.getBounds(), juce::Rectangle<int> (8, 6, 78, 28));
    EXPECT_EQ (testAccess (bar).fxButton.getBounds(), juce::Rectangle<int> (92, 6, 58, 28));
    EXPECT_EQ (testAccess (bar).smpButton.getBounds(), juce::Rectangle<int> (156, 6, 58, 28));
    EXPECT_EQ (testAccess (bar).fullscreenButton.getBounds(), juce::Rectangle<int> (1320, 6, 32, 28));
    EXPECT_EQ (testAccess (bar).settingsButton.getBounds(), juce::Rectangle<int> (1284, 6, 32, 28));
    EXPECT_EQ (testAccess (bar).deckBadge.getBounds(), juce::Rectangle<int> (1183, 7, 95, 26));
    EXPECT_EQ (testAccess (bar).clockLabel.getBounds(), juce::Rectangle<int> (1097, 7, 80, 26));
    EXPECT_EQ (testAccess (bar).memoryLabel.getBounds(), juce::Rectangle<int> (996, 7, 95, 26));
    EXPECT_EQ (testAccess (bar).titleLabel.getBounds(), juce::Rectangle<int> (580, 4, 220, 32));
    EXPECT_FALSE (testAccess (bar).updateButton.isVisible());

    // The update button takes the deck badge's old right end, 1278. Badge, clock and memory label
    // each move left by 98, which is the button's 92 width plus the 6 gap, so 1183 becomes 1085.
    bar.setUpdateAvailable (true);
    EXPECT_TRUE (testAccess (bar).updateButton.isVisible());
    EXPECT_EQ (testAccess (bar).updateButton.getBounds(), juce::Rectangle<int> (1186, 6, 92, 28));
    EXPECT_EQ (testAccess (bar).deckBadge.getX(), 1085);
    EXPECT_EQ (testAccess (bar).clockLabel.getX(), 999);
    EXPECT_EQ (testAccess (bar).memoryLabel.getX(), 898);

    // Hiding the button must undo the 98-pixel shift rather than keep the earlier layout.
    bar.setUpdateAvailable (false);
    EXPECT_FALSE (testAccess (bar).updateButton.isVisible());
    EXPECT_EQ (testAccess (bar).deckBadge.getX(), 1183);

    // A bar too narrow for everything gives the last elements no width.
    bar.setBounds (0, 0, 300, 40);
    EXPECT_EQ (testAccess (bar).memoryLabel.getWidth(), 0);
}

TEST (TopBarComponent, ReadoutsAndRecordingState)
{
    startIn ("en");
    TopBarComponent bar;
    // A reading other than the placeholder shows that a memory figure was available when the bar
    // was built, and the clock text ends in AM or PM.
    EXPECT_TRUE (bar.getRamText().startsWith ("RAM: "));
    EXPECT_NE (bar.getRamText(), "RAM: --");
    EXPECT_TRUE (bar.getClockText().endsWith ("M"));
    EXPECT_TRUE (testAccess (bar).memoryLabel.getFont().getTypefacePtr()->getName() == "DejaVu Sans Mono");

    // 125 seconds are shown as minutes and seconds, 2 and 5, giving 02:05 in place of the REC
    // caption, and the button's colours change with it.
    bar.setRecording (true, 125.0);
    EXPECT_EQ (testAccess (bar).recButton.getText(), "02:05");
    EXPECT_EQ (testAccess (bar).recButton.getBackgroundColour(), juce::Colour (220, 38, 38));
    EXPECT_EQ (testAccess (bar).recButton.getTextColour(), juce::Colours::white);

    // Stopping restores the REC caption and the idle colours, whatever elapsed time is passed.
    bar.setRecording (false, 0.0);
    EXPECT_EQ (testAccess (bar).recButton.getText(), "REC");
    EXPECT_EQ (testAccess (bar).recButton.getBackgroundColour(), juce::Colour (24, 26, 32));
    EXPECT_EQ (testAccess (bar).recButton.getIconColour(), juce::Colour (239, 68, 68));
}

TEST (TopBarComponent, StripTogglesShowTheirState)
{
    startIn ("en");
    TopBarComponent bar;
    // An active and an inactive toggle differ in background and text colour, and the active FX
    // border is its text colour at 0.6 alpha.
    bar.setFxActive (true);
    EXPECT_EQ (testAccess (bar).fxButton.getBackgroundColour(), juce::Colour (30, 41, 59));
    EXPECT_EQ (testAccess (bar).fxButton.getTextColour(), juce::Colour (56, 189, 248));
    EXPECT_EQ (testAccess (bar).fxButton.getBorderColour(), juce::Colour (56, 189, 248).withAlpha (0.6f));
    bar.setSamplerActive (false);
    EXPECT_EQ (testAccess (bar).smpButton.getBackgroundColour(), juce::Colour (24, 26, 32));
    EXPECT_EQ (testAccess (bar).smpButton.getTextColour(), juce::Colour (96, 165, 250));
}

TEST (TopBarComponent, ClicksReachTheirCallbacksAndUnsetOnesDoNothing)
{
    startIn ("en");
    TopBarComponent bar;
    juce::StringArray calls;
    // A click made while no callback is set must do nothing. triggerClick delivers through the
    // message queue, so the loop runs for 30 ms to let that click arrive before the callbacks are
    // set.
    testAccess (bar).recButton.triggerClick();   // nothing set: nothing happens
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    bar.onRecordClicked = [&] { calls.add ("rec"); };
    bar.onFxClicked = [&] { calls.add ("fx"); };
    bar.onSamplerClicked = [&] { calls.add ("smp"); };
    bar.onSettingsClicked = [&] { calls.add ("settings"); };
    bar.onFullscreenClicked = [&] { calls.add ("full"); };
    bar.onUpdateClicked = [&] { calls.add ("update"); };
    // One click per button, in a fixed order. The joined list shows that each callback fires once,
    // for its own button only. Six entries also show that the earlier click left nothing queued
    // behind it.
    auto t = testAccess (bar);
    for (auto* b : { &t.recButton, &t.fxButton, &t.smpButton, &t.settingsButton, &t.fullscreenButton, &t.updateButton })
        b->triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    EXPECT_EQ (calls.joinIntoString (","), "rec,fx,smp,settings,full,update");
}

TEST (TopBarComponent, LanguageChangeRelabelsButNotTheUpdateCaption)
{
    startIn ("en");
    TopBarComponent bar;
    EXPECT_EQ (testAccess (bar).deckBadge.getText(), "2 Decks");
    EXPECT_EQ (testAccess (bar).updateButton.getText(), "UPDATE");
    EXPECT_EQ (testAccess (bar).settingsButton.getTooltip(), "Preferences");

    // Preference 1 relabels the badge and the tooltips at once, without rebuilding the bar, while
    // the update caption keeps its fixed English text.
    LanguageManager::getInstance().setLanguagePreference (1);
    EXPECT_EQ (testAccess (bar).deckBadge.getText(), "2 Bandejas");
    EXPECT_EQ (testAccess (bar).settingsButton.getTooltip(), "Preferencias");
    EXPECT_EQ (testAccess (bar).recButton.getTooltip(), juce::String::fromUTF8 ("Grabar Sesión (⌘R / Ctrl+R)"));
    EXPECT_EQ (testAccess (bar).updateButton.getText(), "UPDATE");

    // Under preference 3 the badge reads the same as under "en", while the tooltips change.
    LanguageManager::getInstance().setLanguagePreference (3);
    EXPECT_EQ (testAccess (bar).deckBadge.getText(), "2 Decks");
    EXPECT_EQ (testAccess (bar).fullscreenButton.getTooltip(), "Tela Cheia");
    EXPECT_EQ (testAccess (bar).memoryLabel.getTooltip(), juce::String::fromUTF8 ("Consumo de memória RAM do Dravik em tempo real"));
}
