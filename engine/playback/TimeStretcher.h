#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace RubberBand { class RubberBandStretcher; }

// Key lock for one deck: changes the tempo of what it pulls from a source
// without changing its pitch (Rubber Band's finer engine, short window, in
// real-time mode).
//
// A (re)start primes the engine instead of letting it start from nothing: it
// is fed the audio just before the target (its preferred start pad), its start
// delay is dropped, and it is fed ahead until it holds a reserve of output.
// The first frame heard is then the target frame itself, at once.
//
// After that, every call to process() pulls exactly round(n x speed) source
// frames (the fractional remainder is carried, so that the average pull is
// exactly n x speed and a key-locked deck keeps exact tempo) and writes
// exactly n frames. Every output frame is tagged with the source frame it
// plays (counted from the target), so that the position heard is known at
// every speed, through speed changes too.
class TimeStretcher
{
public:
    TimeStretcher();
    ~TimeStretcher();

    // Configures for the rate and returns latencySeconds; does nothing and
    // returns 0 for a rate <= 0. Allocates: never call it on the audio thread.
    double prepare (double sampleRate);

    // The next process() starts again from the frame the source then gives
    // after a lead-in: silentFrames of silence, then getStartPad() minus
    // silentFrames frames pulled from the source (the audio just before the
    // target). Source frame 0 (the target) is the first frame heard.
    void restart (int silentFrames);

    // restart() with a silent lead-in: the next frame pulled is the next heard.
    void reset();

    // Renders numSamples frames into outputs (one or two channels), pulling
    // from source. Audio thread only; allocates nothing and takes no lock.
    // Leaves the outputs untouched when unprepared or given nothing.
    void process (juce::AudioSource* source, int sourceChannels,
                  float* const* outputs, int numOutputChannels, int numSamples);

    bool isPrepared() const noexcept { return prepared; }
    bool isPrimePending() const noexcept { return primePending; }

    // Source frames of lead-in a restart takes (0 before prepare()).
    int getStartPad() const noexcept { return startPad; }

    // Source frames the next process() of numSamples pulls at most.
    int framesToPull (int numSamples) const;

    // The source frame (from the target, fractional) of the next frame to be
    // output, and the source frames pulled since the target.
    double getHeardSourceFrame() const noexcept { return heardFrame; }
    juce::int64 getSourceFramesPulled() const noexcept { return sourcePulled; }

    // Frames that could not be delivered in time (heard as silence); 0 unless
    // the stretcher fell behind.
    juce::int64 getUnderrunFrames() const noexcept { return underrunFrames.load(); }

    std::atomic<double> speed { 1.0 };           // source frames per output frame
    std::atomic<double> latencySeconds { 0.0 };  // source read ahead of the heard frame at speed 1

    static constexpr int maxInputFrames = 8192;  // one pull at most
    static constexpr int maxChunkFrames = 512;   // output frames per inner step

private:
    void prime (juce::AudioSource* source, int sourceChannels, double s, int numSamples);
    int primeFeedLimit (double s, int numSamples) const;
    void pull (juce::AudioSource* source, int sourceChannels, int k);
    void feed (int sourceChannels, int k);
    void retrieveAvailable();
    void pushToFifo (int count);
    void popFromFifo (float* const* outputs, int numOutputChannels, int offset, int count);
    void feedSilence (int frames);
    double tagNextOutput();

    // Input fed since the target, in order: where it started, how many source
    // frames and at what time ratio, and how much of its output is out.
    struct Segment { double sourceStart, ratio, outputFrames, taken; };
    static constexpr int maxSegments = 512;

    std::unique_ptr<RubberBand::RubberBandStretcher> stretch;
    juce::AudioBuffer<float> inputBuffer { 2, maxInputFrames };
    juce::AudioBuffer<float> retrieveBuffer { 2, maxInputFrames };
    juce::AudioBuffer<float> fifo;
    std::vector<double> fifoFrames;   // source frame of each fifo frame
    std::array<Segment, maxSegments> segments {};
    int segmentHead = 0, segmentCount = 0;
    int fifoRead = 0, fifoCount = 0;
    int discardFrames = 0;
    int startPad = 0, outputReserve = 0;
    int restartSilence = 0;
    double appliedRatio = 1.0;
    double pullRemainder = 0.0;
    double heardFrame = 0.0;
    double lastTag = 0.0, lastRatio = 1.0;
    juce::int64 sourcePulled = 0;
    double sampleRate = 44100.0;
    bool prepared = false;
    bool primePending = true;
    std::atomic<juce::int64> underrunFrames { 0 };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TimeStretcher)
};
