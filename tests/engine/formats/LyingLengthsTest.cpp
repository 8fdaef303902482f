#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/EngineAudioFormats.h"
#include "engine/playback/DeckPlayer.h"

#include "DamagedAudioFixtures.h"

#include <gtest/gtest.h>

#include <chrono>

namespace
{
    using F = DamagedAudioFixtures;
    using Clock = std::chrono::steady_clock;

    double secondsSince (Clock::time_point start)
    {
        return std::chrono::duration<double> (Clock::now() - start).count();
    }

    // The file's length as the engine's readers give it (the library lists
    // it, the deck counts down from it), and how long the opening took.
    juce::int64 openedLength (juce::AudioFormatManager& formats, const juce::File& file, double& seconds)
    {
        const auto start = Clock::now();
        juce::String whyNot;
        auto reader = AudioFileOpener::open (formats, file, whyNot);
        seconds = secondsSince (start);
        EXPECT_NE (reader, nullptr) << file.getFileName() << ": " << whyNot;
        return reader != nullptr ? reader->lengthInSamples : -1;
    }

    // Loads the file on a deck; the load must end, with the deck's duration.
    double deckDuration (juce::AudioFormatManager& formats, const juce::File& file)
    {
        juce::TimeSliceThread thread ("Lying Lengths Streaming");
        thread.startThread();
        DeckPlayer deck (formats, thread);
        deck.prepareToPlay (512, 48000.0);
        EXPECT_TRUE (deck.loadFile (file)) << deck.getLoadError();

        // The whole file is read by the load; past its real end there is nothing.
        juce::AudioBuffer<float> out (2, 512);
        deck.play();
        for (int i = 0; i < 10; ++i)
        {
            deck.waitForReadAhead (4 * 512 + 64, 5000);
            deck.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
        }
        return deck.durationSeconds.load();
    }

    juce::MemoryBlock flacOf20Seconds()
    {
        auto flac = F::flacTone (20 * 44100, 44100, 440.0);
        EXPECT_EQ (F::flacTotalSamples (flac), (juce::uint64) (20 * 44100));
        return flac;
    }
}

TEST (LyingLengths, AFlacWhoseHeaderClaimsTwoToThe36SamplesHasItsRealLength)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    auto flac = flacOf20Seconds();
    F::setFlacTotalSamples (flac, (juce::uint64 (1) << 36) - 1);
    const auto file = F::write ("claims-2-36.flac", flac);

    double seconds = 0.0;
    EXPECT_EQ (openedLength (formats, file, seconds), 20 * 44100);
    EXPECT_LT (seconds, 1.0);

    const auto start = Clock::now();
    EXPECT_DOUBLE_EQ (deckDuration (formats, file), 20.0);
    // A 20 s track loads in the time its decoding takes, not for ever:
    // the bound is generous for a busy machine.
    EXPECT_LT (secondsSince (start), 30.0);

    // Seeks land in the frames the file has: the tone goes on from there.
    juce::String whyNot;
    auto reader = AudioFileOpener::open (formats, file, whyNot);
    ASSERT_NE (reader, nullptr);
    for (double at : { 15.0, 2.5, 19.9, 0.0, 10.0 })
    {
        const auto from = (juce::int64) (at * 44100);
        const int n = (int) juce::jmin<juce::int64> (2048, reader->lengthInSamples - from);
        juce::AudioBuffer<float> block (2, n);
        ASSERT_TRUE (reader->read (&block, 0, n, from, true, true)) << at;
        for (int i = 0; i < n; i += 97)
            ASSERT_NEAR (block.getSample (0, i), 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * (double) (from + i) / 44100.0), 1e-3) << at;
    }
    EXPECT_LT (secondsSince (start), 30.0);
}

TEST (LyingLengths, TruncatedFlacEndsWhereItsLastWholeFrameEnds)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    // Cut in the middle: the header still says 20 s.
    auto flac = flacOf20Seconds();
    flac.setSize (flac.getSize() / 2);
    const auto file = F::write ("truncated.flac", flac);

    double seconds = 0.0;
    const auto length = openedLength (formats, file, seconds);
    EXPECT_GT (length, 8 * 44100);
    EXPECT_LT (length, 12 * 44100);
    EXPECT_EQ (length % 4096, 0) << "a whole number of the encoder's frames";
    EXPECT_LT (seconds, 1.0);

    // A header that claims less than the frames hold is kept.
    auto shorter = flacOf20Seconds();
    F::setFlacTotalSamples (shorter, 10 * 44100);
    EXPECT_EQ (openedLength (formats, F::write ("claims-less.flac", shorter), seconds), 10 * 44100);
}

TEST (LyingLengths, WavAndAiffWhoseDataChunksClaimGigabytesHaveTheLengthTheirBytesHold)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    const int frames = 2 * 44100;

    struct Case { const char* name; juce::MemoryBlock bytes; };
    std::vector<Case> cases;

    F::WavFormat pcm;
    pcm.declaredDataBytes = 0xfffffff0;
    cases.push_back ({ "4gb-declared.wav", F::wav (pcm, F::int16Tone (2, frames, 44100, 440.0, 0.5)) });

    F::WavFormat flt;
    flt.tag = 3;
    flt.bits = 32;
    flt.declaredDataBytes = 0x7ffffff8;
    cases.push_back ({ "2gb-declared-float.wav", F::wav (flt, F::floatTone (2, frames, 44100, 440.0, 0.5, 32)) });

    F::WavFormat f64 = flt;
    f64.bits = 64;
    f64.declaredDataBytes = 0xfffffff0;
    cases.push_back ({ "4gb-declared-float64.wav", F::wav (f64, F::floatTone (2, frames, 44100, 440.0, 0.5, 64)) });

    // An AIFF whose common chunk says 2^31 frames and whose sound chunk 4 GB
    // (a form of 2 GB or more the framework's reader refuses).
    {
        juce::MemoryOutputStream out;
        const auto samples = F::int16Tone (2, frames, 44100, 440.0, 0.5);
        out.write ("FORM", 4);
        out.writeIntBigEndian (0x7ffffff0);
        out.write ("AIFFCOMM", 8);
        out.writeIntBigEndian (18);
        out.writeShortBigEndian (2);
        out.writeIntBigEndian (0x7fffffff);
        out.writeShortBigEndian (16);
        const unsigned char rate44100[] = { 0x40, 0x0e, 0xac, 0x44, 0, 0, 0, 0, 0, 0 };
        out.write (rate44100, sizeof (rate44100));
        out.write ("SSND", 4);
        out.writeIntBigEndian ((int) 0xfffffff0);
        out.writeIntBigEndian (0);
        out.writeIntBigEndian (0);
        // Big-endian samples.
        const auto* le = static_cast<const unsigned char*> (samples.getData());
        for (size_t i = 0; i + 1 < samples.getSize(); i += 2)
        {
            out.writeByte ((char) le[i + 1]);
            out.writeByte ((char) le[i]);
        }
        cases.push_back ({ "huge-declared.aiff", out.getMemoryBlock() });
    }

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto file = F::write (c.name, c.bytes);
        double seconds = 0.0;
        EXPECT_EQ (openedLength (formats, file, seconds), frames);
        EXPECT_LT (seconds, 1.0);
        EXPECT_DOUBLE_EQ (deckDuration (formats, file), 2.0);
    }
}
