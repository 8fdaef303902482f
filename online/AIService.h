#pragma once

#include "common/AIRecommendation.h"
#include "common/CurrentTrackContext.h"
#include "online/AIProvider.h"

#include <functional>
#include <optional>
#include <vector>

// Asks the large-language-model provider the user chose which tracks suit
// the one that is playing: the AI settings and their accessors, the Spanish
// prompt, the request through curl (AIServiceRequest.cpp), the answer parser
// (AIServiceParser.cpp) and the matching of answers to local files.
//
// Settings accessors run on the message thread (they read "settings.json"
// anew each time and setters rewrite it at once). A request runs on its own
// detached worker and answers on the message thread.
class AIService
{
public:
    using ResultCallback = std::function<void (const std::vector<AIRecommendation>&, const juce::String& error)>;

    //==============================================================================
    // Settings.
    static int getProvider();
    static void setProvider (int provider);

    // The key for a provider: its own key, else the legacy single key when the
    // provider is the selected one. A stored value that cannot be unprotected
    // counts as absent; a plain key found in the file is re-stored protected.
    static juce::String getApiKey (int provider);
    // Stores the trimmed key protected (an empty key removes the provider's
    // key). False, with the file unchanged, when the key could not be
    // protected or the file not written: a key is never stored in clear.
    static bool setApiKey (int provider, const juce::String& key);
    // Removes the provider's key and, when the legacy single key serves this
    // provider, that one too (the preferences' clear-key button).
    static bool clearApiKey (int provider);

    static bool hasApiKey();
    static bool isEnabled();
    static void setEnabled (bool enabled);

    static juce::StringArray getAvailableModels (int provider);
    static juce::String getDefaultModel (int provider);
    static juce::String getModel (int provider);
    static void setModel (int provider, const juce::String& model);

    //==============================================================================
    // The prompt (always Spanish). Any thread; reads only the context.
    static juce::String buildPrompt (const CurrentTrackContext& context);

    // Marks the recommendations that a local file matches (first file wins).
    // Message thread.
    static void matchToLibrary (std::vector<AIRecommendation>& recommendations, const juce::Array<juce::File>& files);

    //==============================================================================
    // Starts a request and returns at once; the callback (not empty) runs on
    // the message thread exactly once, with the list and an error text that
    // is meant only for an empty list.
    static void requestRecommendationsAsync (const CurrentTrackContext& context, ResultCallback callback);

    // The answer parser: the generated list out of any provider's answer.
    static std::vector<AIRecommendation> parseRecommendations (int provider, const juce::String& response,
                                                              juce::String& error);

    // Up to ten "crowd" recommendations from the context's audience entries.
    static std::vector<AIRecommendation> buildCrowdFallback (const CurrentTrackContext& context);

    //==============================================================================
    // One HTTP request as curl is told to send it.
    struct HttpRequest
    {
        juce::String url;          // with gemini's key query
        juce::StringArray headers; // "Name: value", besides Content-Type
        juce::String body;         // JSON
    };

    // The request for a provider; nullopt when the provider's host is refused
    // by the endpoints table or key, model or host hold control characters.
    static std::optional<HttpRequest> buildHttpRequest (int provider, const juce::String& key,
                                                        const juce::String& model, const juce::String& prompt);

    // The whole worker of one request (normally on its own thread): audience
    // lookup, at most two attempts, crowd fallback. Returns what the callback
    // is given. Public so that tests can run it on their own thread.
    static std::vector<AIRecommendation> runRequest (CurrentTrackContext context, int provider, const juce::String& key,
                                                     const juce::String& model, juce::String& error);

    // Removes the request folders ("dravik-ai-*" in the temporary folder,
    // each holding a key file while curl runs) that a crashed or killed
    // process left behind. Called once at start; returns how many went.
    static int removeStaleRequestFolders();

    //==============================================================================
    // The YouTube audience of a video: related entries (title + " — " +
    // channel) and tags. The YouTube service's lookup unless a test puts a
    // fake in place (an empty function restores the service).
    using AudienceLookup = std::function<void (const juce::String& videoId, juce::StringArray& related,
                                              juce::StringArray& tags)>;
    static void setAudienceLookupForTesting (AudienceLookup lookup);

    // curl's own limit for one attempt, in seconds (15 unless a test
    // shortens it).
    static void setTimeoutForTesting (double seconds);

    // Requests whose worker has not finished yet.
    static int getRunningRequestCount() noexcept;
    // Waits (not on the message thread) until no worker runs; false on time-out.
    static bool waitUntilIdle (int timeoutMs);
};
