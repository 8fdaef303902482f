#include "engine/playback/TimeStretcher.h"

#include <rubberband/RubberBandStretcher.h>
#include <cmath>
#include <cstring>

using RubberBand::RubberBandStretcher;

namespace
{
    constexpr double minSpeed = 0.02, maxSpeed = 4.0;

    // Finer engine with the short window: as cheap as the faster engine here,
    // and far cleaner on sustained tones (measured before choosing).
    constexpr int stretchOptions = RubberBandStretcher::OptionProcessRealTime
                                 | RubberBandStretcher::OptionThreadingNever
                                 | RubberBandStretcher::OptionEngineFiner
                                 | RubberBandStretcher::OptionWindowShort;
}

TimeStretcher::TimeStretcher()
{
    inputBuffer.clear();
    retrieveBuffer.clear();
}

TimeStretcher::~TimeStretcher() = default;

double TimeStretcher::prepare (double rate)
{
    if (rate <= 0.0)
        return 0.0;

    sampleRate = rate;
    const double s = juce::jlimit (minSpeed, maxSpeed, speed.load());
    appliedRatio = 1.0 / s;
    stretch = std::make_unique<RubberBandStretcher> ((size_t) std::lround (rate), 2, stretchOptions, appliedRatio, 1.0);
    stretch->setMaxProcessSize ((size_t) maxInputFrames);

    // The engine hands its output over in bursts: a reserve of output frames
    // (about 0.9 of its start pad is needed over the whole speed range,
    // measured from 0.02 to 4) keeps every block whole.
    startPad = (int) stretch->getPreferredStartPad();
    outputReserve = startPad * 6 / 5;
    const int capacity = outputReserve + 8 * startPad + 4 * maxInputFrames;
    fifo.setSize (2, capacity, false, true, false);
    fifoFrames.assign ((size_t) capacity, 0.0);

    // What a restart at speed 1 reads ahead of what is heard (measured by a
    // dry run on a silent source; the deck does not need it, it asks for the
    // heard frame itself).
    struct Silence : juce::AudioSource
    {
        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& i) override { i.clearActiveBufferRegion(); }
    } silence;
    prepared = true;
    const double keep = speed.load();
    speed = 1.0;
    restart (startPad);
    float l[maxChunkFrames], r[maxChunkFrames];
    float* outs[2] = { l, r };
    process (&silence, 2, outs, 2, maxChunkFrames);
    latencySeconds = ((double) sourcePulled - heardFrame) / rate;
    speed = keep;
    underrunFrames = 0;
    reset();
    return latencySeconds.load();
}

void TimeStretcher::restart (int silentFrames)
{
    restartSilence = juce::jlimit (0, startPad, silentFrames);
    pullRemainder = 0.0;
    primePending = true;
    heardFrame = 0.0;
    sourcePulled = 0;
}

void TimeStretcher::reset()
{
    restart (startPad);
}

int TimeStretcher::primeFeedLimit (double s, int numSamples) const
{
    return (int) ((3 * startPad + outputReserve + juce::jmin (numSamples, maxChunkFrames)) * juce::jmax (1.0, s));
}

int TimeStretcher::framesToPull (int numSamples) const
{
    const double s = juce::jlimit (minSpeed, maxSpeed, speed.load());
    const int steady = (int) std::ceil (numSamples * s + pullRemainder) + 2;
    if (! primePending)
        return steady;
    return (startPad - restartSilence) + primeFeedLimit (s, numSamples) + steady;
}

void TimeStretcher::prime (juce::AudioSource* source, int sourceChannels, double s, int numSamples)
{
    // The engine starts again at the ratio it will run at, with the lead-in
    // before the target as its history; its start delay is dropped, so that
    // its first output frame is the target frame.
    stretch->reset();
    appliedRatio = 1.0 / s;
    stretch->setTimeRatio (appliedRatio);
    feedSilence (restartSilence);
    for (int lead = startPad - restartSilence; lead > 0;)
    {
        const int k = juce::jmin (lead, maxInputFrames);
        source->getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBuffer, 0, k));
        feed (sourceChannels, k);
        lead -= k;
    }
    discardFrames = (int) stretch->getStartDelay();
    fifoRead = fifoCount = 0;
    segmentHead = segmentCount = 0;
    sourcePulled = 0;
    heardFrame = 0.0;
    lastTag = -1.0 / appliedRatio;
    lastRatio = appliedRatio;
    pullRemainder = 0.0;
    primePending = false;

    // Then ahead until the reserve and the first block are there.
    const int wanted = outputReserve + juce::jmin (numSamples, maxChunkFrames);
    const int limit = primeFeedLimit (s, numSamples);
    const int step = juce::jlimit (64, maxInputFrames, (int) (256.0 * juce::jmax (1.0, s)));
    for (int fed = 0; fifoCount < wanted && fed < limit;)
    {
        const int k = juce::jmin (step, limit - fed);
        pull (source, sourceChannels, k);
        fed += k;
    }
}

void TimeStretcher::feedSilence (int frames)
{
    inputBuffer.clear();
    const float* in[2] = { inputBuffer.getReadPointer (0), inputBuffer.getReadPointer (1) };
    while (frames > 0)
    {
        const int n = juce::jmin (frames, maxInputFrames);
        stretch->process (in, (size_t) n, false);
        frames -= n;
    }
}

void TimeStretcher::feed (int sourceChannels, int k)
{
    const float* in[2] = { inputBuffer.getReadPointer (0),
                           inputBuffer.getReadPointer (sourceChannels >= 2 ? 1 : 0) };
    stretch->process (in, (size_t) k, false);
}

void TimeStretcher::pull (juce::AudioSource* source, int sourceChannels, int k)
{
    source->getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBuffer, 0, k));

    // The output of these k frames is k x ratio frames: note where they
    // start, merging with the previous stretch fed at the same ratio.
    const double start = (double) sourcePulled;
    const double out = k * appliedRatio;
    if (segmentCount > 0)
    {
        auto& last = segments[(size_t) ((segmentHead + segmentCount - 1) % maxSegments)];
        if (last.ratio == appliedRatio && std::abs (last.sourceStart + last.outputFrames / last.ratio - start) < 1e-6)
        {
            last.outputFrames += out;
            sourcePulled += k;
            feed (sourceChannels, k);
            retrieveAvailable();
            return;
        }
    }
    if (segmentCount == maxSegments)   // never in practice: drop the oldest
    {
        segmentHead = (segmentHead + 1) % maxSegments;
        --segmentCount;
    }
    segments[(size_t) ((segmentHead + segmentCount) % maxSegments)] = { start, appliedRatio, out, 0.0 };
    ++segmentCount;
    sourcePulled += k;
    feed (sourceChannels, k);
    retrieveAvailable();
}

double TimeStretcher::tagNextOutput()
{
    while (segmentCount > 0)
    {
        auto& seg = segments[(size_t) segmentHead];
        if (seg.taken < seg.outputFrames)
        {
            lastTag = seg.sourceStart + seg.taken / seg.ratio;
            lastRatio = seg.ratio;
            seg.taken += 1.0;
            return lastTag;
        }
        // This stretch is all out: the part of a frame beyond it belongs to the next.
        const double carry = seg.taken - seg.outputFrames;
        segmentHead = (segmentHead + 1) % maxSegments;
        --segmentCount;
        if (segmentCount > 0)
            segments[(size_t) segmentHead].taken += carry;
    }
    // The engine handed out a little more than its input accounts for yet.
    lastTag += 1.0 / lastRatio;
    return lastTag;
}

void TimeStretcher::pushToFifo (int count)
{
    const int capacity = fifo.getNumSamples();
    const int kept = juce::jmin (count, capacity - fifoCount);   // never more than the reserve allows in practice
    int write = (fifoRead + fifoCount) % capacity;
    int done = 0;
    while (done < kept)
    {
        const int run = juce::jmin (kept - done, capacity - write);
        for (int ch = 0; ch < 2; ++ch)
            fifo.copyFrom (ch, write, retrieveBuffer, ch, done, run);
        for (int i = 0; i < run; ++i)
            fifoFrames[(size_t) (write + i)] = tagNextOutput();
        write = (write + run) % capacity;
        done += run;
    }
    fifoCount += kept;
}

void TimeStretcher::retrieveAvailable()
{
    for (;;)
    {
        const int available = stretch->available();
        if (available <= 0)
            break;

        float* out[2] = { retrieveBuffer.getWritePointer (0), retrieveBuffer.getWritePointer (1) };
        const int got = (int) stretch->retrieve (out, (size_t) juce::jmin (available, retrieveBuffer.getNumSamples()));
        if (got <= 0)
            break;

        int skip = juce::jmin (discardFrames, got);
        discardFrames -= skip;
        if (skip > 0 && got > skip)
            for (int ch = 0; ch < 2; ++ch)
                std::memmove (out[ch], out[ch] + skip, sizeof (float) * (size_t) (got - skip));
        pushToFifo (got - skip);
    }
    if (fifoCount > 0)
        heardFrame = fifoFrames[(size_t) fifoRead];
}

void TimeStretcher::popFromFifo (float* const* outputs, int numOutputChannels, int offset, int count)
{
    const int capacity = fifo.getNumSamples();
    const int fromFifo = juce::jmin (count, fifoCount);
    int done = 0;
    while (done < fromFifo)
    {
        const int run = juce::jmin (fromFifo - done, capacity - fifoRead);
        const float* l = fifo.getReadPointer (0, fifoRead);
        const float* r = fifo.getReadPointer (1, fifoRead);
        if (numOutputChannels >= 2)
        {
            juce::FloatVectorOperations::copy (outputs[0] + offset + done, l, run);
            juce::FloatVectorOperations::copy (outputs[1] + offset + done, r, run);
        }
        else
        {
            float* o = outputs[0] + offset + done;
            for (int i = 0; i < run; ++i)
                o[i] = (l[i] + r[i]) * 0.5f;
        }
        fifoRead = (fifoRead + run) % capacity;
        done += run;
    }
    if (fromFifo > 0)
    {
        const int lastOut = (fifoRead + capacity - 1) % capacity;
        heardFrame = fifoFrames[(size_t) lastOut] + 1.0 / lastRatio;
    }
    fifoCount -= fromFifo;
    if (fifoCount > 0)
        heardFrame = fifoFrames[(size_t) fifoRead];

    if (fromFifo < count)
    {
        for (int ch = 0; ch < juce::jmin (2, numOutputChannels); ++ch)
            juce::FloatVectorOperations::clear (outputs[ch] + offset + fromFifo, count - fromFifo);
        underrunFrames += count - fromFifo;
    }
}

void TimeStretcher::process (juce::AudioSource* source, int sourceChannels,
                             float* const* outputs, int numOutputChannels, int numSamples)
{
    if (source == nullptr || outputs == nullptr || numSamples <= 0 || numOutputChannels <= 0 || ! prepared)
        return;

    const double s = juce::jlimit (minSpeed, maxSpeed, speed.load());
    if (primePending)
        prime (source, sourceChannels, s, numSamples);
    else if (1.0 / s != appliedRatio)
    {
        appliedRatio = 1.0 / s;
        stretch->setTimeRatio (appliedRatio);
    }

    for (int offset = 0; offset < numSamples;)
    {
        const int n = juce::jmin (maxChunkFrames, numSamples - offset);
        const double wanted = n * s + pullRemainder;
        const int k = juce::jlimit (0, maxInputFrames, (int) std::floor (wanted + 0.5));
        pullRemainder = wanted - k;

        if (k > 0)
            pull (source, sourceChannels, k);

        popFromFifo (outputs, numOutputChannels, offset, n);
        offset += n;
    }
}
