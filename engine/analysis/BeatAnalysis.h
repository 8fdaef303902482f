#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The tempo of a track, measured from its first minute.
struct BeatAnalysis
{
    double bpm = 124.0;             // a whole number from 70 to 180
    double firstBeatOffset = 0.0;   // seconds: first onset modulo one beat
    double beatPeriod = 0.4838;     // seconds: 60 / bpm (the default is stored as is)
    // The track's beat grid: beats at gridPhase + k * gridPeriod seconds of
    // the file. Everything that lines beats up or matches tempi uses it;
    // everything that shows, stores or ranks a tempo uses the whole bpm.
    //
    // gridPeriod, seconds: the beat measured over the analysed stretch to a
    // small fraction of a BPM (a track at 123.5 BPM is 0.48583 s, where its
    // whole bpm reads 123 or 124); 60 / 124 for the default result.
    double gridPeriod = 60.0 / 124.0;
    // gridPhase, seconds within one gridPeriod: where the grid's beats begin,
    // counted from the track's start (the attack of a beat, not the peak that
    // follows it). Found from every beat of the analysed stretch, so that
    // whatever comes first (a pad swelling in, a pick-up note, a tone under
    // the beat, a count-in) does not move it.
    double gridPhase = 0.0;

    // False for the default result: the library stores an unmeasured tempo as 0,
    // never as a measured 124.
    bool measured = false;
};

// Tempo from an amplitude envelope of the first 60 seconds of channel 0: onsets
// are envelope peaks, distances between nearby onsets vote for whole BPMs
// folded into 70..180, the most voted (lowest on a tie) wins; the beat grid
// (period and phase) comes from the same envelope. No tempo gives the default
// {124, 0, 0.4838}.
// The reader is only read, from sample 0.
BeatAnalysis detectBpm (juce::AudioFormatReader* reader);
