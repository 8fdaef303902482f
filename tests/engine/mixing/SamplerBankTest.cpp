/*
 * Tests SamplerBank with constant-valued WAV files written to the temp directory. They check the
 * length a load yields after rate conversion, the cap and the 64 appended silent samples, the fade
 * at the end, bad loads, summing into the master at the bank level, the end of play, trigger and
 * clear, skipping a locked pad, and pads replaced while another thread renders. gtest builds a
 * fresh fixture, with its bank and registered formats, for each test.
 */
#include "engine/formats/EngineAudioFormats.h"
#include "engine/mixing/SamplerBank.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    juce::File tempFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    // A file holding one constant value on every channel.
    juce::File constantFile (const juce::String& name, double rate, int channels, int samples, float value)
    {
        auto file = tempFile (name);
        EXPECT_TRUE (testaudio::writeWav (file, rate, channels, samples, [value] (int, int) { return value; }));
        return file;
    }

    struct SamplerFixture : ::testing::Test
    {
        SamplerFixture() { registerEngineAudioFormats (formats); }

        juce::AudioFormatManager formats;
        SamplerBank bank;
    };

    int padLength (const SamplerBank& bank, int pad) { return bank.pads[(size_t) pad].sample.getNumSamples(); }
}

TEST_F (SamplerFixture, LengthAfterConversionCapAndSilence)
{
    struct Case { double fileRate; int channels; int fileSamples; double outputRate; int expected; };
    // Expected length is the used file samples converted to the output rate plus 64, with the used
    // part capped at 12 × outputRate file samples. At 48 kHz that cap is 576000 samples, so a 44.1
    // kHz file keeps 576000 × 48000 / 44100 = 626938 output samples. A one-second 96 kHz file is
    // under its 529200 cap and becomes 44100.
    const Case cases[] = {
        { 48000.0, 2, 48000,   48000.0, 48000 + 64 },
        { 44100.0, 2, 44100,   48000.0, 48000 + 64 },               // int(N × 48000 / 44100) + 64
        { 44100.0, 1, 22050,   48000.0, 24000 + 64 },
        { 48000.0, 2, 30 * 48000, 48000.0, 576000 + 64 },            // 12 s cap
        { 44100.0, 2, 30 * 44100, 48000.0, 626938 + 64 },            // 576000 file samples: about 13.06 s
        { 8000.0,  2, 30 * 8000,  48000.0, 30 * 48000 + 64 },        // all of a 30 s file at 8 kHz
        { 1000.0,  1, 600 * 1000, 48000.0, 72 * 48000 + 64 },        // an absurd rate: bounded at 72 s of output
        { 48000.0, 1, 1,       48000.0, 65 },
        { 96000.0, 2, 96000,   44100.0, 44100 + 64 },
    };

    // Every case reloads pad 2 from the same file name, so each load also replaces the one before.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " Hz, " + juce::String (c.fileSamples) + " samples at " + juce::String (c.outputRate));
        const auto file = constantFile ("len.wav", c.fileRate, c.channels, c.fileSamples, 0.25f);
        ASSERT_TRUE (bank.loadSample (2, file, formats, c.outputRate));
        EXPECT_EQ (padLength (bank, 2), c.expected);
        EXPECT_EQ (bank.pads[2].sample.getNumChannels(), 2);
        EXPECT_DOUBLE_EQ (bank.getPadLengthSeconds (2), c.expected / c.outputRate);
        EXPECT_EQ (bank.getPadName (2), juce::String ("len"));
    }
}

TEST_F (SamplerFixture, OneSecondAt48kReportsItsLengthWithTheSilence)
{
    ASSERT_TRUE (bank.loadSample (0, constantFile ("one.wav", 48000.0, 2, 48000, 0.1f), formats, 48000.0));
    EXPECT_DOUBLE_EQ (bank.getPadLengthSeconds (0), (48000.0 + 64.0) / 48000.0);
}

TEST_F (SamplerFixture, ContentAndSilenceSurviveConversion)
{
    // Converted content keeps its level; the 64 samples after the used part
    // are silence even when the file goes on past it. At R = 22050 the cap is
    // 12 × 22050 file samples, 6 s of this 44100 Hz file.
    ASSERT_TRUE (bank.loadSample (1, constantFile ("long.wav", 44100.0, 2, 7 * 44100, 0.5f), formats, 22050.0));
    const auto& s = bank.pads[1].sample;
    const int total = s.getNumSamples();
    // The cap is 12 × 22050 = 264600 file samples, which is 6 s at 44100 Hz, converted to 6 ×
    // 22050 = 132300 output samples, plus 64.
    ASSERT_EQ (total, 6 * 22050 + 64);
    EXPECT_NEAR (s.getSample (0, total / 2), 0.5f, 0.01f);
    EXPECT_NEAR (s.getSample (1, total / 2), 0.5f, 0.01f);
    // total - 32 lies inside the 64 appended samples, so it must be near zero even though the file
    // goes on for another second.
    EXPECT_LT (std::abs (s.getSample (0, total - 32)), 0.01f);
}

TEST_F (SamplerFixture, FadeOutRampsTheLastEightMilliseconds)
{
    // R = 48000: k = 384 samples, 64 of them over the silence.
    ASSERT_TRUE (bank.loadSample (0, constantFile ("dc.wav", 48000.0, 1, 48000, 0.5f), formats, 48000.0));
    const auto& s = bank.pads[0].sample;
    const int total = s.getNumSamples();
    ASSERT_EQ (total, 48064);
    // 8 ms at 48 kHz: 0.008 × 48000 = 384.
    constexpr int k = 384;

    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (s.getSample (ch, total - k - 1), 0.5f, 1e-4f);

        for (int j = 0; j < k; ++j)
        {
            const float content = j < 64 ? 0.0f : 0.5f;
            // Counting j back from the last sample, the expected value is content × j / k: the
            // last sample is scaled by 0, and j = 200 gives 0.5 × 200/384 ≈ 0.26.
            ASSERT_NEAR (s.getSample (ch, total - 1 - j), content * (float) j / (float) k, 1e-4f) << "j = " << j;
        }
    }

    EXPECT_EQ (s.getSample (0, total - 1), 0.0f);
}

TEST_F (SamplerFixture, FadeLongerThanTheSampleCoversItAll)
{
    // One sample: M = 65 < k, so the ramp runs over the whole buffer.
    ASSERT_TRUE (bank.loadSample (0, constantFile ("tiny.wav", 48000.0, 2, 1, 0.5f), formats, 48000.0));
    ASSERT_EQ (padLength (bank, 0), 65);
    // Index 0 is 64 samples before the end of a 65-sample buffer, so the ramp spans the buffer
    // length: 0.5 × 64/65 ≈ 0.492, not 0.5 × 64/384.
    EXPECT_NEAR (bank.pads[0].sample.getSample (0, 0), 0.5f * 64.0f / 65.0f, 1e-4f);
}

TEST_F (SamplerFixture, FailedLoadLeavesThePadAsItWas)
{
    ASSERT_TRUE (bank.loadSample (4, constantFile ("keep.wav", 48000.0, 2, 4800, 0.3f), formats, 48000.0));
    auto notAudio = tempFile ("notes.wav");
    notAudio.replaceWithText ("not audio");

    // A text file and a missing file fail to open; the next loads fail on output rate 0 and on pad
    // indexes 8 and -1, and none of them changes pad 4.
    EXPECT_FALSE (bank.loadSample (4, notAudio, formats, 48000.0));
    EXPECT_FALSE (bank.loadSample (4, tempFile ("missing.wav"), formats, 48000.0));
    EXPECT_FALSE (bank.loadSample (4, constantFile ("other.wav", 48000.0, 2, 10, 0.1f), formats, 0.0));
    EXPECT_FALSE (bank.loadSample (8, constantFile ("other.wav", 48000.0, 2, 10, 0.1f), formats, 48000.0));
    EXPECT_FALSE (bank.loadSample (-1, constantFile ("other.wav", 48000.0, 2, 10, 0.1f), formats, 48000.0));

    EXPECT_EQ (bank.getPadName (4), juce::String ("keep"));
    EXPECT_EQ (padLength (bank, 4), 4864);
    EXPECT_FALSE (bank.isPadLoaded (8));
    EXPECT_EQ (bank.getPadName (-1), juce::String());
    EXPECT_EQ (bank.getPadLengthSeconds (9), 0.0);
}

TEST_F (SamplerFixture, PadsAreSummedIntoTheMasterAtTheLevel)
{
    ASSERT_TRUE (bank.loadSample (0, constantFile ("a.wav", 48000.0, 2, 48000, 0.25f), formats, 48000.0));
    ASSERT_TRUE (bank.loadSample (3, constantFile ("b.wav", 48000.0, 2, 48000, 0.5f), formats, 48000.0));
    ASSERT_TRUE (bank.loadSample (5, constantFile ("c.wav", 48000.0, 2, 48000, 0.125f), formats, 48000.0));
    bank.level = 0.8f;
    bank.trigger (0);
    bank.trigger (3);   // pad 5 loaded but not triggered

    juce::AudioBuffer<float> master (2, 512);
    master.clear();
    for (int ch = 0; ch < 2; ++ch)
        juce::FloatVectorOperations::fill (master.getWritePointer (ch), 0.1f, 512);

    bank.process (master, 512);

    // 0.1 + 0.8 × (0.25 + 0.5) = 0.7; pad 5 adds nothing because it was never triggered.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 512; ++i)
            ASSERT_NEAR (master.getSample (ch, i), 0.1f + 0.8f * (0.25f + 0.5f), 1e-4f);

    EXPECT_EQ (bank.pads[0].playPosition.load(), 512);
    EXPECT_FALSE (bank.pads[5].playing.load());
}

TEST_F (SamplerFixture, LastPartialBlockAddsWhatIsLeftAndStops)
{
    ASSERT_TRUE (bank.loadSample (0, constantFile ("a.wav", 48000.0, 2, 4800, 0.25f), formats, 48000.0));
    const int length = padLength (bank, 0);
    bank.level = 1.0f;
    bank.trigger (0);
    // Starts the pad 100 samples before its end, so the 512-sample block can only take those 100.
    bank.pads[0].playPosition = length - 100;

    juce::AudioBuffer<float> master (2, 512);
    master.clear();
    bank.process (master, 512);

    EXPECT_FALSE (bank.pads[0].playing.load());
    EXPECT_EQ (bank.pads[0].playPosition.load(), length);
    for (int i = 100; i < 512; ++i)
        ASSERT_EQ (master.getSample (0, i), 0.0f);
    // Sample 0 is 100 from the end, past the 64 silent ones, so it holds 0.25 × 99/384 ≈ 0.064
    // from the fade.
    EXPECT_GT (std::abs (master.getSample (0, 0)), 0.0f);   // inside the fade, not yet zero
}

TEST_F (SamplerFixture, TriggerRestartsAndEmptyPadsDoNothing)
{
    ASSERT_TRUE (bank.loadSample (1, constantFile ("a.wav", 48000.0, 2, 4800, 0.25f), formats, 48000.0));
    juce::AudioBuffer<float> master (2, 256);
    bank.trigger (1);
    bank.process (master, 256);
    EXPECT_EQ (bank.pads[1].playPosition.load(), 256);
    bank.trigger (1);
    EXPECT_EQ (bank.pads[1].playPosition.load(), 0);
    EXPECT_TRUE (bank.pads[1].playing.load());

    // Pad 2 was never loaded and 42 is out of range; both triggers are ignored.
    bank.trigger (2);
    bank.trigger (42);
    EXPECT_FALSE (bank.pads[2].playing.load());

    bank.stopAll();
    EXPECT_FALSE (bank.pads[1].playing.load());

    bank.clearPad (1);
    EXPECT_FALSE (bank.isPadLoaded (1));
    EXPECT_EQ (bank.getPadName (1), juce::String());
    EXPECT_EQ (bank.pads[1].sample.getNumChannels(), 0);
    // After clearPad the sample has no channels, so triggering it starts nothing.
    bank.trigger (1);
    EXPECT_FALSE (bank.pads[1].playing.load());
}

TEST_F (SamplerFixture, LevelZeroRunsPadsSilentlyToTheirEnd)
{
    ASSERT_TRUE (bank.loadSample (0, constantFile ("a.wav", 48000.0, 2, 1000, 0.25f), formats, 48000.0));
    bank.level = 0.0f;
    bank.trigger (0);
    juce::AudioBuffer<float> master (2, 512);
    master.clear();

    // The pad is 1000 + 64 = 1064 samples long. One block leaves it playing at 512; three blocks
    // reach 1536 and stop it. Level 0 keeps every block silent while the position still advances.
    bank.process (master, 512);
    EXPECT_TRUE (bank.pads[0].playing.load());
    EXPECT_EQ (bank.pads[0].playPosition.load(), 512);
    bank.process (master, 512);
    bank.process (master, 512);

    EXPECT_FALSE (bank.pads[0].playing.load());
    EXPECT_EQ (master.getMagnitude (0, 512), 0.0f);
}

TEST_F (SamplerFixture, ABusyPadIsSkippedForTheBlock)
{
    ASSERT_TRUE (bank.loadSample (0, constantFile ("a.wav", 48000.0, 2, 4800, 0.25f), formats, 48000.0));
    bank.trigger (0);
    juce::AudioBuffer<float> master (2, 512);

    for (float level : { 1.0f, 0.0f })
    {
        bank.level = level;
        master.clear();
        {
            // While the pad's spin lock is held, process skips the pad for the block at level 1 as
            // well as level 0: its position stays 0 and nothing is added.
            const juce::SpinLock::ScopedLockType held (bank.pads[0].padLock);
            bank.process (master, 512);
        }
        EXPECT_EQ (bank.pads[0].playPosition.load(), 0) << "level " << level;
        EXPECT_EQ (master.getMagnitude (0, 512), 0.0f);
    }

    bank.level = 1.0f;
    bank.process (master, 512);
    EXPECT_EQ (bank.pads[0].playPosition.load(), 512);
}

TEST_F (SamplerFixture, PadsReplacedWhilePlayingFromAnotherThread)
{
    // The message thread loads, clears and re-triggers pads while the audio
    // thread renders them; the sanitizer build checks that no freed sample is
    // ever read. Every rendered value must be a sum of the pads' levels.
    const juce::File files[] = {
        constantFile ("s1.wav", 44100.0, 1, 6000, 0.25f),
        constantFile ("s2.wav", 48000.0, 2, 24000, 0.5f),
        constantFile ("s3.wav", 48000.0, 2, 90, 0.125f),
    };
    bank.level = 1.0f;

    std::atomic<bool> done { false };
    std::atomic<int> blocks { 0 };
    std::atomic<bool> outOfRange { false };

    std::thread audio ([&]
    {
        // Long blocks keep each read of a pad's sample open for a while.
        juce::AudioBuffer<float> master (2, 8192);

        while (! done.load())
        {
            master.clear();
            bank.process (master, 8192);

            // Each file holds at most 0.5 and the level is 1, so no sum of pads can go above
            // numPads × 0.5; the 0.01 is slack for conversion.
            if (master.getMagnitude (0, 8192) > (float) SamplerBank::numPads * 0.5f + 0.01f)
                outOfRange = true;

            ++blocks;
        }
    });

    juce::Random random (7);

    const auto end = juce::Time::getMillisecondCounter() + 1500;

    // Runs for at least 1.5 s and until the audio thread has rendered at least 1000 blocks,
    // whichever comes later.
    while (juce::Time::getMillisecondCounter() < end || blocks.load() < 1000)
    {
        const int pad = random.nextInt (SamplerBank::numPads);

        // Values 0 and 1 clear a pad or stop all pads, while 2 and 3 load a random file, so half
        // the actions are loads. Seed 7 repeats this sequence, but not its timing against the
        // audio thread.
        switch (random.nextInt (4))
        {
            case 0:  bank.clearPad (pad); break;
            case 1:  bank.stopAll(); break;
            default: bank.loadSample (pad, files[random.nextInt (3)], formats, 48000.0); break;
        }

        // Re-triggering every pad after each action keeps pads playing while they are being
        // replaced.
        for (int p = 0; p < SamplerBank::numPads; ++p)
            bank.trigger (p);
    }

    done = true;
    audio.join();
    EXPECT_FALSE (outOfRange.load());
}
