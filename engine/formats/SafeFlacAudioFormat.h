#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// The framework's FLAC format with a reader of our own on libFLAC. JUCE
// 7.0.5's FLAC reader trusts the stream header's channel count: when a frame
// carries fewer channels than the header says, it copies from channel
// pointers libFLAC never set (during a seek they are stack garbage) and the
// streaming thread dies at the first seek. This reader checks every frame
// against the header (channels, bits per sample, block size) and stops
// cleanly at the first that disagrees: the rest reads as silence and read()
// returns false. Writing is the framework's.
class SafeFlacAudioFormat : public juce::FlacAudioFormat
{
public:
    juce::AudioFormatReader* createReaderFor (juce::InputStream* sourceStream, bool deleteStreamIfOpeningFails) override;
    using juce::FlacAudioFormat::createWriterFor;
};
