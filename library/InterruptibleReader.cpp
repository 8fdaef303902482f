/*
 * Passes each read to the wrapped reader until the stop callback says stop, and from then on every
 * read fails.
 */
#include "library/InterruptibleReader.h"

// The base holds no stream of its own: all reading goes through the owned source.
InterruptibleReader::InterruptibleReader (std::unique_ptr<juce::AudioFormatReader> sourceReader, std::function<bool()> stop)
    : juce::AudioFormatReader (nullptr, sourceReader->getFormatName()),
      source (std::move (sourceReader)), shouldStop (std::move (stop))
{
    // Callers see the source's rate, length and format as this reader's own.
    sampleRate = source->sampleRate;
    bitsPerSample = source->bitsPerSample;
    lengthInSamples = source->lengthInSamples;
    numChannels = source->numChannels;
    usesFloatingPointData = source->usesFloatingPointData;
    metadataValues = source->metadataValues;
}

bool InterruptibleReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    // Once stopped, reads stay failed even if the callback later returns false; an empty callback
    // never stops reading.
    if (interrupted || (shouldStop && shouldStop()))
    {
        interrupted = true;
        return false;
    }
    return source->readSamples (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile, numSamples);
}
