#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Reads uncompressed IEEE float samples of 32 or 64 bits, little- or
// big-endian, interleaved, from one region of a stream: 64-bit float WAV
// (which the framework's reader refuses) and AIFF-C 'fl32' and 'fl64'.
// Samples are handed out as 32-bit floats. The length is what the region
// holds, bounded by the bytes the stream really has after its start.
class FloatPcmAudioReader : public juce::AudioFormatReader
{
public:
    struct Layout
    {
        juce::int64 dataStart = 0;     // byte offset of the first frame in the stream
        juce::int64 dataLength = 0;    // bytes the header gives the samples
        unsigned int channels = 0;
        double sampleRate = 0.0;
        int bytesPerSample = 4;        // 4 or 8
        bool littleEndian = true;
    };

    // Takes the stream when it opens (isOpen); otherwise the caller keeps it.
    FloatPcmAudioReader (juce::InputStream* stream, const juce::String& formatName, const Layout& layout);

    bool isOpen() const { return opened; }

    // The reader of the region, as a format's createReaderFor hands it out:
    // null when it does not open, the stream then deleted when
    // deleteStreamIfOpeningFails.
    static juce::AudioFormatReader* open (juce::InputStream* stream, const juce::String& formatName, const Layout& layout,
                                          bool deleteStreamIfOpeningFails);

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    float sampleAt (const char* bytes) const noexcept;

    Layout layout;
    int bytesPerFrame = 0;
    bool opened = false;
    std::vector<char> block;

    JUCE_DECLARE_NON_COPYABLE (FloatPcmAudioReader)
};
