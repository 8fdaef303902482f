#pragma once

#include "engine/analysis/HelperThread.h"
#include "engine/analysis/KeyAnalysis.h"
#include "engine/analysis/MagnitudeSpectra.h"

#include <memory>
#include <vector>

// The key detector in incremental form. It is given the samples of its window
// (windowStart() ... windowStart() + windowLength()) in order, in blocks of any
// size, and analyses the overlapping 4096-sample frames as they complete: the
// window is decoded once, never re-read for the overlapping frames. The first
// few seconds are kept until the tuning pass over them is done; after that only
// one frame of samples is held. Used by detectKey and by TrackAnalysis.
class KeyDetector
{
public:
    static constexpr int frameSize = 4096;
    static constexpr int chromaHop = 2048;
    static constexpr int tuningHop = 8192;
    static constexpr int maxTuningFrames = 32;

    KeyDetector (double sampleRate, juce::int64 lengthInSamples, int numChannels, double windowSeconds);

    // The window in file samples; its length is 0 when the file is too short for any key.
    juce::int64 windowStart() const noexcept    { return start; }
    juce::int64 windowLength() const noexcept   { return length; }
    juce::int64 samplesReceived() const noexcept { return received; }

    // The next numSamples of the window, one pointer per file channel
    // (numChannels as given to the constructor). Samples past the window are ignored.
    void addSamples (const float* const* channels, int numSamples);

    // The same, already mixed to mono (see mixToMono).
    void addMonoSamples (const float* mono, int numSamples);

    // The window's mono signal: the sum of the channels divided by their count.
    static void mixToMono (const float* const* channels, int numChannels, int offset, int numSamples, float* mono) noexcept;

    int numChannels() const noexcept { return channels; }

    // Lets the detector transform every other group of frames on a helper
    // thread of its own, while it goes on with the next group (off by default).
    void allowHelperThread (bool allowed) noexcept { helperAllowed = allowed; }

    // The analysis of what was given (frames past a short delivery are missing).
    KeyAnalysis finish();

    // The last step: normalises the two 12-bin chroma, scores the 24 keys and fills
    // the key fields of result (left as they are when the treble chroma is empty).
    static void chooseKey (const double* treble, const double* bass, KeyAnalysis& result);

private:
    template <typename Fill>
    void append (int numSamples, Fill&& fill);
    void runTuning (int numFramesAvailable);
    void prepareChromaTables();

    // A group of frames transformed together, with what each frame adds to the
    // chroma (per bin, 0 where it adds nothing). Two groups let a helper thread
    // work on one while the other fills.
    struct FrameGroup
    {
        MagnitudeSpectra spectra;
        std::vector<float> frames, magnitudes;
        std::vector<double> localSums, contributions;
        int count = 0;
    };

    void queueChromaFrame (const float* samples);
    void groupFull();
    void collectHelper();
    void flushChromaFrames();
    void windowFrame (const float* samples, FrameGroup& group);
    void transformGroup (FrameGroup& group);
    void computeContributions (FrameGroup& group);
    void contributionsOf (const float* mag, double* localSums, double* contributions) const noexcept;
    void addContributions (FrameGroup& group);

    double rate = 0.0;
    int channels = 1;
    juce::int64 start = 0, length = 0, received = 0;
    int tuningSpan = 0;         // samples held for the tuning pass
    bool tuned = false;
    float tuningCents = 0.0f;
    double referenceA = 440.0;

    std::vector<float> hann;
    FrameGroup groups[2];
    int collecting = 0;         // the group being filled
    int handedOver = -1;        // the group on the helper thread, or -1
    bool helperAllowed = false;
    std::vector<float> head;    // the window's first tuningSpan samples, until tuned
    std::vector<float> frame;   // after tuning: the samples from the next frame's start
    int frameFill = 0;

    // Per-bin constants of the chroma pass, fixed once the tuning is known.
    int chromaFirstBin = 1, chromaLastBin = 0;
    std::vector<int> binPitchClass;
    std::vector<double> binWeight;
    std::vector<char> binIsBass;

    double bass[12] {}, treble[12] {};
    int chromaFrames = 0;

    std::unique_ptr<HelperThread> helper;   // last: it ends before the groups go
};
