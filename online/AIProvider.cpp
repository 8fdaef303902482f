/*
 * Maps provider indexes to settings words and model lists. Each lookup passes through normalise,
 * so any index outside the five falls back to index 0.
 */
#include "online/AIProvider.h"

int AIProvider::normalise (int provider) noexcept
{
    // Both -1 and 7 give 0.
    return provider >= 0 && provider < count ? provider : gemini;
}

juce::String AIProvider::word (int provider)
{
    // Indexed by the enum values, so the order must match Index.
    static const char* const words[count] = { "gemini", "openai", "claude", "deepseek", "openrouter" };
    return words[normalise (provider)];
}

juce::StringArray AIProvider::models (int provider)
{
    switch (normalise (provider))
    {
        // The first entry of each list is the default model that AIService::getDefaultModel
        // returns.
        case openai:     return { "gpt-4o-mini", "gpt-4o" };
        case claude:     return { "claude-3-5-haiku-20241022", "claude-3-5-sonnet-20241022" };
        case deepseek:   return { "deepseek-chat", "deepseek-reasoner" };
        case openrouter: return { "google/gemini-2.5-flash", "anthropic/claude-3.5-haiku", "deepseek/deepseek-chat",
                                  "openai/gpt-4o-mini", "meta-llama/llama-3.3-70b-instruct", "x-ai/grok-3-mini" };
        case gemini:
        default:         return { "gemini-3.8-flash", "gemini-3.6-flash", "gemini-2.5-flash" };
    }
}
