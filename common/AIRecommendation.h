#pragma once

#include <juce_core/juce_core.h>

// One track the AI service recommends. `inLibrary` and `libraryFile` are set
// when a local file matches it.
struct AIRecommendation
{
    juce::String title;
    juce::String artist;
    double bpm = 0.0;
    juce::String key;
    juce::String genre;
    juce::String reason;
    juce::String matchType { "genre" };
    int energy = 0;
    bool known = true;
    bool inLibrary = false;
    juce::File libraryFile;
};
