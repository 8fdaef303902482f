/*
 * Builds WAV files whose sample values or headers are damaged (NaN, infinities, huge floats, a
 * single spike, float tags over integer data, wrong block alignment) and drives each one through
 * the same chain. AudioFileOpener either refuses the file with unreadableMessage or returns a
 * reader. Every value that reader returns must be finite and within
 * SafeSampleReader::maximumLevel. hasImplausibleSamples then decides whether DeckPlayer and
 * SamplerBank accept the file or refuse it with implausibleSamplesMessage. Each case carries the
 * stage at which it must fail and the peak expected when it plays. A second test fixes which
 * values makeSafe zeroes.
 */
#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/SafeSampleReader.h"
#include "engine/mixing/SamplerBank.h"
#include "engine/playback/DeckPlayer.h"

#include "DamagedAudioFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    using F = DamagedAudioFixtures;

    constexpr int rate = 44100;
    // Two seconds at 44100, so 88200 frames; every case is written at this length, and the main
    // test checks that lengthInSamples still equals it.
    constexpr int frames = 2 * rate;

    // Reads the whole file into one buffer sized channels by length. The buffer is cleared first
    // so samples the read leaves unfilled stay zero, and the two trues request both the reader's
    // left and right channels.
    juce::AudioBuffer<float> readAll (juce::AudioFormatReader& reader)
    {
        juce::AudioBuffer<float> buffer ((int) reader.numChannels, (int) reader.lengthInSamples);
        buffer.clear();
        EXPECT_TRUE (reader.read (&buffer, 0, (int) reader.lengthInSamples, 0, true, true));
        return buffer;
    }

    // Returns false at the first NaN, infinity or sample whose magnitude exceeds bound; a buffer
    // with no channels or samples passes.
    bool allFiniteWithin (const juce::AudioBuffer<float>& b, float bound)
    {
        for (int c = 0; c < b.getNumChannels(); ++c)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (c, i)) || std::abs (b.getSample (c, i)) > bound)
                    return false;
        return true;
    }

    // One damaged file: its name, a generator for its bytes, the stage at which it must be
    // refused, and the peak expected when it is read back.
    struct DamagedCase
    {
        const char* name;
        // A callable so that each file's bytes are built only when the loop reaches that case.
        std::function<juce::MemoryBlock()> bytes;
        // plays means open and load both succeed; refusedAtOpen means the opener returns null;
        // refusedAtLoad means a reader opens but both the deck and the pad refuse the file.
        enum { plays, refusedAtOpen, refusedAtLoad } outcome;
        // A negative value checks only the bound. Zero on a refused case requires read-back
        // silence, and a positive value on a refused case requires the tone around the damage to
        // survive.
        float expectedPeak;   // for files that play: the largest value read back
    };

    // The float tag (3) at 32 bits, the layout most cases start from and then alter.
    F::WavFormat float32() { F::WavFormat f; f.tag = 3; f.bits = 32; return f; }

    double nan() { return std::numeric_limits<double>::quiet_NaN(); }
    double inf() { return std::numeric_limits<double>::infinity(); }

    std::vector<DamagedCase> damagedCases()
    {
        // In nan-and-inf, frame 100 of every 44100 gets NaN on channel 0 and +inf on channel 1,
        // and frame 200 gets -inf on both; the 0.5 tone must still read back. The ±3e38 and 1e30
        // files must read as silence. hot-float at amplitude 10 plays at 10, so the bound must
        // admit 10, while amplitudes of 100 and 1000 are refused and checked only against the
        // bound.
        return {
            { "nan-and-inf.wav",
              [] { return F::wav (float32(), F::floatTone (2, frames, rate, 440.0, 0.5, 32, [] (int c, int i, double v)
                                  { return i % rate == 100 ? (c == 0 ? nan() : inf()) : i % rate == 200 ? -inf() : v; })); },
              DamagedCase::plays, 0.5f },
            { "plus-minus-3e38.wav",
              [] { return F::wav (float32(), F::floatTone (2, frames, rate, 440.0, 1.0, 32, [] (int, int i, double)
                                  { return i % 2 == 0 ? 3e38 : -3e38; })); },
              DamagedCase::refusedAtLoad, 0.0f },
            { "sine-times-1e30.wav",
              [] { return F::wav (float32(), F::floatTone (2, frames, rate, 440.0, 1e30, 32)); },
              DamagedCase::refusedAtLoad, 0.0f },
            { "one-spike-of-1e6.wav",
              [] { return F::wav (float32(), F::floatTone (2, frames, rate, 440.0, 0.5, 32, [] (int, int i, double v)
                                  { return i == 1000 ? 1e6 : v; })); },
              DamagedCase::refusedAtLoad, 0.5f },
            { "hot-float-plus-20-db.wav",
              [] { return F::wav (float32(), F::floatTone (2, frames, rate, 440.0, 10.0, 32)); },
              DamagedCase::plays, 10.0f },
            // Beyond what the readers let through but under where the mix
            // mutes a deck: refused with the reason, never a deck that
            // plays silent and clicks at every start and stop.
            { "sine-at-plus-40-db.wav",
              [] { return F::wav (float32(), F::floatTone (2, frames, rate, 440.0, 100.0, 32)); },
              DamagedCase::refusedAtLoad, -1.0f },
            { "sine-at-plus-60-db.wav",
              [] { return F::wav (float32(), F::floatTone (2, frames, rate, 440.0, 1000.0, 32)); },
              DamagedCase::refusedAtLoad, -1.0f },
            { "float64-beyond-float-range.wav",
              [] { auto f = float32(); f.bits = 64;
                   // Every 1000th frame holds 1e300, which no float can represent; the file must
                   // be refused at load while the 0.5 tone around those frames reads back.
                   return F::wav (f, F::floatTone (2, frames, rate, 440.0, 0.5, 64, [] (int, int i, double v)
                                  { return i % 1000 == 0 ? 1e300 : v; })); },
              DamagedCase::refusedAtLoad, 0.5f },
            { "float-tag-over-16-bit.wav",
              [] { auto f = float32(); f.bits = 16; return F::wav (f, F::int16Tone (2, frames, rate, 440.0, 0.5)); },
              DamagedCase::refusedAtOpen, 0.0f },
            { "float-tag-over-24-bit.wav",
              [] { auto f = float32(); f.bits = 24; return F::wav (f, F::int16Tone (3, frames, rate, 440.0, 0.5)); },
              DamagedCase::refusedAtOpen, 0.0f },
            { "extensible-float-over-16-bit.wav",
              [] { F::WavFormat f; f.tag = 0xfffe; f.subFormat = 3; f.bits = 16;
                   // The extensible tag with a float sub-format over 16-bit integer data; the
                   // header contradicts the data, so the opener must refuse it.
                   return F::wav (f, F::int16Tone (2, frames, rate, 440.0, 0.5)); },
              DamagedCase::refusedAtOpen, 0.0f },
            { "block-align-too-small.wav",
              [] { F::WavFormat f; f.blockAlign = 2; return F::wav (f, F::int16Tone (2, frames, rate, 440.0, 0.5)); },
              DamagedCase::refusedAtOpen, 0.0f },
            { "block-align-too-large.wav",
              [] { auto f = float32(); f.blockAlign = 12; return F::wav (f, F::floatTone (2, frames, rate, 440.0, 0.5, 32)); },
              DamagedCase::refusedAtOpen, 0.0f },
            { "12-bit-pcm.wav",
              [] { F::WavFormat f; f.bits = 12; f.blockAlign = 4; return F::wav (f, F::int16Tone (2, frames, rate, 440.0, 0.5)); },
              DamagedCase::refusedAtOpen, 0.0f },
            { "extensible-float-32.wav",
              [] { F::WavFormat f; f.tag = 0xfffe; f.subFormat = 3; f.bits = 32;
                   // The same extensible float layout at a consistent 32 bits plays, so refusal
                   // follows from the bit depth rather than from the extensible tag.
                   return F::wav (f, F::floatTone (2, frames, rate, 440.0, 0.5, 32)); },
              DamagedCase::plays, 0.5f },
            { "plain-16-bit.wav",
              [] { return F::wav ({}, F::int16Tone (2, frames, rate, 440.0, 0.5)); },
              DamagedCase::plays, 0.5f },
        };
    }
}

TEST (DamagedSampleValues, EveryReadGivesFiniteSamplesWithinTheBoundAndDamagedFilesAreRefusedWithAReason)
{
    juce::AudioFormatManager formats;
    // The engine's own format set, the same one the deck and the pad open files through.
    registerEngineAudioFormats (formats);

    for (const auto& c : damagedCases())
    {
        // All cases share one test, so each failure is tagged with the case's file name.
        SCOPED_TRACE (c.name);
        const auto file = F::write (c.name, c.bytes());

        juce::String whyNot;
        // On refusal this returns null and writes the reason into whyNot.
        auto reader = AudioFileOpener::open (formats, file, whyNot);

        if (c.outcome == DamagedCase::refusedAtOpen)
        {
            EXPECT_EQ (reader, nullptr);
            // Every header-level refusal gives the same generic message; there is no reader, so
            // the later stages are skipped.
            EXPECT_EQ (whyNot, AudioFileOpener::unreadableMessage());
            continue;
        }

        // ASSERT ends the whole test at the first case that unexpectedly fails to open and prints
        // its reason.
        ASSERT_NE (reader, nullptr) << whyNot;
        EXPECT_EQ (reader->lengthInSamples, frames);
        const auto samples = readAll (*reader);
        // The bound must hold for every case that opens, including those refused later at load.
        EXPECT_TRUE (allFiniteWithin (samples, SafeSampleReader::maximumLevel));

        const bool refused = c.outcome == DamagedCase::refusedAtLoad;
        // The implausibility check must agree exactly with the expected outcome, because the deck
        // and the pad refuse on it.
        EXPECT_EQ (SafeSampleReader::hasImplausibleSamples (*reader), refused);
        // A 1 % tolerance applies to playing cases and to refused cases with a positive peak. For
        // example, the 1e6 spike is removed and the tone reads at 0.5.
        if (c.expectedPeak < 0.0f)
        {
            // Only bounded: what lies under the bound is read as it is.
        }
        else if (! refused || c.expectedPeak > 0.0f)
            EXPECT_NEAR (samples.getMagnitude (0, samples.getNumSamples()), c.expectedPeak, c.expectedPeak * 0.01f);
        else
            EXPECT_EQ (samples.getMagnitude (0, samples.getNumSamples()), 0.0f);

        // A deck takes the file, or refuses it with the reason; what it
        // plays and draws is finite.
        {
            // Declared before the deck so the deck is destroyed first, while its streaming thread
            // still runs.
            juce::TimeSliceThread thread ("Damaged Values Streaming");
            thread.startThread();
            DeckPlayer deck (formats, thread);
            // Prepared at 48 kHz while every file is at 44.1 kHz.
            deck.prepareToPlay (512, 48000.0);
            // loadFile must return true exactly when the file is not refused.
            EXPECT_EQ (deck.loadFile (file), ! refused);
            if (refused)
            {
                EXPECT_EQ (deck.getLoadError(), AudioFileOpener::implausibleSamplesMessage());
                EXPECT_FALSE (deck.loaded.load());
            }
            else
            {
                // The waveform curves must stay finite and within 0..1 even for the file at
                // amplitude 10.
                for (const auto* curve : { &deck.waveformPeak, &deck.waveformBody, &deck.waveformTransient })
                    for (float v : *curve)
                        ASSERT_TRUE (std::isfinite (v) && v >= 0.0f && v <= 1.0f);

                // 200 blocks of 512 are 102400 samples, longer than the 96000 that two seconds
                // make at 48 kHz, so playback runs past the file's end.
                deck.play();
                juce::AudioBuffer<float> out (2, 512);
                float loudest = 0.0f;
                for (int block = 0; block < 200; ++block)
                {
                    // Waits for 4 * 512 + 64 = 2112 frames of read-ahead, with a timeout of 5000,
                    // so a late streaming thread does not read as silence.
                    deck.waitForReadAhead (4 * 512 + 64, 5000);
                    deck.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, 512));
                    ASSERT_TRUE (allFiniteWithin (out, SafeSampleReader::maximumLevel));
                    loudest = juce::jmax (loudest, out.getMagnitude (0, 512));
                }
                // The deck's peak is allowed 10 %, looser than the 1 % for the raw read.
                EXPECT_NEAR (loudest, c.expectedPeak, c.expectedPeak * 0.1f);
            }
        }

        // A pad takes the file, or refuses it with the reason.
        SamplerBank bank;
        // A failed pad load must leave pad 0 empty with the same reason the deck gives.
        EXPECT_EQ (bank.loadSample (0, file, formats, 48000.0), ! refused);
        if (refused)
        {
            EXPECT_EQ (bank.getLoadError(), AudioFileOpener::implausibleSamplesMessage());
            EXPECT_FALSE (bank.isPadLoaded (0));
            continue;
        }

        // What the pad plays is finite and at the file's level.
        bank.level = 1.0f;
        bank.trigger (0);
        juce::AudioBuffer<float> master (2, 512);
        float loudest = 0.0f;
        bool finite = true;
        // Finiteness is tracked across all 200 blocks and asserted once at the end.
        for (int block = 0; block < 200; ++block)
        {
            master.clear();
            bank.process (master, 512);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < 512; ++i)
                    finite = finite && std::isfinite (master.getSample (ch, i));
            loudest = juce::jmax (loudest, master.getMagnitude (0, 512));
        }
        EXPECT_TRUE (finite);
        EXPECT_NEAR (loudest, c.expectedPeak, c.expectedPeak * 0.05f);
    }
}

// Five values are zeroed here: NaN, both infinities, 29 and -3e38. The call's result must be 2. 28
// survives while 29 does not, so the cut lies between them, and the smallest denormal is kept.
TEST (DamagedSampleValues, MakeSafeZeroesWhatNoRecordingHolds)
{
    float values[] = { 0.25f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                       -std::numeric_limits<float>::infinity(), 28.0f, 29.0f, -3e38f, std::numeric_limits<float>::denorm_min() };
    EXPECT_EQ (SafeSampleReader::makeSafe (values, (int) std::size (values)), 2);

    const float expected[] = { 0.25f, -1.0f, 0.0f, 0.0f, 0.0f, 28.0f, 0.0f, 0.0f, std::numeric_limits<float>::denorm_min() };
    for (size_t i = 0; i < std::size (values); ++i)
        EXPECT_EQ (values[i], expected[i]) << i;
}
