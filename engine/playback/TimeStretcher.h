#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <atomic>
#include <memory>

namespace RubberBand { class RubberBandStretcher; }

// Key lock for one deck: changes the tempo of what it pulls from a source
// without changing its pitch (Rubber Band's finer engine, short window, in
// real-time mode).
//
// Every call to process() pulls exactly round(n x speed) source frames (the
// fractional remainder is carried to the next call, so that the average pull
// is exactly n x speed and a key-locked deck keeps exact tempo) and writes
// exactly n frames. The delay from a source frame to the output is constant:
// the stretcher runs a fixed lead of source frames ahead and keeps a fixed
// reserve of output frames, both laid down by reset(). latencySeconds is that
// delay at speed 1 in seconds of source.
class TimeStretcher
{
public:
    TimeStretcher();
    ~TimeStretcher();

    // Configures for the rate and returns latencySeconds; does nothing and
    // returns 0 for a rate <= 0. Allocates: never call it on the audio thread.
    double prepare (double sampleRate);

    // Forgets every input and output: the next frame pulled is the next frame
    // heard, latencySeconds later. The engine is started again on the audio
    // thread at the next process(), at the speed it will then run at.
    void reset();

    // Renders numSamples frames into outputs (one or two channels), pulling
    // from source. Audio thread only; allocates nothing and takes no lock.
    // Leaves the outputs untouched when unprepared or given nothing.
    void process (juce::AudioSource* source, int sourceChannels,
                  float* const* outputs, int numOutputChannels, int numSamples);

    bool isPrepared() const noexcept { return prepared; }

    // Frames that could not be delivered in time (heard as silence); 0 unless
    // the stretcher fell behind.
    juce::int64 getUnderrunFrames() const noexcept { return underrunFrames.load(); }

    std::atomic<double> speed { 1.0 };           // source frames per output frame
    std::atomic<double> latencySeconds { 0.0 };

    static constexpr int maxInputFrames = 8192;  // one pull at most
    static constexpr int maxChunkFrames = 512;   // output frames per inner step

private:
    void prime (double ratio);
    void fadeIn (int k);
    void retrieveAvailable();
    void pushToFifo (int count);
    void popFromFifo (float* const* outputs, int numOutputChannels, int offset, int count);
    void feedSilence (int frames);

    std::unique_ptr<RubberBand::RubberBandStretcher> stretch;
    juce::AudioBuffer<float> inputBuffer { 2, maxInputFrames };
    juce::AudioBuffer<float> retrieveBuffer { 2, maxInputFrames };
    juce::AudioBuffer<float> fifo;
    int fifoRead = 0, fifoCount = 0;
    int discardFrames = 0;
    int inputLead = 0, outputReserve = 0;
    double appliedRatio = 1.0;
    double pullRemainder = 0.0;
    double sampleRate = 44100.0;
    bool prepared = false;
    bool primePending = true;
    static constexpr int fadeInFrames = 64;
    int fadeInPosition = fadeInFrames;
    std::atomic<juce::int64> underrunFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeStretcher)
};
