#pragma once

#include "engine/analysis/WaveformOverview.h"

#include <vector>

// The overview in incremental form: given the file's first two channels from
// sample 0 on, in consecutive blocks of any size.
class WaveformOverviewBuilder
{
public:
    WaveformOverviewBuilder (juce::int64 lengthInSamples, int numChannels);

    // How many samples from the start the overview reads (the length, bounded
    // for files that claim an absurd one).
    juce::int64 samplesWanted() const noexcept   { return wanted; }
    juce::int64 samplesReceived() const noexcept { return received; }

    // right is ignored (may be null) for a mono file.
    void addSamples (const float* left, const float* right, int numSamples) noexcept;

    WaveformOverview finish() const;

private:
    // The rectified value of each sample ((|left| + |right|) / 2, or |left| for
    // a mono file), then those values into the bins.
    void rectify (const float* left, const float* right, int numSamples, float* values) const noexcept;
    void addRectified (const float* values, int numSamples) noexcept;

    juce::int64 length = 0, wanted = 0, received = 0;
    bool stereo = false;
    int bin = 0;
    juce::int64 binEnd = 0;     // first sample position of the next bin
    std::vector<double> maximum, sum;
    std::vector<juce::int64> count;
    std::vector<float> scratch;
};
