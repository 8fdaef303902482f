#pragma once

// The main component alone in a window on the display, in English and past
// the onboarding, as the tests of the window at rest open the program.
#include "app/MainComponent.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <memory>

inline void openEnglishMainWindow (std::unique_ptr<MainComponent>& main)
{
    getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    LanguageManager::getInstance().loadFromSettings();

    main = std::make_unique<MainComponent>();
    main->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    main->setBounds (0, 0, 1360, 860);
    main->setVisible (true);
    ASSERT_NE (main->getPeer(), nullptr);
    ASSERT_TRUE (windowevents::waitUntilShowing (*main));
}
