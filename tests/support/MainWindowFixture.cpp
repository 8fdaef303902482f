/*
 * Builds the test's main window in a fixed order: settings file first, then the language loaded
 * from it, then the window. The window's content is then taken as the MainComponent. Preferences
 * is reached through testAccess on that component, and each step reports failure through gtest
 * assertions.
 */
#include "support/MainWindowFixture.h"

#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

void MainWindowFixture::createMainWindow (const juce::String& languageCode)
{
    // The settings are written before loadFromSettings and before the window exists, so the window
    // is built in that language with onboarding already done.
    getSettingsFile().replaceWithText ("{\"language\": \"" + languageCode + "\", \"onboardingDone\": true}");
    LanguageManager::getInstance().loadFromSettings();
    window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
    main = dynamic_cast<MainComponent*> (window->getContentComponent());
    ASSERT_NE (main, nullptr);
}

void MainWindowFixture::openMainWindow (const juce::String& languageCode)
{
    // If createMainWindow failed fatally, this returns at once, so there is no wait on a window
    // that lacks its main component.
    ASSERT_NO_FATAL_FAILURE (createMainWindow (languageCode));
    ASSERT_TRUE (windowevents::waitUntilShowing (*window));
}

void MainWindowFixture::closeMainWindow()
{
    window.reset();
    // Running the loop for 20 ms lets messages posted during the deletion run before the next test
    // starts.
    runMessageLoopFor (20);
}

void MainWindowFixture::forgetSettings()
{
    getSettingsFile().deleteFile();
    // With no file left, reloading puts the language manager back on its default language.
    LanguageManager::getInstance().loadFromSettings();
}

juce::DialogWindow* MainWindowFixture::preferencesWindow()
{
    return testAccess (*main).settingsWindow.getComponent();
}

void MainWindowFixture::waitForPreferences (SettingsModalComponent*& prefs)
{
    using namespace windowevents;
    // Waits up to 20 s for the main window to create the dialog and mark it showing;
    // waitUntilShowing then waits for the display itself.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return preferencesWindow() != nullptr && preferencesWindow()->isShowing(); }, 20000));
    ASSERT_TRUE (waitUntilShowing (*preferencesWindow()));
    prefs = dynamic_cast<SettingsModalComponent*> (preferencesWindow()->getContentComponent());
    ASSERT_NE (prefs, nullptr);
    ASSERT_TRUE (activate (*preferencesWindow()));
}
