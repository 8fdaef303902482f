#include "engine/mixing/SamplerBank.h"

#include "engine/formats/AudioFileOpener.h"

#include <cmath>

namespace
{
    // Stops a pad that the audio thread has played up to `position`. A trigger
    // from the message thread (position = 0, then playing = true) that lands
    // meanwhile must survive, so the stop is taken back when the position has
    // moved on since.
    void stopPadAt (SamplerPad& pad, int position)
    {
        pad.playing.store (false);

        if (pad.playPosition.load() != position)
            pad.playing.store (true);
    }
}

bool SamplerBank::readSample (juce::AudioFormatReader& reader, juce::int64 fileSamples, double outputRate,
                              juce::AudioBuffer<float>& out)
{
    const double fileRate = reader.sampleRate;

    if (fileRate <= 0.0)
        return false;

    const auto capSamples = (juce::int64) (outputRate * maxSampleSeconds);
    const auto used = juce::jmin (capSamples, fileSamples);
    const double ratio = outputRate / fileRate;
    // N × R / F rather than N × (R / F): a whole number of output samples
    // (1 s of 44100 Hz at 48000) must not come out one short. A file at a
    // lower rate than the output stretches its N samples over more output
    // samples, so the pad is capped at 12 s of the output rate as well: a
    // file declared at a very low rate must not make an hours-long pad.
    const auto converted = juce::jlimit ((juce::int64) 1, capSamples,
                                         (juce::int64) ((double) used * outputRate / fileRate));
    const int outputSamples = (int) converted + silenceSamples;

    out.setSize (2, outputSamples);
    out.clear();

    if (std::abs (ratio - 1.0) < 1e-6)
    {
        if (! reader.read (&out, 0, (int) used, 0, true, true))
            return false;
    }
    else
    {
        // Only the used part of the file feeds the resampler, so the tail
        // after it is silence.
        juce::AudioSubsectionReader usedPart (&reader, 0, used, false);
        juce::AudioFormatReaderSource source (&usedPart, false);
        juce::ResamplingAudioSource resampler (&source, false, 2);
        constexpr int blockSize = 512;

        resampler.setResamplingRatio (fileRate / outputRate);
        resampler.prepareToPlay (blockSize, outputRate);

        for (int start = 0; start < outputSamples; start += blockSize)
            resampler.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, start,
                                                                       juce::jmin (blockSize, outputSamples - start)));

        resampler.releaseResources();
    }

    if (reader.numChannels == 1)
        out.copyFrom (1, 0, out, 0, 0, outputSamples);

    return true;
}

void SamplerBank::applyFadeOut (juce::AudioBuffer<float>& buffer, double outputRate)
{
    const int total = buffer.getNumSamples();
    const int fade = juce::jmin ((int) (outputRate * fadeSeconds), total);

    if (fade <= 0)
        return;

    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
    {
        auto* data = buffer.getWritePointer (ch);

        for (int j = 0; j < fade; ++j)
            data[total - 1 - j] *= (float) j / (float) fade;
    }
}

bool SamplerBank::loadSample (int pad, const juce::File& file, juce::AudioFormatManager& formats, double outputRate)
{
    if (! isValidPad (pad) || outputRate <= 0.0)
        return false;

    // Only regular files (a folder or a FIFO named like audio would hang the
    // load), and only rates and channel counts a real file has.
    auto reader = AudioFileOpener::open (formats, file, loadError);
    if (reader == nullptr)
        return false;

    juce::AudioBuffer<float> converted;

    if (reader->lengthInSamples <= 0 || ! readSample (*reader, reader->lengthInSamples, outputRate, converted))
    {
        loadError = AudioFileOpener::unreadableMessage();
        return false;
    }

    applyFadeOut (converted, outputRate);

    auto& target = pads[(size_t) pad];
    target.playing.store (false);

    {
        juce::AudioBuffer<float> previous;   // freed after the lock is released

        {
            const juce::SpinLock::ScopedLockType lock (target.padLock);
            previous = std::move (target.sample);
            target.sample = std::move (converted);
        }
    }

    target.name = file.getFileNameWithoutExtension();
    target.playPosition.store (0);
    sampleRate = outputRate;
    return true;
}

void SamplerBank::trigger (int pad)
{
    if (! isPadLoaded (pad))
        return;

    auto& target = pads[(size_t) pad];
    target.playPosition.store (0);
    target.playing.store (true);
}

void SamplerBank::clearPad (int pad)
{
    if (! isValidPad (pad))
        return;

    auto& target = pads[(size_t) pad];
    target.playing.store (false);

    {
        juce::AudioBuffer<float> previous;

        {
            const juce::SpinLock::ScopedLockType lock (target.padLock);
            previous = std::move (target.sample);
            target.sample = juce::AudioBuffer<float>();
        }
    }

    target.name.clear();
    target.playPosition.store (0);
}

void SamplerBank::stopAll()
{
    for (auto& pad : pads)
        pad.playing.store (false);
}

bool SamplerBank::isPadLoaded (int pad) const
{
    return isValidPad (pad) && pads[(size_t) pad].sample.getNumSamples() > 0;
}

juce::String SamplerBank::getPadName (int pad) const
{
    return isValidPad (pad) ? pads[(size_t) pad].name : juce::String();
}

double SamplerBank::getPadLengthSeconds (int pad) const
{
    if (! isValidPad (pad) || sampleRate <= 0.0)
        return 0.0;

    return pads[(size_t) pad].sample.getNumSamples() / sampleRate;
}

void SamplerBank::renderPad (SamplerPad& pad, juce::AudioBuffer<float>& master, int n, float gain)
{
    const juce::SpinLock::ScopedTryLockType lock (pad.padLock);

    // A loader holds the lock: skip the pad for this block. The play flag is
    // read again under the lock, as a loader clears it before it swaps.
    if (! lock.isLocked() || ! pad.playing.load())
        return;

    const int length = pad.sample.getNumSamples();
    int position = pad.playPosition.load();
    const int remaining = length - position;

    if (remaining < 1)
    {
        stopPadAt (pad, position);
        return;
    }

    const int count = juce::jmin (remaining, n);

    if (gain > 0.0f)
    {
        const int padChannels = pad.sample.getNumChannels();

        for (int ch = 0; ch < master.getNumChannels(); ++ch)
            master.addFrom (ch, 0, pad.sample, juce::jmin (ch, padChannels - 1), position, count, gain);
    }

    // A trigger that reset the position meanwhile wins over this advance.
    const int next = position + count;

    if (pad.playPosition.compare_exchange_strong (position, next) && next >= length)
        stopPadAt (pad, next);
}

void SamplerBank::process (juce::AudioBuffer<float>& master, int n)
{
    n = juce::jmin (n, master.getNumSamples());

    if (n < 1)
        return;

    const float gain = juce::jmax (0.0f, level.load());

    for (auto& pad : pads)
        if (pad.playing.load())
            renderPad (pad, master, n, gain);
}
