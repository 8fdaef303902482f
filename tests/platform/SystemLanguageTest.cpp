/*
 * Tests that SystemLanguage turns a locale text into its lowercase language code, or into an empty
 * string when the text names no language. The locale is taken from LC_ALL, then LC_MESSAGES, then
 * LANG, and the first one that is set wins.
 */
#include "platform/SystemLanguage.h"

#include <gtest/gtest.h>
#include <map>

namespace
{
    juce::String codeFrom (std::map<juce::String, juce::String> values)
    {
        // The map's operator[] gives an empty string for any name the case leaves out, so a
        // missing entry reads as an unset variable.
        return SystemLanguage::languageCode ([&] (const juce::String& name) { return values[name]; });
    }
}

TEST (SystemLanguage, LocaleTextsGiveTheirLanguageCode)
{
    // For example, "  fr_FR.UTF-8 " is trimmed to "fr", "es:en" keeps its first entry, and "C",
    // "POSIX" and "1_2" give "".
    const std::pair<const char*, const char*> cases[] = {
        { "pt_BR.UTF-8", "pt" }, { "es_AR.utf8", "es" }, { "en_US", "en" }, { "de", "de" },
        { "ES_es", "es" }, { "sr_RS@latin", "sr" }, { "pt-BR", "pt" }, { "C", "" }, { "POSIX", "" },
        { "C.UTF-8", "" }, { "", "" }, { "  fr_FR.UTF-8 ", "fr" }, { "es:en", "es" }, { "1_2", "" }
    };
    for (auto [locale, code] : cases)
        EXPECT_EQ (SystemLanguage::codeFromLocale (locale), juce::String (code)) << locale;
}

TEST (SystemLanguage, FirstSetVariableWinsInTheCLibraryOrder)
{
    EXPECT_EQ (codeFrom ({ { "LC_ALL", "es_ES.UTF-8" }, { "LC_MESSAGES", "pt_BR" }, { "LANG", "en_US" } }), "es");
    EXPECT_EQ (codeFrom ({ { "LC_MESSAGES", "pt_BR" }, { "LANG", "en_US" } }), "pt");
    EXPECT_EQ (codeFrom ({ { "LANG", "es_MX.UTF-8" } }), "es");
    EXPECT_EQ (codeFrom ({}), "");
    // LC_ALL=C is the default locale: it names no language even when LANG does.
    EXPECT_EQ (codeFrom ({ { "LC_ALL", "C" }, { "LANG", "es_ES" } }), "");
}

TEST (SystemLanguage, ReadsTheProcessEnvironment)
{
    ::setenv ("LC_ALL", "", 1);
    ::setenv ("LC_MESSAGES", "", 1);
    ::setenv ("LANG", "pt_PT.UTF-8", 1);
    // With LC_ALL and LC_MESSAGES set empty, LANG decides the language.
    EXPECT_EQ (SystemLanguage::languageCode(), "pt");
    ::setenv ("LC_ALL", "es_CL.UTF-8", 1);
    EXPECT_EQ (SystemLanguage::languageCode(), "es");
}
