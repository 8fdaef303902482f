/*
 * Tests MediaFoundationAudioReader by giving it a FakeMediaSourceReader that shares a State record
 * with the test. A set-up callback shapes what the fake delivers, and the test then checks the
 * seeks and block reads the reader made. Later tests write small MP4 atom layouts to check how a
 * missing duration is estimated from media data bytes, and how the atom walk handles odd sizes.
 */
#include "engine/formats/MediaFoundationAudioReader.h"

#include "AudioFileFixtures.h"
#include "FakeMediaSourceReader.h"

#include <gtest/gtest.h>

namespace
{
    // Holds the fake's State next to the reader that owns the fake. state is declared first, so it
    // is destroyed last and outlives the fake it was handed to.
    struct FakeReader
    {
        // setUp runs after the fake is built and before the reader takes it, so changes such as
        // selectable or duration are in place when the reader opens the source.
        FakeReader (int rate, int channels, int64_t frames, std::function<void (FakeMediaSourceReader&)> setUp = {},
                    const juce::File& file = {})
        {
            auto fake = std::make_unique<FakeMediaSourceReader> (state, rate, channels, frames);
            if (setUp)
                setUp (*fake);
            reader = std::make_unique<MediaFoundationAudioReader> (nullptr, file, std::move (fake));
        }

        FakeMediaSourceReader::State state;
        std::unique_ptr<MediaFoundationAudioReader> reader;
    };

    juce::File writeBytes (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // Writes a big-endian 32-bit size and a four-character type, then payloadBytes zeros. Size and
    // payload are set separately, so a header can claim a size the bytes do not match, such as 0.
    void appendAtom (juce::MemoryOutputStream& out, const char* type, juce::uint32 size, int payloadBytes)
    {
        out.writeIntBigEndian ((int) size);
        out.write (type, 4);
        out.writeRepeatedByte (0, (size_t) payloadBytes);
    }
}

TEST (MediaFoundationAudioReader, TakesFormatAndLengthFromTheSourceReader)
{
    FakeReader fake (44100, 2, 441000);
    auto& reader = *fake.reader;

    EXPECT_EQ (reader.sampleRate, 44100.0);
    EXPECT_EQ (reader.numChannels, 2u);
    EXPECT_EQ (reader.bitsPerSample, 16u);
    EXPECT_FALSE (reader.usesFloatingPointData);
    EXPECT_EQ (reader.lengthInSamples, 441000);
    EXPECT_EQ (reader.getFormatName(), juce::String ("Media Foundation"));
}

TEST (MediaFoundationAudioReader, FailedOpeningLeavesAnUnopenedReader)
{
    // With no source at all the reader stays unopened, which shows as a sample rate of 0.
    MediaFoundationAudioReader noSource (nullptr, {}, nullptr);
    EXPECT_EQ (noSource.sampleRate, 0.0);

    FakeReader notDecodable (44100, 2, 1000, [] (auto& f) { f.selectable = false; });
    EXPECT_EQ (notDecodable.reader->sampleRate, 0.0);

    int data[16] {};
    int* channels[] = { data };
    // An unopened reader refuses to read instead of delivering the 16 frames.
    EXPECT_FALSE (notDecodable.reader->readSamples (channels, 1, 0, 0, 16));
}

TEST (MediaFoundationAudioReader, MonoFillsEveryDestinationChannel)
{
    FakeReader fake (48000, 1, 48000);
    std::vector<int> left (300), right (300);
    int* channels[] = { left.data(), right.data() };

    ASSERT_TRUE (fake.reader->readSamples (channels, 2, 0, 1000, 300));
    for (int i = 0; i < 300; ++i)
    {
        // Each 16-bit value arrives in the top half of a 32-bit int, so the expected value is the
        // fake's value times 65536.
        EXPECT_EQ (left[(size_t) i], FakeMediaSourceReader::valueAt (1000 + i, 0) * 65536);
        EXPECT_EQ (right[(size_t) i], left[(size_t) i]);
    }
}

TEST (MediaFoundationAudioReader, ConsecutiveReadsDecodeOnAndAJumpSeeks)
{
    FakeReader fake (44100, 2, 44100);
    auto& reader = *fake.reader;
    const auto frames = [&] (juce::int64 start, int n) { return AudioFileFixtures::readFrames (reader, start, n); };

    const auto first = frames (0, 100);
    const auto second = frames (100, 100);
    // Reading frames 100 to 199 straight after 0 to 99 goes on decoding without a seek.
    EXPECT_TRUE (fake.state.seeks.empty());
    EXPECT_EQ (fake.state.blocksRead, 1); // the second read came from pending frames

    const auto back = frames (50, 100);
    ASSERT_EQ (fake.state.seeks.size(), 1u);
    // Going back to frame 50 seeks once, in 100-nanosecond units: 50 * 10000000 / 44100 truncates
    // to 11337.
    EXPECT_EQ (fake.state.seeks[0], (juce::int64) 50 * 10000000 / 44100);

    for (int i = 0; i < 100; ++i)
        for (int c = 0; c < 2; ++c)
        {
            EXPECT_EQ (first[(size_t) (i * 2 + c)], FakeMediaSourceReader::valueAt (i, c));
            EXPECT_EQ (second[(size_t) (i * 2 + c)], FakeMediaSourceReader::valueAt (100 + i, c));
            EXPECT_EQ (back[(size_t) (i * 2 + c)], FakeMediaSourceReader::valueAt (50 + i, c));
        }
}

TEST (MediaFoundationAudioReader, ReadsPastTheEndAreSilent)
{
    FakeReader fake (44100, 1, 1000);
    auto& reader = *fake.reader;
    std::vector<int> buffer (200, 12345);
    int* channels[] = { buffer.data() };

    // Runs 100 frames past the end: those are zeros.
    EXPECT_TRUE (reader.readSamples (channels, 1, 0, 900, 200));
    // The read covers frames 900 to 1099 of a 1000-frame source, so index 99 holds the last frame,
    // 999.
    EXPECT_EQ (buffer[99], FakeMediaSourceReader::valueAt (999, 0) * 65536);
    for (int i = 100; i < 200; ++i)
        EXPECT_EQ (buffer[(size_t) i], 0);

    // Wholly past the end: zeros, and nothing was delivered.
    std::fill (buffer.begin(), buffer.end(), 12345);
    EXPECT_FALSE (reader.readSamples (channels, 1, 0, 5000, 200));
    for (auto v : buffer)
        EXPECT_EQ (v, 0);
}

TEST (MediaFoundationAudioReader, DataEndingBeforeTheStatedLengthLeavesSilence)
{
    // The file states more frames than it decodes (a truncated download).
    FakeReader fake (44100, 1, 1000, [] (auto& f) { f.duration = (int64_t) 2000 * 10000000 / 44100 + 1; });
    auto& reader = *fake.reader;
    // The duration is 2000 frames in 100-nanosecond units plus one. 2000 * 10000000 / 44100
    // truncates to 453514, which converts back to only 1999.99 frames, while 453515 gives
    // 2000.001.
    ASSERT_EQ (reader.lengthInSamples, 2000);

    std::vector<int> buffer (500, 12345);
    int* channels[] = { buffer.data() };
    EXPECT_TRUE (reader.readSamples (channels, 1, 0, 800, 500));
    // Frames 800 to 999 are real data, ending at index 199. The rest is silent, even though it
    // lies inside the stated length.
    EXPECT_EQ (buffer[199], FakeMediaSourceReader::valueAt (999, 0) * 65536);
    for (int i = 200; i < 500; ++i)
        ASSERT_EQ (buffer[(size_t) i], 0) << i;

    std::fill (buffer.begin(), buffer.end(), 12345);
    // Frame 1300 is inside the stated 2000 frames but past the decoded data, so nothing is
    // delivered.
    EXPECT_FALSE (reader.readSamples (channels, 1, 0, 1300, 500));
    for (auto v : buffer)
        ASSERT_EQ (v, 0);
}

TEST (MediaFoundationAudioReader, MissingDurationIsEstimatedFromMediaData)
{
    juce::MemoryOutputStream mp4;
    appendAtom (mp4, "ftyp", 24, 16);
    appendAtom (mp4, "moov", 108, 100);
    appendAtom (mp4, "mdat", 1000000, 1000000 - 8);
    const auto file = writeBytes ("estimate.mp4", mp4.getMemoryBlock());

    FakeReader fake (44100, 2, 1000, [] (auto& f) { f.duration.reset(); f.bytesPerSecond = 16000; }, file);
    // Only the mdat payload counts: 999992 bytes at 16000 bytes per second is 62.4995 seconds,
    // which truncates to 2756227 frames at 44100 Hz.
    EXPECT_EQ (fake.reader->lengthInSamples, (juce::int64) ((1000000.0 - 8) / 16000 * 44100));

    // Without a byte rate, 20000 bytes per second; without "mdat", the whole file.
    juce::MemoryOutputStream noMediaData;
    appendAtom (noMediaData, "ftyp", 40000, 40000 - 8);
    const auto other = writeBytes ("nomdat.mp4", noMediaData.getMemoryBlock());
    FakeReader fallback (48000, 2, 1000, [] (auto& f) { f.duration.reset(); }, other);
    // The whole 40000-byte file at 20000 bytes per second is 2 seconds, which is 96000 frames at
    // 48000 Hz.
    EXPECT_EQ (fallback.reader->lengthInSamples, (juce::int64) (40000.0 / 20000 * 48000));
}

TEST (MediaFoundationAudioReader, AtomWalkStopsAtImpossibleSizes)
{
    struct Case { const char* name; std::function<void (juce::MemoryOutputStream&)> write; juce::int64 expected; };

    // A size below 8, or an atom running past the data, ends the walk and keeps what was summed
    // before it. Size 0 takes the rest of the stream as payload, and a truncated header ends the
    // walk.
    const Case cases[] = {
        { "two mdat atoms", [] (auto& s) { appendAtom (s, "mdat", 100, 92); appendAtom (s, "mdat", 50, 42); }, 92 + 42 },
        { "size 0 runs to the end", [] (auto& s) { appendAtom (s, "free", 16, 8); appendAtom (s, "mdat", 0, 100); }, 100 },
        { "64-bit size", [] (auto& s) { s.writeIntBigEndian (1); s.write ("mdat", 4); s.writeInt64BigEndian (216); s.writeRepeatedByte (0, 200); }, 208 },
        { "64-bit size past the end", [] (auto& s) { s.writeIntBigEndian (1); s.write ("mdat", 4); s.writeInt64BigEndian (-1); s.writeRepeatedByte (0, 20); }, 0 },
        { "size below 8", [] (auto& s) { appendAtom (s, "mdat", 100, 92); appendAtom (s, "junk", 4, 30); appendAtom (s, "mdat", 50, 42); }, 92 },
        { "atom past the end", [] (auto& s) { appendAtom (s, "mdat", 100, 92); appendAtom (s, "mdat", 0xffffffffu, 10); }, 92 },
        { "truncated header", [] (auto& s) { appendAtom (s, "mdat", 20, 12); s.write ("abcd", 4); }, 12 },
        { "empty", [] (auto&) {}, 0 },
    };

    for (const auto& c : cases)
    {
        juce::MemoryOutputStream out;
        c.write (out);
        // The input stream reads out's bytes without copying them, so out must live until the
        // check in this iteration is done.
        juce::MemoryInputStream in (out.getData(), out.getDataSize(), false);
        EXPECT_EQ (sumMp4MediaDataBytes (in), c.expected) << c.name;
    }
}
