#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The tempo of a track, measured from its first minute.
struct BeatAnalysis
{
    double bpm = 124.0;             // a whole number from 70 to 180
    double firstBeatOffset = 0.0;   // seconds: first onset modulo one beat
    double beatPeriod = 0.4838;     // seconds: 60 / bpm (the default is stored as is)
    // seconds, within one beat: where the beats of the track's beat grid
    // begin (the attack of a beat, not the peak that follows it). Found from
    // every beat of the analysed stretch, so that whatever comes first (a
    // pad swelling in, a pick-up note, a tone under the beat, a count-in)
    // does not move it. Everything that lines beats up uses this phase.
    double gridPhase = 0.0;

    // False for the default result: the library stores an unmeasured tempo as 0,
    // never as a measured 124.
    bool measured = false;
};

// Tempo from an amplitude envelope of the first 60 seconds of channel 0: onsets
// are envelope peaks, distances between nearby onsets vote for whole BPMs
// folded into 70..180, the most voted (lowest on a tie) wins; the grid phase
// comes from the same envelope. No tempo gives the default {124, 0, 0.4838}.
// The reader is only read, from sample 0.
BeatAnalysis detectBpm (juce::AudioFormatReader* reader);
