#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// One numbered local track offered to the AI service.
struct LibraryCandidate
{
    int number = 0;
    juce::String title, artist;
    double bpm = 0.0;
    juce::String key, folder;
};

// What the AI service is told about the playing track.
struct CurrentTrackContext
{
    juce::String title, artist;
    double bpm = 0.0;
    juce::String key;
    bool isYouTube = false;
    int deckIndex = 0;
    juce::String videoId;
    juce::StringArray relatedTitles;
    juce::StringArray tags;
    std::vector<LibraryCandidate> libraryTracks;
};
