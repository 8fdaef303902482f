#pragma once

#include "ui/DeckOnlineServices.h"

// The decks' way to the online services: the embedded YouTube player, the
// YouTube settings, metadata, audio download and thumbnails. One for the
// whole process, never destroyed, so that a deck's detached metadata worker
// can still use it after its deck view is gone.
class AppDeckServices : public DeckOnlineServices
{
public:
    static AppDeckServices& getInstance();

    std::unique_ptr<DeckVideoPlayer> createVideoPlayer() override;
    bool isAudioPlaybackMode() override;
    bool getAutoplay() override;
    VideoInfo getVideoInfo (const juce::String& videoId) override;
    juce::File findCachedAudio (const juce::String& videoId) override;
    void downloadAudioAsync (const juce::String& videoId, const juce::String& title, const juce::String& artist,
                             std::function<void (float, const juce::String&)> onStatus,
                             std::function<void (const juce::File&, bool, const juce::String&)> onComplete) override;
    juce::Image getThumbnail (const juce::String& videoId, const juce::String& url,
                              std::function<void (const juce::String&)> onReady) override;
    bool hasAudioExtractor() override;

private:
    AppDeckServices() = default;
};
