#include "app/AppDeckServices.h"
#include "online/YouTubeAudioDownloader.h"

#include "online/ThumbnailCache.h"
#include "online/YouTubeService.h"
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

bool AppDeckServices::isAudioPlaybackMode()
{
    return YouTubeService::isAudioPlaybackMode();
}

bool AppDeckServices::getAutoplay()
{
    return YouTubeService::getAutoplay();
}

DeckOnlineServices::VideoInfo AppDeckServices::getVideoInfo (const juce::String& videoId)
{
    const auto result = YouTubeService::getVideoInfo (videoId);
    VideoInfo info;
    // A lookup that failed answers with placeholders (title "YouTube Video
    // (id)"): the deck keeps what it shows rather than take them.
    if (result.videoId == videoId && ! result.title.startsWith ("YouTube Video ("))
    {
        info.title = result.title;
        info.channel = result.channel;
        // oEmbed carries no length: the service's figure is a placeholder
        // and would stand in for the video's real length until the player
        // reports it.
        info.durationSeconds = 0.0;
    }
    return info;
}

juce::File AppDeckServices::findCachedAudio (const juce::String& videoId)
{
    return YouTubeAudioDownloader::getInstance().findCachedAudio (videoId);
}

void AppDeckServices::downloadAudioAsync (const juce::String& videoId, const juce::String& title, const juce::String& artist,
                                          std::function<void (float, const juce::String&)> onStatus,
                                          std::function<void (const juce::File&, bool, const juce::String&)> onComplete)
{
    YouTubeAudioDownloader::getInstance().downloadAudioAsync (videoId, title, artist, std::move (onStatus), std::move (onComplete));
}

bool AppDeckServices::hasAudioExtractor()
{
    return YouTubeAudioDownloader::hasExtractor();
}

juce::Image AppDeckServices::getThumbnail (const juce::String& videoId, const juce::String& url,
                                           std::function<void (const juce::String&)> onReady)
{
    return ThumbnailCache::getInstance().getThumbnail (videoId, url, std::move (onReady));
}
