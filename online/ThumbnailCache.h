#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The small preview images of YouTube videos (160 x 90), for the results
// table and the decks. A look-up never waits for the network: it answers
// from memory or from the disk copy, otherwise starts a download and answers
// with a null image; the caller's onReady gets the video id on the message
// thread when that download ends, so it can repaint and look again.
//
// At most 400 images stay in memory (first in, first out); disk copies in
// "Dravik/Thumbnails" of the application-data folder are kept. A download is
// written to "<name>.tmp" and renamed over the disk copy only once it decodes
// as an image, so a failed or broken download never costs a good copy.
//
// Images come from servers, through CheckedFetch (https to a public address,
// under the endpoints override only a host and port of the table, no
// redirect), each download whole within downloadDeadlineMs or dropped (a
// server that trickles holds no worker). A body above maxDownloadBytes is
// refused, and so is one whose header claims more than maxImageSide pixels
// on a side, before anything is decoded (a small file can claim gigabytes). Disk copies
// are checked the same way and a refused one is removed. Decoding, of a
// download or of a disk copy, never happens on the message thread: a look-up
// that finds only the disk copy answers with a null image and reads it on a
// worker, as for a download.
//
// A key whose fetch failed is not asked for again until its back-off has
// passed (30 s, doubling up to an hour): the views look up on every repaint,
// and a failing host must not turn that into a stream of requests.
//
// Threads: getThumbnail and the stores run on the message thread, each
// download or disk read on its own thread; `mutex` guards the containers only
// and is never held over file or network input and output, nor over onReady.
class ThumbnailCache
{
public:
    // At start: partial thumbnails ("<name>.jpg.tmp") a killed process left
    // in the folder, never one another running instance is writing.
    static int removeLeftovers();

    static constexpr int thumbnailWidth = 160;
    static constexpr int thumbnailHeight = 90;
    static constexpr size_t maxImagesInMemory = 400;
    // A disk copy of this size or less is not taken as an image.
    static constexpr juce::int64 minDiskCopyBytes = 200;
    // A 320 x 180 JPEG is about 15 kB; the largest preview a video has is
    // 1280 x 720.
    static constexpr juce::int64 maxDownloadBytes = 2 * 1024 * 1024;
    static constexpr int maxImageSide = 2048;
    // Connection, and the whole download.
    static constexpr int downloadTimeoutMs = 6000;
    static constexpr int downloadDeadlineMs = 18000;
    static constexpr int firstRetryDelayMs = 30000;
    static constexpr int longestRetryDelayMs = 3600000;

    static ThumbnailCache& getInstance();

    // The image of a video (or, with an empty id, of a thumbnail address) when
    // it is in memory, else a null image. An id that is not a valid video id
    // gives a null image and starts nothing; so does a key in its back-off.
    // onReady is kept when this call starts a disk read or a download, or
    // when one for the same key is already running (a list and a deck often
    // ask for the same video at once); it is then called once on the message
    // thread with the video id (empty for an address key), success or not.
    juce::Image getThumbnail (const juce::String& videoId, const juce::String& thumbnailUrl,
                              std::function<void (const juce::String&)> onReady);

    juce::File getFolder() const { return folder; }
    // The disk copy of a key (a video id, or the address when there is none).
    juce::File getDiskFile (const juce::String& key) const;

private:
    ThumbnailCache();

    void fetchThumbnail (const juce::String& videoId, const juce::String& address, const std::string& key,
                         const juce::File& diskFile, std::function<void (const juce::String&)> onReady);
    // The disk copy decoded and scaled, or a null image; a copy that is too
    // large or claims too many pixels is removed.
    static juce::Image readDiskCopy (const juce::File& diskFile);
    // A downloaded body checked, decoded and scaled, or a null image.
    static juce::Image decodeChecked (const juce::MemoryBlock& body);
    void storeThumbnail (const std::string& key, const juce::String& videoId, const juce::Image& image,
                         const std::function<void (const juce::String&)>& onReady);
    void trimMemoryCache();   // with mutex held

    // Where to fetch a key from; empty when there is nowhere to go.
    static juce::String downloadAddress (const juce::String& videoId, const juce::String& thumbnailUrl);

    std::mutex mutex;
    std::unordered_map<std::string, juce::Image> images;
    std::list<std::string> insertionOrder;
    std::unordered_set<std::string> pendingKeys;
    // Callers that asked while their key was already pending.
    std::unordered_map<std::string, std::vector<std::function<void (const juce::String&)>>> waiters;

    struct Failure { double retryAtMs = 0; int delayMs = 0; };
    std::unordered_map<std::string, Failure> failures;   // keys whose last fetch failed
    int retryDelayMs = firstRetryDelayMs;                 // the first back-off (tests shorten it)

    juce::File folder;

    friend struct ThumbnailCacheTestAccess;
};
