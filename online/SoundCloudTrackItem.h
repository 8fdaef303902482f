#pragma once

#include <juce_core/juce_core.h>

// One SoundCloud search result, built only by SoundCloudService's search.
// The two transcoding addresses are not the audio itself: fetched with the
// client id they answer a JSON object whose "url" leads to the audio
// (progressive) or to the playlist (HLS).
struct SoundCloudTrackItem
{
    juce::String id;                  // the track's numeric id, as text
    juce::String title;
    juce::String artist;              // the uploader's user name
    int durationSeconds = 0;
    juce::String durationText { "00:00" };
    juce::String artworkUrl;          // the track's artwork, else the uploader's avatar
    juce::String permalinkUrl;
    juce::String progressiveUrl;      // first progressive transcoding
    juce::String hlsUrl;              // first HLS transcoding whose MIME type contains "mp4"
    bool hlsOnly = false;             // no progressive stream, but such an HLS stream
};
