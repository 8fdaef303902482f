/*
 * Tests the single LanguageManager through the settings file and the locale variables: each test
 * rewrites both and then reloads the manager. The cases show a stored "language" value of
 * "system", "es", "en" or "pt" becoming preference 0 to 3, and the language in force being 0
 * Spanish, 1 English or 2 Portuguese. Setting a preference writes it to the file and calls the
 * listeners only when the language changes. The tests also check how a listener list changed
 * during a notification behaves, how choose picks a text, and when onboarding counts as done.
 */
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"

#include <gtest/gtest.h>

namespace
{
    // LC_ALL and LC_MESSAGES are set empty so that LANG decides; the test below shows that a
    // non-empty LC_ALL wins over LANG.
    void setSystemLanguage (const char* lang)
    {
        ::setenv ("LC_ALL", "", 1);
        ::setenv ("LC_MESSAGES", "", 1);
        ::setenv ("LANG", lang, 1);
    }

    // The manager is one per process: every test starts it over from the
    // settings file it writes.
    LanguageManager& freshManager (const juce::String& settingsText, const char* systemLang = "en_US.UTF-8")
    {
        setSystemLanguage (systemLang);
        const auto file = getSettingsFile();
        // The file is deleted first, so an empty settingsText means no file at all rather than an
        // empty one.
        file.deleteFile();
        if (settingsText.isNotEmpty())
            file.replaceWithText (settingsText);
        auto& manager = LanguageManager::getInstance();
        // The instance is shared by every test, so this reload is what makes it reflect this
        // test's file and locale.
        manager.loadFromSettings();
        return manager;
    }

    struct CountingListener : LanguageManager::Listener
    {
        int calls = 0;
        std::function<void()> action;
        // action lets a test change the listener list from inside a notification.
        void languageChanged() override { ++calls; if (action) action(); }
    };
}

TEST (LanguageManager, StoredPreferencesResolve)
{
    // Each case gives the file text, the expected language and the expected preference. " PT " is
    // trimmed and matched without regard to case. An unknown name, a number, bad JSON or an empty
    // file all give preference 0, which under en_US resolves to English (1).
    const std::tuple<const char*, int, int> cases[] = {
        { "{\"language\": \"es\"}", 0, 1 },
        { "{\"language\": \"en\"}", 1, 2 },
        { "{\"language\": \" PT \"}", 2, 3 },
        { "{\"language\": \"system\"}", 1, 0 },
        { "{\"language\": \"klingon\"}", 1, 0 },
        { "{\"language\": 3}", 1, 0 },
        { "not json", 1, 0 },
        { "", 1, 0 },
    };
    for (auto [text, language, preference] : cases)
    {
        auto& m = freshManager (text);
        EXPECT_EQ (m.getLanguage(), language) << text;
        EXPECT_EQ (m.getPreference(), preference) << text;
    }
}

TEST (LanguageManager, SystemPreferenceFollowsTheLocaleVariables)
{
    const std::pair<const char*, int> cases[] = {
        { "es_AR.UTF-8", 0 }, { "pt_BR.UTF-8", 2 }, { "en_GB.UTF-8", 1 }, { "de_DE.UTF-8", 1 }, { "C", 1 }, { "", 1 }
    };
    // Only the language part of the locale counts, so es_AR gives Spanish and pt_BR gives
    // Portuguese; de_DE, C and an empty value fall back to English.
    for (auto [lang, language] : cases)
        EXPECT_EQ (freshManager ("{\"language\": \"system\"}", lang).getLanguage(), language) << lang;

    // LC_ALL wins over LANG.
    setSystemLanguage ("en_US.UTF-8");
    ::setenv ("LC_ALL", "pt_PT.UTF-8", 1);
    EXPECT_EQ (LanguageManager::detectSystemLanguage(), 2);
    ::setenv ("LC_ALL", "", 1);
}

TEST (LanguageManager, UnknownValueStaysInTheFileUntilAPreferenceIsSet)
{
    auto& m = freshManager ("{\"language\": \"klingon\"}");
    EXPECT_EQ (SettingsFile::readString ("language"), "klingon");
    // Loading left the unknown value in the file; only this setter replaces it.
    m.setLanguagePreference (3);
    EXPECT_EQ (SettingsFile::readString ("language"), "pt");
    EXPECT_EQ (m.getLanguage(), 2);
}

TEST (LanguageManager, SettingTheLanguageInForceWritesButNotifiesNobody)
{
    auto& m = freshManager ("{\"language\": \"es\"}", "es_ES.UTF-8");
    CountingListener listener;
    m.addListener (&listener);

    // Under es_ES, preference 0 resolves to Spanish, which is already in force, so the value is
    // stored but no listener is called.
    m.setLanguagePreference (0);   // system = Spanish, already in force
    EXPECT_EQ (SettingsFile::readString ("language"), "system");
    EXPECT_EQ (listener.calls, 0);

    m.setLanguagePreference (2);   // English
    EXPECT_EQ (listener.calls, 1);
    m.setLanguagePreference (2);
    EXPECT_EQ (SettingsFile::readString ("language"), "en");
    EXPECT_EQ (listener.calls, 1);

    // 7 matches no language, so the language stays English from the previous call. The key is
    // written as an empty string rather than removed, because the default "absent" is not what
    // comes back.
    m.setLanguagePreference (7);   // unknown: keeps the language, writes an empty text
    EXPECT_EQ (m.getLanguage(), 1);
    EXPECT_EQ (SettingsFile::readString ("language", "absent"), "");
    m.removeListener (&listener);
}

TEST (LanguageManager, ListenersRegisteredTwiceAreCalledTwiceAndRemovedTogether)
{
    auto& m = freshManager ("{\"language\": \"es\"}");
    CountingListener listener;
    m.addListener (&listener);
    m.addListener (&listener);
    // Adding a null pointer must not break the notification below.
    m.addListener (nullptr);

    m.setLanguagePreference (2);
    // One change gives two calls because the same listener is registered twice; a single
    // removeListener drops both entries, as the check after it shows.
    EXPECT_EQ (listener.calls, 2);

    m.removeListener (&listener);
    m.setLanguagePreference (1);
    EXPECT_EQ (listener.calls, 2);
}

TEST (LanguageManager, AListenerRemovedDuringANotificationIsNotCalled)
{
    auto& m = freshManager ("{\"language\": \"es\"}");
    CountingListener first, second, added;
    // During the first notification, first removes second and adds a new listener. second must not
    // be called, and the added one must wait for the next change.
    first.action = [&] { m.removeListener (&second); m.addListener (&added); };
    m.addListener (&first);
    m.addListener (&second);

    m.setLanguagePreference (3);
    EXPECT_EQ (first.calls, 1);
    EXPECT_EQ (second.calls, 0);
    EXPECT_EQ (added.calls, 0) << "a listener added meanwhile waits for the next change";

    m.setLanguagePreference (1);
    EXPECT_EQ (added.calls, 1);
    m.removeListener (&first);
    m.removeListener (&added);
}

TEST (LanguageManager, TextChoice)
{
    auto& m = freshManager ("{\"language\": \"es\"}");
    EXPECT_EQ (LanguageManager::choose ("Grabación", "Recording", "Gravação"), juce::String::fromUTF8 ("Grabación"));
    EXPECT_EQ (LanguageManager::choose ("Sí", "Yes"), juce::String::fromUTF8 ("Sí"));
    m.setLanguagePreference (2);
    EXPECT_EQ (LanguageManager::choose ("Grabación", "Recording", "Gravação"), "Recording");
    EXPECT_EQ (LanguageManager::choose ("Sí", "Yes"), "Yes");
    m.setLanguagePreference (3);
    EXPECT_EQ (LanguageManager::choose ("Grabación", "Recording", "Gravação"), juce::String::fromUTF8 ("Gravação"));
    // Portuguese with only Spanish and English given falls back to the English text.
    EXPECT_EQ (LanguageManager::choose ("Sí", "Yes"), "Yes") << "Spanish-and-English texts show English in Portuguese";
}

TEST (LanguageManager, OnboardingIsNeededUntilTheKeyIsPresent)
{
    auto& m = freshManager ("");
    EXPECT_TRUE (m.needsOnboarding());
    // A top level that is not an object counts as having no onboarding key.
    getSettingsFile().replaceWithText ("[1, 2]");
    EXPECT_TRUE (m.needsOnboarding());
    getSettingsFile().replaceWithText ("{\"onboardingDone\": false}");
    EXPECT_FALSE (m.needsOnboarding()) << "only the key's presence counts";

    getSettingsFile().replaceWithText ("{\"language\": \"pt\"}");
    EXPECT_TRUE (m.needsOnboarding());
    // This writes onboardingDone as true and keeps the other keys, such as language, as the next
    // checks show.
    m.markOnboardingDone();
    EXPECT_FALSE (m.needsOnboarding());
    EXPECT_EQ (SettingsFile::read ("onboardingDone"), juce::var (true));
    EXPECT_EQ (SettingsFile::readString ("language"), "pt");
}
