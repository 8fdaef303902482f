#pragma once

#include "common/TrackItem.h"
#include "engine/analysis/KeyAnalysis.h"

#include <juce_core/juce_core.h>

// What the library found for one audio file, with the file's modification
// time (ms since 1970 UTC) and size that make the record valid.
struct LibraryCacheEntry
{
    juce::String title;
    juce::String artist;
    juce::String album;
    double duration = 0.0;
    double bpm = 0.0;
    juce::String key;
    juce::int64 modTime = 0;
    juce::int64 size = 0;

    // The track's texts, length, tempo and key as recorded here. A key
    // recorded as the tag spelled it ("G#m", from a version that did not read
    // that spelling) is shown and sorted in its display form ("1A / Abm").
    void applyTo (TrackItem& track) const
    {
        track.title = title;
        track.artist = artist;
        track.album = album;
        track.durationSeconds = duration;
        track.bpm = bpm;
        track.key = key;
        int number = 0;
        char letter = 0;
        if (key.isNotEmpty() && ! juce::CharacterFunctions::isDigit (key[0]) && parseCamelotKey (key, number, letter))
            track.key = formatKeyDisplay (key);
    }
};
