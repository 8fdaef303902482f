#pragma once

#include <juce_core/juce_core.h>
#include <atomic>
#include <vector>

// The interface language in force (0 Spanish, 1 English, 2 Portuguese) and
// the user's preference (0 system, 1 Spanish, 2 English, 3 Portuguese),
// kept in the settings file under "language". Views that show text register
// as listeners and re-label themselves in languageChanged().
class LanguageManager
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void languageChanged() = 0;
    };

    static LanguageManager& getInstance();

    int getLanguage() const noexcept     { return language.load(); }
    int getPreference() const noexcept   { return preference; }

    // Stores the preference (always) and, when the resolved language changes,
    // notifies every listener in registration order. Message thread.
    void setLanguagePreference (int newPreference);

    void addListener (Listener* listener);
    void removeListener (Listener* listener);

    // True unless the settings file is a JSON object holding "onboardingDone".
    bool needsOnboarding() const;
    void markOnboardingDone();

    // Reads the preference from the settings file again and resolves it
    // (done once at construction; public so a test can start over).
    void loadFromSettings();

    // 0 for a system language starting with "es", 2 for "pt", else 1.
    static int detectSystemLanguage();

    // Text choice by the language in force: Portuguese for 2, English for 1,
    // Spanish for 0. The arguments are UTF-8.
    static juce::String choose (const char* es, const char* en, const char* pt);
    // A text that exists only in Spanish and English: English for every
    // language but Spanish.
    static juce::String choose (const char* es, const char* en);

private:
    LanguageManager();
    void saveToSettings();

    std::atomic<int> language { 0 };
    int preference = 0;
    std::vector<Listener*> listeners;

    JUCE_DECLARE_NON_COPYABLE (LanguageManager)
};
