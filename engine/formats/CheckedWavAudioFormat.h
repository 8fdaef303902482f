#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The framework's WAV format, with the header believed only as far as the
// file bears it out:
// - a format chunk that contradicts itself is refused: float samples of
//   other than 32 or 64 bits (the framework would hand out 16-bit integers
//   as floats: values up to 1e38), integer samples of other than 8, 16, 24
//   or 32 bits, a block align other than channels x bytes per sample;
// - 64-bit float (format tag 3, or WAVE_FORMAT_EXTENSIBLE with the float
//   sub-format), which the framework refuses, is read (FloatPcmAudioReader);
// - the length is at most the frames the bytes after the start of the
//   sample data hold (a "data" chunk that claims 4 GB in a small file).
class CheckedWavAudioFormat : public juce::WavAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    using juce::WavAudioFormat::createWriterFor;
};
