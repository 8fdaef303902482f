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

    // The engine needs about 1.2 of its start pad in source frames ahead of the
    // output plus about 0.9 of it in output frames: lead and reserve cover that
    // with room over the whole speed range (measured from 0.02 to 4).
    const int pad = (int) stretch->getPreferredStartPad();
    inputLead = pad * 8 / 5;
    outputReserve = pad * 6 / 5;
    fifo.setSize (2, outputReserve + 8 * pad + 4 * maxInputFrames, false, true, false);

    latencySeconds = (inputLead + outputReserve) / rate;
    prepared = true;
    reset();
    return latencySeconds.load();
}

void TimeStretcher::reset()
{
    pullRemainder = 0.0;
    underrunFrames = 0;
    primePending = true;
}

void TimeStretcher::prime (double ratio)
{
    // The engine starts again from nothing at the ratio it will run at: the start
    // pad and the lead are fed as silence, the start delay is dropped from its
    // output and the reserve is laid down as silence, so that the first frame
    // pulled from now on is heard inputLead + outputReserve frames later.
    stretch->reset();
    appliedRatio = ratio;
    stretch->setTimeRatio (ratio);
    feedSilence ((int) stretch->getPreferredStartPad() + inputLead);
    discardFrames = (int) stretch->getStartDelay();
    fifo.clear();
    fifoRead = 0;
    fifoCount = outputReserve;
    fadeInPosition = 0;
    primePending = false;
    retrieveAvailable();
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

void TimeStretcher::fadeIn (int k)
{
    // What follows the silence laid down by a reset starts softly, so that a
    // jump never reaches the engine as a step.
    const int count = juce::jmin (k, fadeInFrames - fadeInPosition);
    for (int i = 0; i < count; ++i)
    {
        const float g = (float) (fadeInPosition + i) / (float) fadeInFrames;
        for (int ch = 0; ch < 2; ++ch)
            inputBuffer.setSample (ch, i, inputBuffer.getSample (ch, i) * g);
    }
    fadeInPosition += juce::jmax (0, count);
}

void TimeStretcher::pushToFifo (int count)
{
    const int capacity = fifo.getNumSamples();
    const int space = capacity - fifoCount;
    const int kept = juce::jmin (count, space);   // never more than the reserve allows in practice
    int write = (fifoRead + fifoCount) % capacity;
    int done = 0;
    while (done < kept)
    {
        const int run = juce::jmin (kept - done, capacity - write);
        for (int ch = 0; ch < 2; ++ch)
            fifo.copyFrom (ch, write, retrieveBuffer, ch, done, run);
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
    fifoCount -= fromFifo;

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
        prime (1.0 / s);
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
        {
            source->getNextAudioBlock (juce::AudioSourceChannelInfo (&inputBuffer, 0, k));
            fadeIn (k);
            const float* in[2] = { inputBuffer.getReadPointer (0),
                                   inputBuffer.getReadPointer (sourceChannels >= 2 ? 1 : 0) };
            stretch->process (in, (size_t) k, false);
            retrieveAvailable();
        }

        popFromFifo (outputs, numOutputChannels, offset, n);
        offset += n;
    }
}
