#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// One numbered local track offered to the AI service (smart automix).
struct LibraryCandidate
{
    int number = 0;          // position in the offered list, from 1
    juce::String title, artist;
    double bpm = 0.0;        // 0 or less: unknown
    juce::String key;        // empty or "--": unknown
    juce::String folder;     // source label; empty or "Todas las Pistas": none
};

// What the AI service is told about the playing track. Built on the message
// thread and copied by value into every request.
struct CurrentTrackContext
{
    juce::String title, artist;
    double bpm = 0.0;                  // 0 or less: unknown
    juce::String key;                  // "8A" form; empty, "--" and "YT": unknown
    bool isYouTube = false;            // the deck shows the embedded player
    int deckIndex = 1;                 // 0 deck A, 1 deck B
    juce::String videoId;              // used only while isYouTube
    // Filled inside a request from the video's audience (never by callers):
    // related videos as title + " — " + channel, and the video's tags.
    juce::StringArray audienceSignals;
    juce::StringArray videoTags;
    // Empty: crowd mode. Not empty (at most 30): the AutoMix mode.
    std::vector<LibraryCandidate> libraryTracks;
};
