#include "engine/mixing/SamplerBank.h"

#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/SafeSampleReader.h"
#include "engine/mixing/SignalGuard.h"

#include <cmath>
#include <limits>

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
    const auto outputCap = (juce::int64) (outputRate * maxOutputSeconds);
    auto used = juce::jmin (capSamples, fileSamples);
    const double ratio = outputRate / fileRate;
    // N × R / F rather than N × (R / F): a whole number of output samples
    // (1 s of 44100 Hz at 48000) must not come out one short. Only a file
    // declared at an absurdly low rate meets the bound on the output; it then
    // uses only the file samples that fill it.
    auto converted = (juce::int64) ((double) used * outputRate / fileRate);
    if (converted > outputCap)
    {
        converted = outputCap;
        used = juce::jmax ((juce::int64) 1, (juce::int64) std::ceil ((double) outputCap * fileRate / outputRate));
    }
    converted = juce::jmax ((juce::int64) 1, converted);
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

    // Samples no recording holds: the file is not what its header says.
    if (SafeSampleReader::hasImplausibleSamples (*reader))
    {
        loadError = AudioFileOpener::implausibleSamplesMessage();
        return false;
    }

    // Samples that are not numbers count as silence; a sample far beyond
    // anything a real file carries makes the file unplayable here (it would
    // only ever be heard muted, or as a blast).
    for (int ch = 0; ch < converted.getNumChannels(); ++ch)
    {
        auto* data = converted.getWritePointer (ch);
        const int length = converted.getNumSamples();
        SignalGuard::sanitise (data, length, std::numeric_limits<float>::max());
        if (! SignalGuard::withinLevel (data, length, SignalGuard::absurdLevel))
        {
            loadError = AudioFileOpener::unreadableMessage();
            return false;
        }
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
            target.sampleGeneration.fetch_add (1);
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
            target.sampleGeneration.fetch_add (1);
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

void SamplerBank::renderFadeOut (SamplerPad& pad, juce::AudioBuffer<float>& master, int n, float gain)
{
    const int left = pad.fadeOutLeft.load();
    const int length = pad.sample.getNumSamples();
    const int count = juce::jmin (n, left, length - pad.fadeOutPosition);
    if (count > 0 && gain > 0.0f)
    {
        const int padChannels = pad.sample.getNumChannels();
        for (int ch = 0; ch < master.getNumChannels(); ++ch)
        {
            const float* src = pad.sample.getReadPointer (juce::jmin (ch, padChannels - 1), pad.fadeOutPosition);
            float* out = master.getWritePointer (ch);
            for (int j = 0; j < count; ++j)
                out[j] += src[j] * gain * (float) (left - j) / (float) stopFadeSamples;
        }
    }
    pad.fadeOutPosition += juce::jmax (0, count);
    pad.fadeOutLeft = count > 0 ? left - count : 0;
}

void SamplerBank::renderPad (SamplerPad& pad, juce::AudioBuffer<float>& master, int n, float gain)
{
    const juce::SpinLock::ScopedTryLockType lock (pad.padLock);

    // A loader holds the lock: skip the pad for this block. The play flag is
    // read again under the lock, as a loader clears it before it swaps.
    if (! lock.isLocked())
        return;

    // A new sample: nothing of the old one is heard again.
    if (pad.seenGeneration != pad.sampleGeneration.load())
    {
        pad.seenGeneration = pad.sampleGeneration.load();
        pad.renderedTo = -1;
        pad.fadeOutLeft = 0;
        pad.fadeInLeft = 0;
    }

    const bool playing = pad.playing.load();
    int position = pad.playPosition.load();

    // Stopped, or sent back by a trigger, since the last block: what was
    // heard fades out from where it had got to, and a restart fades in.
    if (pad.renderedTo >= 0 && (! playing || position != pad.renderedTo))
    {
        pad.fadeOutPosition = pad.renderedTo;
        pad.fadeOutLeft = stopFadeSamples;
        pad.fadeInLeft = playing ? stopFadeSamples : 0;
        pad.renderedTo = -1;
    }
    if (pad.fadeOutLeft.load() > 0)
        renderFadeOut (pad, master, n, gain);

    if (! playing)
        return;

    const int length = pad.sample.getNumSamples();
    const int remaining = length - position;

    if (remaining < 1)
    {
        stopPadAt (pad, position);
        return;
    }

    const int count = juce::jmin (remaining, n);

    // A sample changed behind the loader's back to values far beyond any
    // real signal stops the pad at once, unheard (the loader refuses such
    // files; this holds whatever put them there).
    for (int ch = 0; ch < pad.sample.getNumChannels(); ++ch)
        if (! SignalGuard::withinLevel (pad.sample.getReadPointer (ch, position), count, SignalGuard::absurdLevel))
        {
            pad.playing.store (false);
            pad.renderedTo = -1;
            pad.fadeInLeft = 0;
            return;
        }

    if (gain > 0.0f)
    {
        const int padChannels = pad.sample.getNumChannels();
        const int fadeIn = juce::jmin (count, pad.fadeInLeft);

        for (int ch = 0; ch < master.getNumChannels(); ++ch)
        {
            const int src = juce::jmin (ch, padChannels - 1);
            if (fadeIn > 0)
            {
                const float* in = pad.sample.getReadPointer (src, position);
                float* out = master.getWritePointer (ch);
                for (int j = 0; j < fadeIn; ++j)
                    out[j] += in[j] * gain * (1.0f - (float) (pad.fadeInLeft - j) / (float) stopFadeSamples);
            }
            master.addFrom (ch, fadeIn, pad.sample, src, position + fadeIn, count - fadeIn, gain);
        }
    }
    pad.fadeInLeft -= juce::jmin (count, pad.fadeInLeft);

    // A trigger that reset the position meanwhile wins over this advance.
    const int next = position + count;
    pad.renderedTo = next;

    if (pad.playPosition.compare_exchange_strong (position, next) && next >= length)
    {
        stopPadAt (pad, next);
        pad.renderedTo = -1;   // the sample's own fade has ended it
    }
}

void SamplerBank::process (juce::AudioBuffer<float>& master, int n)
{
    n = juce::jmin (n, master.getNumSamples());

    if (n < 1)
        return;

    const float gain = juce::jmax (0.0f, level.load());

    for (auto& pad : pads)
        if (pad.playing.load() || pad.renderedTo >= 0 || pad.fadeOutLeft.load() > 0)
            renderPad (pad, master, n, gain);
}
