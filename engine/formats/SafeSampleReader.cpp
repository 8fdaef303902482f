/*
 * Wraps another reader: it copies the source's format fields, with the length capped by the
 * caller's bound, and passes reads through. Float data is then run through makeSafe, and finite
 * out-of-range values are added to an atomic count that hasImplausibleSamples reports.
 */
#include "engine/formats/SafeSampleReader.h"

#include <cmath>
#include <cstring>

SafeSampleReader::SafeSampleReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, juce::int64 maximumLength)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()), source (std::move (sourceReader))
{
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    // Clamped to between 0 and max(0, maximumLength): a source of 1,000 samples with a bound of
    // 800 reads as 800, and a negative bound gives 0.
    lengthInSamples = juce::jlimit ((juce::int64) 0, juce::jmax ((juce::int64) 0, maximumLength), source->lengthInSamples);
    metadataValues = source->metadataValues;
}

SafeSampleReader::~SafeSampleReader() = default;

juce::AudioChannelSet SafeSampleReader::getChannelLayout()
{
    return source->getChannelLayout();
}

int SafeSampleReader::makeSafe (float* samples, int count) noexcept
{
    int implausible = 0;

    for (int i = 0; i < count; ++i)
    {
        // Judged on the bits, so that no compiler setting can let a
        // not-a-number through a comparison.
        juce::uint32 bits;
        std::memcpy (&bits, samples + i, sizeof (bits));
        // An exponent field of all ones marks infinity or not-a-number in a 32-bit IEEE float.
        const auto exponent = (bits >> 23) & 0xffu;

        if (exponent == 0xffu)
        {
            samples[i] = 0.0f; // not-a-number or infinity
        }
        else if (std::abs (samples[i]) > maximumLevel)
        {
            samples[i] = 0.0f;
            ++implausible;
        }
    }

    return implausible;
}

bool SafeSampleReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                    juce::int64 startSampleInFile, int numSamples)
{
    // Past the bounded length there is nothing: zeros, without asking the source.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    // The framework's helper zeros what lies past lengthInSamples and shrinks numSamples to the
    // rest, so a read starting at or past the end leaves 0.
    if (numSamples <= 0)
        return true;

    const bool ok = source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                         numSamples);

    // Float readers keep floats in the int buffers, hence the reinterpretation; integer data is
    // left as read.
    if (usesFloatingPointData)
    {
        juce::int64 implausible = 0;
        for (int c = 0; c < numDestChannels; ++c)
            if (destChannels[c] != nullptr)
                implausible += makeSafe (reinterpret_cast<float*> (destChannels[c] + startOffsetInDestBuffer), numSamples);

        if (implausible > 0)
            implausibleSamples.fetch_add (implausible);
    }

    return ok;
}

bool SafeSampleReader::hasImplausibleSamples (const juce::AudioFormatReader& reader)
{
    // Any other kind of reader gives false.
    const auto* safe = dynamic_cast<const SafeSampleReader*> (&reader);
    return safe != nullptr && safe->getImplausibleSampleCount() > 0;
}
