#include "app/AppDeckServices.h"

#include "common/SettingsFile.h"
#include "online/YouTubeVideoComponent.h"

AppDeckServices& AppDeckServices::getInstance()
{
    // Lives until the process ends (see the header).
    static auto* instance = new AppDeckServices();
    return *instance;
}

std::unique_ptr<DeckVideoPlayer> AppDeckServices::createVideoPlayer()
{
    return std::make_unique<YouTubeVideoComponent>();
}

// The YouTube service owns these two settings; until it is part of the
// program they are read here with its defaults ("audio", autoplay on).
bool AppDeckServices::isAudioPlaybackMode()
{
    return SettingsFile::readString ("youtubePlaybackMode", "audio") == "audio";
}

bool AppDeckServices::getAutoplay()
{
    return SettingsFile::readBool ("youtubeAutoplay", true);
}

DeckOnlineServices::VideoInfo AppDeckServices::getVideoInfo (const juce::String&)
{
    return {};
}

juce::File AppDeckServices::findCachedAudio (const juce::String&)
{
    return {};
}

void AppDeckServices::downloadAudioAsync (const juce::String&, const juce::String&, const juce::String&,
                                          std::function<void (float, const juce::String&)>,
                                          std::function<void (const juce::File&, bool, const juce::String&)> onComplete)
{
    // No audio downloader yet: the deck falls back to the embedded player.
    juce::MessageManager::callAsync ([onComplete = std::move (onComplete)]
    {
        if (onComplete)
            onComplete ({}, false, "yt-dlp not available");
    });
}

juce::Image AppDeckServices::getThumbnail (const juce::String&, const juce::String&, std::function<void (const juce::String&)>)
{
    return {};
}
