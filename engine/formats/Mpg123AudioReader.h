#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <sys/types.h>

#include <vector>

struct mpg123_handle_struct;

// An MPEG audio stream decoded by libmpg123 to 32-bit float. The stream is read
// through the reader's own input (libmpg123 never opens a path), scanned once
// on opening so that the length is exact and every frame is indexed, and
// decoded gaplessly. A read at any position returns the same samples as one
// read of the whole file; samples past the end read as zeros.
//
// isOpen() is false when the stream holds no MPEG audio libmpg123 accepts.
// Like every reader, it is used by one thread at a time.
class Mpg123AudioReader : public juce::AudioFormatReader
{
public:
    static constexpr const char* formatName = "MP3 file";

    // Takes the stream (deleted with the reader, like every reader's input).
    explicit Mpg123AudioReader (juce::InputStream* input);
    ~Mpg123AudioReader() override;

    bool isOpen() const { return handle != nullptr; }

    bool readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                      juce::int64 startSampleInFile, int numSamples) override;

private:
    bool open();
    void close();

    static ssize_t readCallback (void* reader, void* buffer, size_t bytes);
    static off_t seekCallback (void* reader, off_t offset, int whence);

    mpg123_handle_struct* handle = nullptr;
    juce::int64 decoderPosition = -1; // the next frame mpg123_read delivers; -1: unknown, seek first
    std::vector<float> interleaved;   // a fixed block of decoded frames, sized at construction

    // libmpg123's view of the input: its position, and one block of the input held in memory.
    juce::int64 streamPosition = 0;
    std::vector<char> readBlock;
    juce::int64 blockStart = 0;
    int blockLength = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Mpg123AudioReader)
};
