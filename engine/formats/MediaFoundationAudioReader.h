#pragma once

#include "platform/MediaSourceReader.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Reads a compressed audio file (AAC in MP4/M4A or ADTS, Windows Media)
// through a MediaSourceReader as 16-bit PCM. A sampleRate of 0 marks a reader
// that failed to open.
class MediaFoundationAudioReader : public juce::AudioFormatReader
{
public:
    MediaFoundationAudioReader (juce::InputStream* input, const juce::File& file);

    // With a source reader opened elsewhere (null: opening failed).
    MediaFoundationAudioReader (juce::InputStream* input, const juce::File& file,
                                std::unique_ptr<MediaSourceReader> sourceReader,
                                const juce::String& formatName = "Media Foundation");

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

    bool isOpen() const;

private:
    void writeFrames (int* const* destChannels, int numDestChannels, int destOffset,
                      const int16_t* frames, int numFrames) const;

    std::unique_ptr<MediaSourceReader> sourceReader;
    juce::int64 currentPosition = 0;
    std::vector<int16_t> pendingFrames;
    size_t pendingOffset = 0; // samples of pendingFrames already delivered

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MediaFoundationAudioReader)
};

// Sums the payload sizes of the top-level "mdat" atoms of an MP4 stream
// (size minus 8 each); 0 when there are none or the stream has no length.
juce::int64 sumMp4MediaDataBytes (juce::InputStream& stream);

// A length for a file whose duration is unknown, from its media data size
// and the stream's average byte rate.
juce::int64 estimateMp4LengthInSamples (const juce::File& file, MediaSourceReader* sourceReader, double sampleRate);
