/*
 * Builds an OnlineKeyActions bundle whose callbacks forward straight to the static accessors of
 * YouTubeService, AIService and SecretProtector, so whoever holds the bundle reaches those
 * settings without including the services. No lambda captures anything, so the bundle stays usable
 * for as long as it is kept.
 */
#include "app/OnlineKeyLink.h"

#include "online/AIService.h"
#include "online/YouTubeService.h"
#include "platform/SecretProtector.h"

OnlineKeyActions OnlineKeyLink::actions()
{
    OnlineKeyActions a;
    a.getYouTubeKey = [] { return YouTubeService::getApiKey(); };
    a.setYouTubeKey = [] (const juce::String& key) { return YouTubeService::setApiKey (key); };
    a.isAIEnabled = [] { return AIService::isEnabled(); };
    a.setAIEnabled = [] (bool enabled) { AIService::setEnabled (enabled); };
    a.getAIProvider = [] { return AIService::getProvider(); };
    a.setAIProvider = [] (int provider) { AIService::setProvider (provider); };
    // The key, model and clear callbacks take a provider number and pass it through unchanged to
    // the service.
    a.getAIKey = [] (int provider) { return AIService::getApiKey (provider); };
    a.setAIKey = [] (int provider, const juce::String& key) { return AIService::setApiKey (provider, key); };
    a.clearAIKey = [] (int provider) { return AIService::clearApiKey (provider); };
    a.isKeyStoreUsable = [] { return SecretProtector::isKeyStoreUsable(); };
    a.getAIModels = [] (int provider) { return AIService::getAvailableModels (provider); };
    a.getAIModel = [] (int provider) { return AIService::getModel (provider); };
    a.setAIModel = [] (int provider, const juce::String& model) { AIService::setModel (provider, model); };
    return a;
}
