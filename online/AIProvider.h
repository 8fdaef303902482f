#pragma once

#include <juce_core/juce_core.h>

// The provider index every AI accessor and the settings window use. An index
// outside 0..4 counts as gemini wherever a word or a model comes from it.
class AIProvider
{
public:
    enum Index { gemini = 0, openai = 1, claude = 2, deepseek = 3, openrouter = 4 };
    static constexpr int count = 5;

    // The index itself when it is one of the five, else gemini.
    static int normalise (int provider) noexcept;

    // The settings value and key suffix: "gemini", "openai", "claude",
    // "deepseek", "openrouter". Also the name of the provider's host in the
    // endpoints table.
    static juce::String word (int provider);

    // The provider's models, the default first.
    static juce::StringArray models (int provider);
};
