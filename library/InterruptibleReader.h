#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <memory>

// Reads through another reader until shouldStop says so; from then on every
// read fails, which makes an analysis in progress end at its next block.
// Used so that a worker thread stops within its stop wait while a long file
// is being analysed.
class InterruptibleReader : public juce::AudioFormatReader
{
public:
    InterruptibleReader (std::unique_ptr<juce::AudioFormatReader> source, std::function<bool()> shouldStop);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    bool wasInterrupted() const noexcept { return interrupted; }

private:
    std::unique_ptr<juce::AudioFormatReader> source;
    std::function<bool()> shouldStop;
    bool interrupted = false;
};
