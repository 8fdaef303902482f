#pragma once

#include "ui/DeckVideoPlayer.h"

#include <functional>
#include <memory>

// What a deck view needs from the online services for a YouTube result: the
// embedded player, the playback settings, the metadata lookup, the audio
// download and the thumbnails. The online services sit above the views, so
// the application implements this and gives it to each deck.
class DeckOnlineServices
{
public:
    virtual ~DeckOnlineServices() = default;

    struct VideoInfo
    {
        juce::String title, channel;
        double durationSeconds = 0.0;
    };

    // A new player; null when none can be made.
    virtual std::unique_ptr<DeckVideoPlayer> createVideoPlayer() = 0;

    // The settings youtubePlaybackMode ("audio") and youtubeAutoplay.
    virtual bool isAudioPlaybackMode() = 0;
    virtual bool getAutoplay() = 0;

    // One video's title, channel and length. Blocks on the network: called
    // on a worker thread only.
    virtual VideoInfo getVideoInfo (const juce::String& videoId) = 0;

    // The cached audio file of a video (it may not exist).
    virtual juce::File findCachedAudio (const juce::String& videoId) = 0;
    // Downloads a video's audio; both callbacks come on the message thread,
    // onComplete exactly once.
    virtual void downloadAudioAsync (const juce::String& videoId, const juce::String& title, const juce::String& artist,
                                     std::function<void (float progress, const juce::String& text)> onStatus,
                                     std::function<void (const juce::File& file, bool ok, const juce::String& error)> onComplete) = 0;
    // Whether the audio extractor (yt-dlp) is there to run: after a failed
    // download, the deck tells a missing extractor (its own download failed)
    // apart from the video site refusing the audio. Blocks on the disk only.
    virtual bool hasAudioExtractor() { return true; }
    // A video's thumbnail when cached (else an invalid image; onReady is then
    // called with the id on the message thread once it is).
    virtual juce::Image getThumbnail (const juce::String& videoId, const juce::String& url,
                                      std::function<void (const juce::String& videoId)> onReady) = 0;
};
