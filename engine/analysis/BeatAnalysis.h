#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The tempo of a track, measured from its first minute.
struct BeatAnalysis
{
    double bpm = 124.0;             // a whole number from 70 to 180
    double firstBeatOffset = 0.0;   // seconds: first onset modulo one beat
    double beatPeriod = 0.4838;     // seconds: 60 / bpm (the default is stored as is)
    // seconds, modulo one beat: where the first beat's attack begins. The
    // offset above is where the smoothed envelope peaks, which lags the
    // attack by an amount that depends on the sound; beat grids of tracks at
    // different tempi line up only by the attack.
    double firstBeatAttack = 0.0;

    // False for the default result: the library stores an unmeasured tempo as 0,
    // never as a measured 124.
    bool measured = false;
};

// Tempo from an amplitude envelope of the first 60 seconds of channel 0: onsets
// are envelope peaks, distances between nearby onsets vote for whole BPMs
// folded into 70..180, the most voted (lowest on a tie) wins. No tempo gives
// the default {124, 0, 0.4838}. The reader is only read, from sample 0.
BeatAnalysis detectBpm (juce::AudioFormatReader* reader);
