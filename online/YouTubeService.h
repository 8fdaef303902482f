#pragma once

#include "common/AudienceContext.h"
#include "common/YouTubeSearchResult.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The program's client of YouTube (everything but audio extraction and the
// embedded player): search through the Data API with the user's own key or
// through the public results page, single-video look-up through oEmbed, the
// audience context of a video for the AI recommendations, and the
// YouTube-related settings.
//
// Threads: the Async functions return at once, may be called from any thread
// and deliver exactly once on the message thread. Every other function that
// uses the network blocks and belongs on a worker thread. Settings getters
// may run on any thread; setters only on the message thread.
//
// Every video id that enters or leaves this class is 11 characters of
// A-Z a-z 0-9 _ - (YouTubeVideoId::isValid); anything else is refused.
class YouTubeService
{
public:
    using ResultList = std::vector<YouTubeSearchResult>;

    // Why a search gave what it gave, for the status line of a view.
    enum class SearchStatus
    {
        found,            // at least one result
        emptyQuery,       // nothing to search for
        noResults,        // the site answered and found nothing
        unreachable,      // no answer from the site (network, time-out)
        answerCut,        // the page broke off (the line stalled, the connection dropped, its data stops short)
        answerTooLarge,   // the page is over the size bound
        pageNotUnderstood // the results page came but its layout is not one we read
    };

    // What went wrong with the Data API, when it was asked.
    enum class DataApiStatus
    {
        notUsed,          // no key set, or the query was a video link/id
        ok,
        quotaExceeded,    // the key's daily quota is used up
        keyRejected,      // bad, restricted or disabled key
        unreachable,      // no answer from the API (network, time-out)
        failed            // not JSON, or another error
    };

    struct SearchOutcome
    {
        ResultList results;
        SearchStatus status = SearchStatus::emptyQuery;
        DataApiStatus dataApi = DataApiStatus::notUsed;
        // The answer is the one video the text named (a link, or a bare id
        // that the look-up knows), not a search.
        bool singleVideo = false;
    };

    // Runs search() on a new thread; the list (possibly empty) reaches the
    // callback on the message thread, exactly once.
    static void searchAsync (const juce::String& query, std::function<void (const ResultList&)> onResults);
    // The same with the reason for an empty list.
    static void searchAsyncWithStatus (const juce::String& query, std::function<void (const SearchOutcome&)> onOutcome);

    // A video link gives that one video, and so does a bare id that the
    // look-up knows (an eleven-letter word it does not know is searched
    // for); otherwise the Data API when a key is set (falling back to the
    // public page when it gives nothing), else the public page. Blocking.
    static ResultList search (const juce::String& query);
    static SearchOutcome searchWithStatus (const juce::String& query);

    static ResultList searchWithDataApi (const juce::String& query, const juce::String& apiKey);
    static ResultList searchByScraping (const juce::String& query);

    // Title and channel of one video through the oEmbed proxy; placeholders
    // when that fails. An input holding no valid id gives a result with an
    // empty videoId and makes no request. Blocking (at most about 3 s).
    static YouTubeSearchResult getVideoInfo (const juce::String& idOrLink);
    // The same; true only when the look-up answered with the video's title.
    static bool lookUpVideo (const juce::String& idOrLink, YouTubeSearchResult& info);
    // getVideoInfo on a new thread, delivered on the message thread.
    static void getVideoInfoAsync (const juce::String& idOrLink, std::function<void (const YouTubeSearchResult&)> onInfo);

    // The 11-character id in a bare id or a video link; empty when none.
    static juce::String extractVideoId (const juce::String& idOrLink);

    // One GET with a desktop browser's headers; the body, or empty.
    static juce::String fetchPageWithBrowserHeaders (const juce::String& url);

    // "title — channel" of the videos the watch page shows beside this one.
    static juce::StringArray getAudienceSignals (const juce::String& idOrLink, int maxCount);
    // The video's tags from the Data API (needs a key), at most 10.
    static juce::StringArray getVideoTags (const juce::String& idOrLink);
    // Both of the above, fetched side by side. Blocking.
    static AudienceContext fetchAudienceContext (const juce::String& idOrLink);
    // Starts fetchAudienceContext on a new thread when the related entries of
    // the video are not cached yet; only the cache keeps the result.
    static void prefetchAudienceSignals (const juce::String& idOrLink);

    // The channel name of a renderer object of the page data, or empty.
    static juce::String getBylineText (const juce::var& renderer);

    // A title made safe as a file name ("Track" when nothing is left).
    static juce::String sanitizeFileName (const juce::String& text);

    // Addresses built from a (valid) id; empty for an invalid one.
    static juce::String getThumbnailUrl (const juce::String& videoId);
    static juce::String getWatchPageUrl (const juce::String& videoId);

    // The time one request may take in all (connection, answer and body)
    // for its connection time-out.
    static int requestTimeLimitFor (int connectionTimeoutMs);

    // Settings.
    static juce::String getApiKey();
    // Stores the key protected; an empty text removes it. False (and the
    // old value kept) when the key could not be protected or saved.
    static bool setApiKey (const juce::String& key);
    static bool hasApiKey();
    static bool getAutoplay();
    static void setAutoplay (bool autoplay);
    static bool isAudioPlaybackMode();
    static void setPlaybackMode (bool audio);
    static bool getSaveDownloadedTracks();
    static void setSaveDownloadedTracks (bool save);
    static juce::File getDownloadsFolder();
    static juce::File getDefaultDownloadsFolder();
    static void setDownloadsFolder (const juce::File& folder);

private:
    struct MetadataCache
    {
        std::mutex lock;
        std::map<std::string, juce::StringArray> relatedById;
        std::map<std::string, juce::StringArray> tagsById;
    };

    static MetadataCache& getMetadataCache();
    // Tests shorten every request's time limit through this (0: none).
    static std::atomic<int>& requestTimeLimitOverrideMs();

    friend struct YouTubeServiceTestAccess;
};
