#pragma once

#include <juce_dsp/juce_dsp.h>

#include <vector>

// Magnitude spectra of 4096-sample real frames, several frames at once.
//
// The values are exactly those of juce::dsp::FFT (order 12)
// performFrequencyOnlyForwardTransform for bins 0 ... 2048: the frames are
// transformed side by side in the lanes of SSE registers (four frames) or, on
// processors with AVX, AVX registers (eight frames), each lane doing the same
// single-precision operations, in the same order, as the framework's own
// radix-4 transform. When the framework uses another FFT engine (so that the
// results could differ) the class falls back to juce::dsp::FFT frame by frame;
// which one is used is decided once, by comparing a probe frame.
class MagnitudeSpectra
{
public:
    static constexpr int order = 12;
    static constexpr int size = 1 << order;
    static constexpr int numBins = size / 2 + 1;
    static constexpr int maxFrames = 8;

    // allowWideLanes false keeps to SSE even where AVX is available.
    explicit MagnitudeSpectra (bool allowWideLanes = true);

    // How many frames one call should carry (4 or 8).
    int framesPerBatch() const noexcept { return lanes; }

    // frames: numFrames (1 ... framesPerBatch()) pointers to size samples each;
    // magnitudes: numFrames pointers to numBins floats each.
    void compute (const float* const* frames, int numFrames, float* const* magnitudes);

    // True when the side-by-side transform reproduces juce::dsp::FFT on this build.
    static bool batchedTransformIsExact();

    // The two ways compute() may take (same arguments).
    void computeBatched (const float* const* frames, int numFrames, float* const* magnitudes);
    void computeWithJuce (const float* const* frames, int numFrames, float* const* magnitudes);

private:
    int lanes = 4;
    juce::dsp::FFT fft { order };
    std::vector<float> work;          // 2 * size floats for the framework's transform
    std::vector<float> lanesIn, lanesOut;   // split complex data, maxFrames lanes per value
};
