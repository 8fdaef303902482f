#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The framework's AIFF format, with AIFF-C float samples ('fl32'/'FL32' and
// 'fl64'/'FL64') read by FloatPcmAudioReader, and the length of every file
// bounded by the frames the bytes after the start of its sample data hold.
class CheckedAiffAudioFormat : public juce::AiffAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    using juce::AiffAudioFormat::createWriterFor;
};
