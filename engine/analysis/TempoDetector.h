#pragma once

#include "engine/analysis/BeatAnalysis.h"

#include <vector>

// The tempo detector in incremental form: it is given channel 0 of the file
// from sample 0 on, in consecutive blocks of any size, and gives the result
// once the samples it wants (the first minute) are in. Used by detectBpm and
// by the single-pass TrackAnalysis.
class TempoDetector
{
public:
    TempoDetector (double sampleRate, juce::int64 lengthInSamples);

    // How many samples from the start the detector reads: 0 when the file is
    // too short (or its rate unusable) for any tempo.
    juce::int64 samplesWanted() const noexcept   { return wanted; }
    juce::int64 samplesReceived() const noexcept { return received; }

    // The next numSamples of channel 0 (extra samples past samplesWanted are ignored).
    void addSamples (const float* channel0, int numSamples) noexcept;

    // The analysis of what was given; missing samples count as silence.
    BeatAnalysis finish() const;

private:
    // Seconds within one beat where the beats of the envelope's beat grid
    // begin: the place in the beat where the envelope, summed over every
    // beat, rises most, then the attack of that rise. One pass over the
    // envelope and a few over one beat of it.
    static double gridPhaseOf (const std::vector<float>& env, double pointsPerSecond, double beatPeriod);

    double rate = 0.0;
    int hop = 1;
    juce::int64 wanted = 0, received = 0;
    std::vector<float> envelope;
};
