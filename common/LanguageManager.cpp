/*
 * Resolves and stores the interface language. The single instance reads the preference from the
 * settings file when it is built, turns it into a language index and applies that index to the
 * framework's texts. setLanguagePreference saves a new preference, resolves it, and tells the
 * registered listeners only when the index actually changes. choose picks among UTF-8 texts by the
 * index in force, which is kept atomic so it can be read from other threads.
 */
#include "common/LanguageManager.h"

#include "common/FrameworkTexts.h"
#include "common/SettingsFile.h"
#include "platform/SystemLanguage.h"

#include <algorithm>

namespace
{
    const juce::Identifier languageKey ("language");
    const juce::Identifier onboardingKey ("onboardingDone");
}

LanguageManager& LanguageManager::getInstance()
{
    // Lives until the process ends: workers may still word a message while
    // static objects are destroyed at exit.
    static auto* instance = new LanguageManager();
    return *instance;
}

LanguageManager::LanguageManager()
{
    loadFromSettings();
}

void LanguageManager::loadFromSettings()
{
    const auto value = SettingsFile::read (languageKey);
    // Trimmed and lowercased, so " ES " reads as Spanish; a missing or non-string value falls to
    // the system preference.
    const auto code = value.isString() ? value.toString().trim().toLowerCase() : juce::String();

    // An explicit preference is the language index plus one; anything else, "system" included,
    // gives preference 0 and a detected language.
    if (code == "es")      { language = 0; preference = 1; }
    else if (code == "en") { language = 1; preference = 2; }
    else if (code == "pt") { language = 2; preference = 3; }
    else                   { preference = 0; language = detectSystemLanguage(); }
    FrameworkTexts::apply (language.load());
}

void LanguageManager::saveToSettings()
{
    static const char* const codes[] = { "system", "es", "en", "pt" };
    // A preference outside 0..3 is saved as an empty string, which loadFromSettings reads back as
    // preference 0.
    const juce::String code = (preference >= 0 && preference <= 3) ? codes[preference] : "";
    SettingsFile::write (languageKey, code);
}

int LanguageManager::detectSystemLanguage()
{
    auto code = SystemLanguage::languageCode().toLowerCase();
    // No system language at all counts as English.
    if (code.isEmpty())
        code = "en";
    // Matched by prefix, so a regional code starting "es" or "pt" maps too; every other code is
    // English.
    if (code.startsWith ("es")) return 0;
    if (code.startsWith ("pt")) return 2;
    return 1;
}

void LanguageManager::setLanguagePreference (int newPreference)
{
    // Kept even when out of range; such a value leaves the language as it is.
    preference = newPreference;

    int newLanguage = language.load();
    switch (newPreference)
    {
        case 0: newLanguage = detectSystemLanguage(); break;
        case 1: newLanguage = 0; break;
        case 2: newLanguage = 1; break;
        case 3: newLanguage = 2; break;
        default: break;
    }

    saveToSettings();

    // Example: switching from system to an explicit choice of the same language saves the
    // preference but tells no listener.
    if (newLanguage == language.load())
        return;

    language = newLanguage;
    FrameworkTexts::apply (newLanguage);

    // A handler may add or remove listeners (a view that rebuilds its
    // children): walk a copy and skip any listener removed meanwhile.
    const auto snapshot = listeners;
    for (auto* listener : snapshot)
        if (listener != nullptr && std::find (listeners.begin(), listeners.end(), listener) != listeners.end())
            listener->languageChanged();
}

void LanguageManager::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.push_back (listener);
}

void LanguageManager::removeListener (Listener* listener)
{
    // Removes every registration of the listener; addListener accepts duplicates, and a listener
    // added twice is told twice.
    listeners.erase (std::remove (listeners.begin(), listeners.end(), listener), listeners.end());
}

bool LanguageManager::needsOnboarding() const
{
    return ! SettingsFile::load()->hasProperty (onboardingKey);
}

void LanguageManager::markOnboardingDone()
{
    SettingsFile::write (onboardingKey, true);
}

juce::String LanguageManager::choose (const char* es, const char* en, const char* pt)
{
    switch (getInstance().getLanguage())
    {
        case 0:  return juce::String::fromUTF8 (es);
        case 2:  return juce::String::fromUTF8 (pt);
        // Index 1, and any other value, gives English.
        default: return juce::String::fromUTF8 (en);
    }
}

juce::String LanguageManager::choose (const char* es, const char* en)
{
    // Portuguese (2) gets the English text.
    return juce::String::fromUTF8 (getInstance().getLanguage() == 0 ? es : en);
}
