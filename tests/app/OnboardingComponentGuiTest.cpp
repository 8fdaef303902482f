/*
 * Tests the first-run language chooser: the card's and buttons' geometry, which choice is marked
 * from the system locale, the keys that choose or continue, and clicks. Each test clears the
 * locale variables and deletes the settings file before building the chooser, so LanguageManager
 * starts with no saved choice. Indices 0 to 2 are Spanish, English and Portuguese; index 3
 * continues.
 */
#include "common/LanguageManager.h"
#include "app/OnboardingComponent.h"
#include "common/SettingsFile.h"

#include <gtest/gtest.h>

namespace
{
    // LC_ALL and LC_MESSAGES are emptied so that LANG alone decides the system language.
    void startFresh (const char* systemLang)
    {
        ::setenv ("LC_ALL", "", 1);
        ::setenv ("LC_MESSAGES", "", 1);
        ::setenv ("LANG", systemLang, 1);
        getSettingsFile().deleteFile();
        LanguageManager::getInstance().loadFromSettings();
    }

    // A key press with no modifiers; the character stays 0 for keys such as Return that type
    // nothing.
    juce::KeyPress key (int code, juce::juce_wchar character = 0)
    {
        return juce::KeyPress (code, juce::ModifierKeys(), character);
    }
}

TEST (OnboardingComponent, CardGeometryAt900x600)
{
    startFresh ("en_US.UTF-8");
    OnboardingComponent chooser;
    chooser.setBounds (0, 0, 900, 600);
    // The card is centred: (900 - 748) / 2 = 76 and (600 - 392) / 2 = 104. The buttons sit 34 px
    // inside it: three 220 px buttons plus two 10 px gaps make 680, and the continue row spans the
    // same 680.
    EXPECT_EQ (OnboardingComponent::cardBounds (900, 600), juce::Rectangle<int> (76, 104, 748, 392));
    EXPECT_EQ (chooser.getButton (0).getBounds(), juce::Rectangle<int> (110, 264, 220, 72));
    EXPECT_EQ (chooser.getButton (1).getBounds(), juce::Rectangle<int> (340, 264, 220, 72));
    EXPECT_EQ (chooser.getButton (2).getBounds(), juce::Rectangle<int> (570, 264, 220, 72));
    EXPECT_EQ (chooser.getButton (3).getBounds(), juce::Rectangle<int> (110, 352, 680, 62));

    // Narrower than 796: the card shrinks to the width - 48.
    chooser.setBounds (0, 0, 700, 600);
    EXPECT_EQ (OnboardingComponent::cardBounds (700, 600).getWidth(), 652);
    // 652 less the two 34 px insets and the two 10 px gaps leaves 564, so each language button
    // gets 188 px.
    EXPECT_EQ (chooser.getButton (0).getWidth(), (652 - 68 - 20) / 3);
}

TEST (OnboardingComponent, SystemLanguageIsMarkedAndReturnKeepsTheSystemPreference)
{
    startFresh ("pt_BR.UTF-8");
    OnboardingComponent chooser;
    EXPECT_FALSE (chooser.isSelected (0));
    EXPECT_FALSE (chooser.isSelected (1));
    EXPECT_TRUE (chooser.isSelected (2));
    EXPECT_FALSE (chooser.isSelected (3));

    int finished = 0;
    chooser.onFinished = [&] { ++finished; };
    // Return with no choice made finishes exactly once and records onboardingDone. It writes no
    // language, so the preference stays 0.
    EXPECT_TRUE (chooser.keyPressed (key (juce::KeyPress::returnKey)));
    EXPECT_EQ (finished, 1);
    EXPECT_EQ (SettingsFile::read ("onboardingDone"), juce::var (true));
    EXPECT_FALSE (SettingsFile::read ("language").isString()) << "no choice made: the preference stays system";
    EXPECT_EQ (LanguageManager::getInstance().getPreference(), 0);
    EXPECT_FALSE (LanguageManager::getInstance().needsOnboarding());
}

TEST (OnboardingComponent, DigitsAndKeypadChooseTheLanguage)
{
    startFresh ("en_US.UTF-8");
    OnboardingComponent chooser;
    auto& languages = LanguageManager::getInstance();

    // The main-row digit and the keypad digit for each position choose the same language. Every
    // press writes that language's code and moves the mark to it alone.
    const std::tuple<juce::KeyPress, int, const char*> cases[] = {
        { key ('1', '1'), 0, "es" },
        { key (juce::KeyPress::numberPad2), 1, "en" },
        { key ('3', '3'), 2, "pt" },
        { key (juce::KeyPress::numberPad1), 0, "es" },
        { key (juce::KeyPress::numberPad3), 2, "pt" },
        { key ('2', '2'), 1, "en" },
    };
    for (auto& [press, language, code] : cases)
    {
        EXPECT_TRUE (chooser.keyPressed (press)) << press.getTextDescription();
        EXPECT_EQ (languages.getLanguage(), language);
        EXPECT_EQ (SettingsFile::readString ("language"), code);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (chooser.isSelected (i), i == language);
    }
    EXPECT_TRUE (languages.needsOnboarding()) << "choosing alone does not finish";

    // Keys without a binding return false, so they are left to other components.
    EXPECT_FALSE (chooser.keyPressed (key ('q', 'q')));
    EXPECT_FALSE (chooser.keyPressed (key ('4', '4')));
    EXPECT_FALSE (chooser.keyPressed (key (juce::KeyPress::escapeKey)));
}

TEST (OnboardingComponent, ClickingAChoiceAndContinue)
{
    startFresh ("es_ES.UTF-8");
    OnboardingComponent chooser;
    bool finished = false;
    chooser.onFinished = [&] { finished = true; };

    chooser.getButton (1).triggerClick();
    // triggerClick is delivered through the message queue, so the loop runs briefly before the
    // result is checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_EQ (LanguageManager::getInstance().getLanguage(), 1);
    EXPECT_TRUE (chooser.isSelected (1));
    EXPECT_FALSE (chooser.isSelected (0));

    chooser.getButton (3).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    EXPECT_TRUE (finished);
    EXPECT_FALSE (LanguageManager::getInstance().needsOnboarding());
}
