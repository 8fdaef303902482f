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

    // The figures a record may hold; anything else (a number out of range,
    // not a number, a key text that names no key) means unknown.
    static constexpr double minBpm = 40.0, maxBpm = 250.0;
    static constexpr double maxDurationSeconds = 100.0 * 3600.0;
    static constexpr int maxKeyLength = 32;

    // A tempo that can be believed: 0 (unknown) for anything out of range.
    static double checkedBpm (double value)
    {
        return value >= minBpm && value <= maxBpm ? value : 0.0;
    }

    // A length that can be believed, or -1 when it cannot (0 is unknown).
    static double checkedDuration (double value)
    {
        return value >= 0.0 && value <= maxDurationSeconds ? value : -1.0;
    }

    // A key text that names a key, else "--" (unknown).
    static juce::String checkedKey (const juce::String& value)
    {
        int number = 0;
        char letter = 0;
        if (value.length() <= maxKeyLength && parseCamelotKey (value, number, letter))
            return value;
        return "--";
    }

    // Makes every figure one that can be believed; false when the length
    // could not be (the file must then be read again). changed tells
    // whether anything was replaced.
    bool checkFigures (bool& changed)
    {
        return checkFigures (changed, [] (const juce::String& k) { return checkedKey (k) == k; });
    }

    // The same, with namesKey telling whether a key text names a key (a
    // whole cache holds few distinct keys: the caller may remember them).
    template <typename NamesKey>
    bool checkFigures (bool& changed, NamesKey&& namesKey)
    {
        changed = false;
        const double tempo = checkedBpm (bpm);
        if (tempo != bpm)
        {
            bpm = tempo;
            changed = true;
        }
        if (key != "--" && key.isNotEmpty() && ! namesKey (key))
        {
            key = "--";
            changed = true;
        }
        if (checkedDuration (duration) < 0.0)
        {
            duration = 0.0;
            changed = true;
            return false;
        }
        return true;
    }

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
