// The read-ahead under a consumer that jumps about as a deck does (seeks
// near and far, backwards and forwards, rests between them): every jump
// becomes readable soon, and what is read is the file's audio at that place.
#include "engine/playback/ReadAheadSource.h"

#include <gtest/gtest.h>
#include <thread>

namespace
{
    constexpr double fileRate = 44100.0;
    constexpr int fileFrames = 30 * 44100;

    // Each frame holds its own number (exact in a float), so a frame read
    // from the wrong place shows.
    float valueOf (juce::int64 frame) { return (float) frame / (float) (1 << 21); }

    std::unique_ptr<juce::AudioFormatReader> numberedReader()
    {
        juce::MemoryBlock block;
        {
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> writer (
                wav.createWriterFor (new juce::MemoryOutputStream (block, false), fileRate, 1, 32, {}, 0));
            juce::AudioBuffer<float> chunk (1, 4096);
            for (int start = 0; start < fileFrames; start += 4096)
            {
                const int n = juce::jmin (4096, fileFrames - start);
                for (int i = 0; i < n; ++i)
                    chunk.setSample (0, i, valueOf (start + i));
                writer->writeFromAudioSampleBuffer (chunk, 0, n);
            }
        }
        // The stream keeps a copy of the file, and the reader the stream.
        juce::WavAudioFormat wav;
        return std::unique_ptr<juce::AudioFormatReader> (
            wav.createReaderFor (new juce::MemoryInputStream (block, true), true));
    }
}

namespace
{
    // A reader that can be made to stop inside a read until it is let go,
    // so that a test can move the consumer while the streaming thread reads.
    class GatedReader : public juce::AudioFormatReader
    {
    public:
        explicit GatedReader (std::unique_ptr<juce::AudioFormatReader> r)
            : juce::AudioFormatReader (nullptr, "gated"), inner (std::move (r))
        {
            sampleRate = inner->sampleRate;
            bitsPerSample = inner->bitsPerSample;
            lengthInSamples = inner->lengthInSamples;
            numChannels = inner->numChannels;
            usesFloatingPointData = inner->usesFloatingPointData;
        }

        bool readSamples (int* const* dest, int numDest, int offset, juce::int64 start, int numSamples) override
        {
            if (armed.exchange (false))
            {
                readFrom = start;
                readCount = numSamples;
                entered.signal();
                release.wait (20000);
            }
            return inner->readSamples (dest, numDest, offset, start, numSamples);
        }

        std::atomic<bool> armed { false };
        std::atomic<juce::int64> readFrom { -1 };
        std::atomic<int> readCount { 0 };
        juce::WaitableEvent entered, release;

    private:
        std::unique_ptr<juce::AudioFormatReader> inner;
    };

    bool waitUntilReady (ReadAheadSource& source, juce::int64 from, int frames, double timeoutMs)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (! source.isReady (from, frames))
        {
            if (juce::Time::getMillisecondCounterHiRes() - start > timeoutMs)
                return false;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        return true;
    }

    // Reads a block from the source's position and counts the frames that
    // are not the file's frames at that place.
    int wrongFramesInNextBlock (ReadAheadSource& source, juce::AudioBuffer<float>& out)
    {
        const auto from = source.getNextReadPosition();
        source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
        int wrong = 0;
        for (int i = 0; i < out.getNumSamples(); ++i)
            wrong += (out.getSample (0, i) != valueOf (from + i) || out.getSample (1, i) != valueOf (from + i)) ? 1 : 0;
        return wrong;
    }
}

// The ring is full up to its limit ahead of the deck; the deck plays a block,
// so the streaming thread reads one more, and while that read is under way
// the deck jumps back to a frame the read does not replace but the one
// after it would have. The jump is readable, and reads the file there.
TEST (ReadAheadSource, AJumpBackWhileTheLastReadIsUnderWayIsReadable)
{
    constexpr int capacityAhead = 131072, history = 32768, block = 4096;
    juce::TimeSliceThread thread ("read-ahead");
    thread.startThread();
    auto owned = std::make_unique<GatedReader> (numberedReader());
    auto& gate = *owned;
    ReadAheadSource source (std::move (owned), thread, capacityAhead, history);

    // Played for a while, so that what the ring holds behind the deck is
    // bounded by its size rather than by where the fill began.
    source.setNextReadPosition (200000);
    source.wake();
    juce::AudioBuffer<float> out (2, block);
    for (int b = 0; b < 16; ++b)
    {
        ASSERT_TRUE (waitUntilReady (source, source.getNextReadPosition(), block, 10000));
        ASSERT_EQ (wrongFramesInNextBlock (source, out), 0);
    }
    const auto start = source.getNextReadPosition();
    ASSERT_TRUE (waitUntilReady (source, start, capacityAhead, 10000)) << "the ring filled ahead of the deck";

    gate.armed = true;
    ASSERT_EQ (wrongFramesInNextBlock (source, out), 0);
    ASSERT_TRUE (gate.entered.wait (10000)) << "the streaming thread read on behind the block";
    EXPECT_EQ (gate.readFrom.load(), start + capacityAhead);

    // Above what this read replaces (the oldest frames of the ring), by
    // less than the next read would replace.
    const juce::int64 back = start + block - 26000;
    source.setNextReadPosition (back);
    source.wake();
    gate.release.signal();
    // The deck looks at the jump's first block once that read is in the ring.
    ASSERT_TRUE (waitUntilReady (source, gate.readFrom.load(), gate.readCount.load(), 10000)) << "the read was published";

    // Each block from there becomes readable, the read under way published
    // or not.
    int wrong = 0;
    for (int b = 0; b < 8; ++b)
    {
        ASSERT_TRUE (waitUntilReady (source, source.getNextReadPosition(), block, 5000))
            << "block " << b << " after the jump back became readable";
        wrong += wrongFramesInNextBlock (source, out);
    }
    EXPECT_EQ (wrong, 0);
    thread.stopThread (2000);
}

TEST (ReadAheadSource, EveryJumpBecomesReadableAndReadsTheFileAtItsPlace)
{
    juce::TimeSliceThread thread ("read-ahead");
    thread.startThread();
    auto reader = numberedReader();
    ASSERT_NE (reader, nullptr);
    ReadAheadSource source (std::move (reader), thread, 131072, 32768);

    juce::Random random (11);
    juce::AudioBuffer<float> out (2, 512);
    constexpr int need = 4096;
    double slowestMs = 0.0;
    int slowJumps = 0, wrongFrames = 0;
    juce::int64 firstWrong = -1;
    for (int jump = 0; jump < 400; ++jump)
    {
        const auto here = source.getNextReadPosition();
        juce::int64 target = 0;
        switch (random.nextInt (5))
        {
            case 0:  target = here - random.nextInt (40000); break;              // back within the history
            case 1:  target = here + random.nextInt (140000); break;             // ahead, inside or past the fill
            case 2:  target = here + 131072 + random.nextInt (16384) - 8192; break;   // about the fill's end
            case 3:  target = random.nextInt (fileFrames - 10000); break;        // anywhere
            default: target = here - 131072 - random.nextInt (20000); break;     // just past what is kept
        }
        target = juce::jlimit ((juce::int64) 0, (juce::int64) fileFrames - 20000, target);
        source.setNextReadPosition (target);
        source.wake();

        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (! source.isReady (target, need) && juce::Time::getMillisecondCounterHiRes() - start < 10000.0)
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        const double waited = juce::Time::getMillisecondCounterHiRes() - start;
        slowestMs = juce::jmax (slowestMs, waited);
        slowJumps += waited > 1000.0 ? 1 : 0;
        ASSERT_TRUE (source.isReady (target, need)) << "jump " << jump << " to " << target << " from " << here;

        // Play a few blocks from there, each checked frame by frame.
        const int blocks = 1 + random.nextInt (8);
        for (int b = 0; b < blocks; ++b)
        {
            const auto from = source.getNextReadPosition();
            if (! source.isReady (from, 512))
                break;
            source.getNextAudioBlock (juce::AudioSourceChannelInfo (out));
            for (int i = 0; i < 512; ++i)
                if (out.getSample (0, i) != valueOf (from + i) || out.getSample (1, i) != valueOf (from + i))
                {
                    if (firstWrong < 0)
                        firstWrong = from + i;
                    ++wrongFrames;
                }
        }
        // Now and then the deck rests long enough for the streaming thread to
        // look at it only seldom.
        if (random.nextInt (40) == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (250 + random.nextInt (150)));
    }
    EXPECT_EQ (wrongFrames, 0) << "first at frame " << firstWrong;
    // A jump is normally readable within milliseconds; a second means the
    // streaming thread missed the request.
    EXPECT_EQ (slowJumps, 0) << "slowest " << slowestMs << " ms";
    thread.stopThread (2000);
}
