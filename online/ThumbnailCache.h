#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>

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
// Threads: getThumbnail and the stores run on the message thread, each
// download on its own thread; `mutex` guards the three containers only and is
// never held over file or network input and output, nor over onReady.
class ThumbnailCache
{
public:
    static constexpr int thumbnailWidth = 160;
    static constexpr int thumbnailHeight = 90;
    static constexpr size_t maxImagesInMemory = 400;
    // A disk copy of this size or less is not taken as an image.
    static constexpr juce::int64 minDiskCopyBytes = 200;

    static ThumbnailCache& getInstance();

    // The image of a video (or, with an empty id, of a thumbnail address) when
    // it is in memory or on disk, else a null image. An id that is not a valid
    // video id gives a null image and starts nothing. onReady is kept only when
    // this call starts a download; it is then called once on the message
    // thread with the video id (empty for an address key), success or not.
    juce::Image getThumbnail (const juce::String& videoId, const juce::String& thumbnailUrl,
                              std::function<void (const juce::String&)> onReady);

    juce::File getFolder() const { return folder; }
    // The disk copy of a key (a video id, or the address when there is none).
    juce::File getDiskFile (const juce::String& key) const;

private:
    ThumbnailCache();

    void downloadAsync (const juce::String& videoId, const juce::String& address,
                        std::function<void (const juce::String&)> onReady);
    void fetchThumbnail (const juce::String& videoId, const juce::String& address, const std::string& key,
                         const juce::File& diskFile, std::function<void (const juce::String&)> onReady);
    void storeThumbnail (const std::string& key, const juce::String& videoId, const juce::Image& image,
                         const std::function<void (const juce::String&)>& onReady);
    void trimMemoryCache();   // with mutex held

    // Where to fetch a key from; empty when there is nowhere to go.
    static juce::String downloadAddress (const juce::String& videoId, const juce::String& thumbnailUrl);

    std::mutex mutex;
    std::unordered_map<std::string, juce::Image> images;
    std::list<std::string> insertionOrder;
    std::unordered_set<std::string> pendingKeys;

    juce::File folder;

    friend struct ThumbnailCacheTestAccess;
};
