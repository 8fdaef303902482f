#pragma once

#include <juce_core/juce_core.h>

// One YouTube video, passed from the YouTube views to the decks.
struct YouTubeSearchResult
{
    juce::String videoId;
    juce::String title;
    juce::String channel;
    juce::String thumbnailUrl;
    int durationSeconds = 180;
    juce::String durationText { "3:00" };
};
