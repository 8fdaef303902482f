#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What the preferences' Streaming and AI Match tabs need from the YouTube and
// AI services: their keys and the AI settings, through the services' own
// accessors, which protect every key they store. Handed down by the
// application (the preferences sit beside the online services and may not
// reach them directly). Every function runs on the message thread and
// returns at once.
//
// An empty function stands for a service that is not there: a key reads as
// empty, a model list as empty, the AI as off, and nothing is stored.
//
// AI providers are numbered 0 gemini, 1 openai, 2 claude, 3 deepseek,
// 4 openrouter.
struct OnlineKeyActions
{
    // The YouTube Data API key; setting an empty text removes it. False when
    // it could not be stored (the old value stays).
    std::function<juce::String()> getYouTubeKey;
    std::function<bool (const juce::String& key)> setYouTubeKey;

    std::function<bool()> isAIEnabled;
    std::function<void (bool enabled)> setAIEnabled;
    std::function<int()> getAIProvider;
    std::function<void (int provider)> setAIProvider;

    // A provider's key (for the selected provider, the older single key when
    // the provider has none of its own); setting an empty text removes the
    // provider's own key. False when it could not be stored.
    std::function<juce::String (int provider)> getAIKey;
    std::function<bool (int provider, const juce::String& key)> setAIKey;
    // Removes the provider's key, and the older single key when that is the
    // one serving the provider.
    std::function<bool (int provider)> clearAIKey;

    // Whether the store that protects the keys can be read; when it cannot,
    // stored keys read as absent and no key can be stored.
    std::function<bool()> isKeyStoreUsable;

    std::function<juce::StringArray (int provider)> getAIModels;
    std::function<juce::String (int provider)> getAIModel;
    std::function<void (int provider, const juce::String& model)> setAIModel;
};
