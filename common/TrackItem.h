#pragma once

#include <juce_core/juce_core.h>

// One library track: a plain value record, copied freely.
struct TrackItem
{
    juce::String id;
    juce::String title;
    juce::String artist;
    juce::String album { "Club Sessions Vol. 1" };
    juce::String key { "8A" };
    double bpm = 124.0;
    double durationSeconds = 0.0;
    juce::File file;
    juce::String source { "Todas las Pistas" };
    juce::File rootFolder;
    bool isDemo = false;
};
