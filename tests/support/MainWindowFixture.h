#pragma once

#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "preferences/SettingsModalComponent.h"

#include <gtest/gtest.h>

#include <memory>

// A test with the program's main window opened inside the test process, as
// a user who has done the onboarding meets it: the settings file holds the
// language and the onboarding's end, the language is loaded from it, and
// the window is created with its main component. Each test's own TearDown
// says what it closes; the window goes with the fixture.
struct MainWindowFixture : public ::testing::Test
{
    std::unique_ptr<DravikApplication::MainWindow> window;
    MainComponent* main = nullptr;

    // Writes the settings, loads the language and creates the window (not
    // yet waited for on the display). Wrap the call in
    // ASSERT_NO_FATAL_FAILURE: it fails fatally when the window holds no
    // main component.
    void createMainWindow (const juce::String& languageCode = "en");

    // createMainWindow, then waits until the display shows the window.
    void openMainWindow (const juce::String& languageCode = "en");

    // The Preferences window the main window opened, or null.
    juce::DialogWindow* preferencesWindow();

    // Waits until Preferences (asked for by the test) shows on the display,
    // then gives it the display's input focus; prefs is its content. Wrap
    // the call in ASSERT_NO_FATAL_FAILURE.
    void waitForPreferences (SettingsModalComponent*& prefs);

    // Deletes the window, then lets the messages it left behind run.
    void closeMainWindow();

    // Deletes the settings file and loads the language again (the default
    // one), so that the next test starts from no settings.
    static void forgetSettings();
};
