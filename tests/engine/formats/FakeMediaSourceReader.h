/*
 * Test double for MediaSourceReader: it reports a fixed rate, channel count and 16-bit output, and
 * serves the ramp from its own read position. Seeks and block counts go into a State the test
 * owns, so the test can check which positions the code under test requested and how much it
 * decoded.
 */
#pragma once

#include "platform/MediaSourceReader.h"

#include <vector>

// A source reader that "decodes" a known ramp: sample (frame f, channel c) is
// valueAt (f, c). It hands out blocks of blockFrames and records every seek.
class FakeMediaSourceReader : public MediaSourceReader
{
public:
    struct State
    {
        std::vector<int64_t> seeks;   // positions asked for, 100-ns units
        int blocksRead = 0;
    };

    // The reader keeps a reference to the caller's State, which must outlive it.
    FakeMediaSourceReader (State& s, int rate, int channels, int64_t frames) : state (s), sampleRate (rate),
                                                                               numChannels (channels), totalFrames (frames)
    {
        // Duration in 100-ns units, rounded up: 44100 frames at 44100 give 10000000, and one frame
        // gives 227.
        duration = (frames * 10000000 + rate - 1) / rate;
    }

    // Channel 1 is offset by 3001 from channel 0; values run from -15000 to 14999, e.g. frame 0 on
    // channel 0 gives -15000.
    static int16_t valueAt (int64_t frame, int channel) { return (int16_t) ((frame * 7 + channel * 3001) % 30000 - 15000); }

    bool selectPcm16Output() override { return selectable; }
    int getSampleRate() const override { return sampleRate; }
    int getNumChannels() const override { return numChannels; }
    int getBitsPerSample() const override { return 16; }
    std::optional<int64_t> getDuration() const override { return duration; }
    uint32_t getAverageBytesPerSecond() const override { return bytesPerSecond; }

    bool setPosition (int64_t time) override
    {
        state.seeks.push_back (time);
        // Rounds up to a whole frame: 227 units at 44100 is about 1.001 frames and becomes frame
        // 2.
        position = (time * sampleRate + 9999999) / 10000000;
        return true;
    }

    ReadStatus readSample (Block& block) override
    {
        if (position >= totalFrames)
            return ReadStatus::endOfStream;

        // The last block is shorter when fewer than blockFrames frames remain.
        const int frames = (int) std::min<int64_t> (blockFrames, totalFrames - position);
        buffer.resize ((size_t) frames * (size_t) numChannels);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < numChannels; ++c)
                buffer[(size_t) (i * numChannels + c)] = valueAt (position + i, c);

        position += frames;
        ++state.blocksRead;
        // The block points into buffer, which the next readSample call overwrites.
        block = { buffer.data(), frames };
        return ReadStatus::ok;
    }

    State& state;
    int sampleRate, numChannels;
    int64_t totalFrames;
    std::optional<int64_t> duration;
    uint32_t bytesPerSecond = 0;
    // Lets a test make selectPcm16Output fail.
    bool selectable = true;
    int blockFrames = 1024;
    int64_t position = 0;
    std::vector<int16_t> buffer;
};
