#pragma once

#include <juce_core/juce_core.h>
#include <functional>

// The user's interface language as a lower-case ISO 639 code ("es", "pt",
// "en"...), taken from the locale variables in the order the C library
// looks at them: LC_ALL, LC_MESSAGES, LANG. An empty text when none names
// a language (unset, "C" or "POSIX").
class SystemLanguage
{
public:
    static juce::String languageCode();

    // The same rule over any source of environment values (for tests).
    static juce::String languageCode (const std::function<juce::String (const juce::String&)>& getVariable);

    // "pt_BR.UTF-8" -> "pt", "es" -> "es", "C" -> "", "C.UTF-8" -> "".
    static juce::String codeFromLocale (const juce::String& locale);
};
