#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <optional>

// A decoding source reader for compressed audio files, shaped like a
// Windows Media Foundation source reader: it opens a file, decodes the first
// audio stream to interleaved 16-bit PCM at the stream's own rate and channel
// count, reports duration and average byte rate, and seeks in 100-nanosecond
// units. openFile gives the FFmpeg implementation; tests can supply a fake.
class MediaSourceReader
{
public:
    enum class ReadStatus
    {
        ok,          // block holds the next frames (possibly none)
        endOfStream, // nothing more to decode
        failed       // the reader cannot go on
    };

    // Interleaved frames owned by the source reader, valid until its next call.
    struct Block
    {
        const int16_t* data = nullptr;
        int numFrames = 0;
    };

    virtual ~MediaSourceReader() = default;

    // Opens a file and finds its first audio stream; null when it cannot.
    static std::unique_ptr<MediaSourceReader> openFile (const juce::File& file);

    // Sets the first audio stream up to decode to 16-bit interleaved PCM.
    virtual bool selectPcm16Output() = 0;

    // The output format after selectPcm16Output (0 when unknown).
    virtual int getSampleRate() const = 0;
    virtual int getNumChannels() const = 0;
    virtual int getBitsPerSample() const = 0;

    // Duration in 100-nanosecond units, when the file states one.
    virtual std::optional<int64_t> getDuration() const = 0;

    // The stream's average compressed byte rate (0 when unknown).
    virtual uint32_t getAverageBytesPerSecond() const = 0;

    // The next block starts at this time (100-nanosecond units).
    virtual bool setPosition (int64_t hundredNanoseconds) = 0;

    // Decodes or hands out the next block of frames.
    virtual ReadStatus readSample (Block& block) = 0;
};
