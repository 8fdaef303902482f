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
    double rate = 0.0;
    int hop = 1;
    juce::int64 wanted = 0, received = 0;
    std::vector<float> envelope;
};
