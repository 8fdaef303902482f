#pragma once

#include "online/SoundCloudTrackItem.h"

#include <functional>
#include <vector>

// SoundCloud's public track search, and turning a found track into a local
// audio file in the cache ("soundcloud_cache" in the Dravik data folder):
// one progressive MP3 stream ("sc_<id>.mp3"), or the HLS playlist's
// initialisation and media segments joined into "sc_<id>.m4a".
//
// Threads: searchAsync and downloadTrackAsync are called on the message
// thread and return at once; each search and each download runs on its own
// detached thread, and every answer (list, file, progress) comes back through
// juce::MessageManager::callAsync. One download job runs per track: a second
// request for a track that is downloading joins the running job and gets its
// own completion. The workers read the settings file (client id) and share
// nothing else but the job table, guarded by its own mutex.
//
// Every address that came from a server (a transcoding address of the search
// answer, the stream or playlist it resolves to, the playlist's parts) goes
// through CheckedFetch: https to a public address, checked when connected
// (under the endpoints override only a host and port of the table), no
// redirect; answers within a deadline, media until it stalls. Every answer
// must have a 2xx status and, when the server gave a length, arrive whole. The client id goes only to the
// configured API host. Partial downloads stay under "<name>.tmp" and are
// never cached; a finished one is cached only when our readers open it as
// audio with a length, and a cached file that no longer opens is removed and
// fetched again.
class SoundCloudService
{
public:
    using SearchCallback = std::function<void (const std::vector<SoundCloudTrackItem>&)>;
    // Whether the search reached SoundCloud at all: an empty list is "no
    // results" only when some server answered.
    enum class SearchStatus { answered, noConnection };
    using SearchStatusCallback = std::function<void (const std::vector<SoundCloudTrackItem>&, SearchStatus)>;
    // The audio file, or a File that is not set when the track could not be fetched.
    using FileCallback = std::function<void (const juce::File&)>;
    // The share of the download done, 0 to 1.
    using ProgressCallback = std::function<void (double)>;

    static void searchAsync (const juce::String& query, SearchCallback callback);
    static void searchAsyncWithStatus (const juce::String& query, SearchStatusCallback callback);
    static void downloadTrackAsync (const SoundCloudTrackItem& item, FileCallback callback,
                                    ProgressCallback progress = {});

    // Synchronous search (worker thread): at most 40 results in the server's
    // order; status (when given) says whether the server was reached.
    static std::vector<SoundCloudTrackItem> searchTracks (const juce::String& query, SearchStatus* status = nullptr);
    // The results of a search answer's JSON text.
    static std::vector<SoundCloudTrackItem> parseSearchAnswer (const juce::String& json);

    // The download worker: progressive first, HLS when that fails. Returns
    // the cached file or a File that is not set. Run only by the job that
    // owns this track.
    static juce::File runTrackDownload (const SoundCloudTrackItem& item, const juce::File& target,
                                        const ProgressCallback& progress = {});
    // Synchronous HLS fetch into "sc_<id>.m4a"; not set on failure.
    static juce::File downloadHlsToCache (const juce::String& hlsTranscodingUrl, const SoundCloudTrackItem& item,
                                          const ProgressCallback& progress = {});

    static juce::File getCacheDirectory();
    // At start: partial downloads ("sc_<id>.mp3.tmp", "sc_<id>.m4a.tmp") a
    // killed process left in the cache, never one another instance writes.
    static int removeLeftovers();
    // The file a download of this item goes to (or the valid cached file of
    // the other form); not set for an item that cannot be downloaded.
    static juce::File targetFileFor (const SoundCloudTrackItem& item);
    // Larger than minValidFileBytes (cheap: the message thread may ask).
    static bool isValidCacheFile (const juce::File& file);
    // That, and audio our readers open with a length (a worker thread: it
    // may read the whole file).
    static bool isPlayableCacheFile (const juce::File& file);
    // Digits only: the id becomes part of a file name.
    static bool isValidTrackId (const juce::String& id);

    // The setting "soundcloudClientId" (trimmed), else the built-in id.
    static juce::String getClientId();
    // The address with "client_id=" added when it leads to the configured
    // API host and carries none yet; other addresses come back unchanged.
    static juce::String withClientId (const juce::String& address);

    // Downloads running now (tests).
    static int getNumRunningDownloads();

    static constexpr juce::int64 minValidFileBytes = 10000;
    static constexpr int maxResults = 40;
    static constexpr size_t maxAnswerBytes = 4u * 1024u * 1024u;    // search and resolve answers
    static constexpr size_t maxPlaylistBytes = 1024u * 1024u;
    static constexpr int maxSegments = 10000;
    static constexpr juce::int64 maxDownloadBytes = (juce::int64) 1 << 30;
};
