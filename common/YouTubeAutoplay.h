#pragma once

// Whether a YouTube video starts playing as soon as it is loaded on a deck
// ("youtubeAutoplay" in the settings file, true when absent).
struct YouTubeAutoplay
{
    static bool get();
    static bool set (bool enabled);
};
