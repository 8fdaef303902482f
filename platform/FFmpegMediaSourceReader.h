#pragma once

#include "platform/MediaSourceReader.h"

#include <vector>

// MediaSourceReader on FFmpeg (libavformat, libavcodec, libswresample).
//
// Only MP4/M4A, ADTS AAC, ASF and Ogg (Vorbis only) containers are opened,
// only from local files. One single-threaded codec context per reader. Decoded frames are
// kept in a small cache so that a read that steps back a little (key
// detection hops back every 2048 frames) is served without touching the
// decoder. A jump outside the cache seeks the demuxer ahead of the target,
// decodes a few codec frames of pre-roll and places frames by their
// timestamps, so every read at a position gives exactly the frames a read
// from the start gives there.
class FFmpegMediaSourceReader : public MediaSourceReader
{
public:
    static std::unique_ptr<FFmpegMediaSourceReader> open (const juce::File& file);
    ~FFmpegMediaSourceReader() override;

    bool selectPcm16Output() override;
    int getSampleRate() const override { return sampleRate; }
    int getNumChannels() const override { return numChannels; }
    int getBitsPerSample() const override { return selected ? 16 : 0; }
    std::optional<int64_t> getDuration() const override { return duration; }
    uint32_t getAverageBytesPerSecond() const override { return averageBytesPerSecond; }
    bool setPosition (int64_t hundredNanoseconds) override;
    ReadStatus readSample (Block& block) override;

    // How often the decoder had to be repositioned (cache misses).
    int getDecoderSeekCount() const { return decoderSeeks; }

private:
    struct Decoder;
    enum class DecodeStatus { decoded, endOfStream, failed };

    explicit FFmpegMediaSourceReader (const juce::File& file);

    bool openDecoder();
    DecodeStatus decodeIntoCache();
    bool decodeForwardTo (int64_t target);
    bool seekDecoder (int64_t target);
    bool restartAt (int64_t target);
    int64_t frameIndexFromTimestamp (int64_t timestamp) const;
    int64_t cacheFrames() const;
    int64_t cacheEnd() const { return cacheStart + cacheFrames(); }
    void appendToCache (const int16_t* data, int64_t frameIndex, int numFrames);
    void clearCache (int64_t nextFrameIndex);

    juce::File file;
    std::unique_ptr<Decoder> decoder;

    bool selected = false;
    int sampleRate = 0;
    int numChannels = 0;
    std::optional<int64_t> duration;
    uint32_t averageBytesPerSecond = 0;

    bool canSeekByTime = false;  // timestamps place frames after a demuxer seek
    int64_t firstTimestamp = 0;  // timestamp of frame 0
    int frameGrid = 0;           // codec frame size, for time bases coarser than one frame
    int64_t minimumPreroll = 2048;

    std::vector<int16_t> cache;  // interleaved frames [cacheStart, cacheEnd())
    int64_t cacheStart = 0;
    int64_t validFrom = 0;       // frames decoded before this index after a seek are pre-roll
    int64_t readPosition = 0;
    int64_t knownEnd = -1;       // number of frames, once decoding reached the end
    int decoderSeeks = 0;

    JUCE_DECLARE_NON_COPYABLE (FFmpegMediaSourceReader)
};
