#include "platform/SystemLanguage.h"

juce::String SystemLanguage::codeFromLocale (const juce::String& locale)
{
    // language[_territory][.codeset][@modifier]; LANGUAGE-style lists use ':'.
    auto text = locale.trim().upToFirstOccurrenceOf (":", false, false);
    text = text.upToFirstOccurrenceOf (".", false, false)
               .upToFirstOccurrenceOf ("@", false, false)
               .upToFirstOccurrenceOf ("_", false, false)
               .upToFirstOccurrenceOf ("-", false, false)
               .toLowerCase();

    if (text.isEmpty() || text == "c" || text == "posix")
        return {};
    if (! text.containsOnly ("abcdefghijklmnopqrstuvwxyz"))
        return {};
    return text;
}

juce::String SystemLanguage::languageCode (const std::function<juce::String (const juce::String&)>& getVariable)
{
    // The first variable that is set decides, as in the C library; one that
    // holds "C" means the default locale, which names no language.
    for (const char* name : { "LC_ALL", "LC_MESSAGES", "LANG" })
    {
        const auto value = getVariable (name).trim();
        if (value.isNotEmpty())
            return codeFromLocale (value);
    }
    return {};
}

juce::String SystemLanguage::languageCode()
{
    return languageCode ([] (const juce::String& name)
                         { return juce::SystemStats::getEnvironmentVariable (name, {}); });
}
