// No source can take the mix with it: a deck whose samples are not numbers,
// infinite or far beyond any real level is muted or cleaned where it enters
// the mixer, while the other deck plays on at its own level; the headphone
// bus and the master never leave full scale; loud but real signals pass as
// they are. The values are fed to the mixer directly, so these tests hold
// whatever the file readers do.
#include "engine/mixing/DjMixer.h"
#include "engine/mixing/MixerTestSetup.h"
#include "engine/mixing/MixerTestSignals.h"
#include "engine/mixing/SafetyLimiter.h"
#include "engine/mixing/SamplerBank.h"
#include "engine/mixing/SignalGuard.h"
#include "support/SamplerPads.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace mixertest;

namespace
{
    constexpr double toneB = 660.0;
    constexpr float amplitudeB = 0.5f;

    // What deck 1 plays: a stereo block filled by a rule, sample by sample.
    struct Poison
    {
        const char* name;
        std::function<float (int channel, long index)> value;
    };

    void PrintTo (const Poison& p, std::ostream* os) { *os << p.name; }

    float bitsAsFloat (uint32_t bits)
    {
        float f;
        std::memcpy (&f, &bits, sizeof (f));
        return f;
    }

    const Poison poisons[] = {
        { "plus-minus 3e38", [] (int, long i) { return (i & 1) != 0 ? 3.0e38f : -3.0e38f; } },
        { "largest float square", [] (int, long i) { return (i / 40) % 2 != 0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max(); } },
        { "sine times 1e30", [] (int, long i) { return 1.0e30f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / rate); } },
        { "all NaN", [] (int, long) { return std::numeric_limits<float>::quiet_NaN(); } },
        { "plus infinity", [] (int, long) { return std::numeric_limits<float>::infinity(); } },
        { "alternating infinities", [] (int, long i) { return (i & 1) != 0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity(); } },
        // 16-bit audio read as if it were float: pairs of 16-bit words as bit patterns.
        { "16-bit data read as float", [] (int ch, long i)
          {
              const auto word = [] (long k) { return (uint32_t) (uint16_t) (int16_t) (20000.0 * std::sin (2.0 * M_PI * 440.0 * (double) k / 44100.0)); };
              return bitsAsFloat (word (2 * i + ch) | (word (2 * i + ch + 1) << 16));
          } },
    };

    struct Run
    {
        juce::AudioBuffer<float> master, cue;
    };

    // Deck 1 plays the rule (or a sine of 440 Hz from `cleanFrom` seconds
    // on), deck 2 a sine of 660 Hz at 0.5; returns master and cue.
    Run play (DjMixer& mixer, const std::function<float (int, long)>& deck1Value, double seconds, double cleanFrom = 1.0e9)
    {
        const int total = (int) (seconds * rate);
        Run run { juce::AudioBuffer<float> (2, total), juce::AudioBuffer<float> (2, total) };
        juce::AudioBuffer<float> d1 (2, block), d2 (2, block), m (2, block), c (2, block);
        for (int start = 0; start < total; start += block)
        {
            const int n = juce::jmin (block, total - start);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < n; ++i)
                {
                    const long k = start + i;
                    d1.setSample (ch, i, (double) k / rate >= cleanFrom ? 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) k / rate)
                                                                        : deck1Value (ch, k));
                    d2.setSample (ch, i, amplitudeB * (float) std::sin (2.0 * M_PI * toneB * (double) k / rate));
                }
            mixer.process (d1, d2, m, c, n);
            for (int ch = 0; ch < 2; ++ch)
            {
                run.master.copyFrom (ch, start, m, ch, 0, n);
                run.cue.copyFrom (ch, start, c, ch, 0, n);
            }
        }
        return run;
    }

    bool allFinite (const juce::AudioBuffer<float>& b)
    {
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                if (! std::isfinite (b.getSample (ch, i)))
                    return false;
        return true;
    }

    float largest (const juce::AudioBuffer<float>& b, int from = 0)
    {
        float p = 0.0f;
        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            for (int i = from; i < b.getNumSamples(); ++i)
                p = juce::jmax (p, std::abs (b.getSample (ch, i)));
        return p;
    }

    // Level of a tone in [from, to) seconds of channel ch, in dB.
    double toneDb (const juce::AudioBuffer<float>& b, int ch, double frequency, double from, double to)
    {
        const int a = (int) (from * rate), z = juce::jmin (b.getNumSamples(), (int) (to * rate));
        return measure::levelAtFrequencyDb (b.getReadPointer (ch) + a, (size_t) (z - a), rate, frequency);
    }

    // Deck 1's chain made busy: every EQ knob off its centre, the DJ filter
    // on and the three effects of its chain on, so that every state it has
    // sees the values.
    void busyChannelOne (DjMixer& mixer)
    {
        mixer.channel1.eqLow = 0.9f;
        mixer.channel1.eqMid = 0.3f;
        mixer.channel1.eqHigh = 0.8f;
        mixer.channel1.filter = -0.4f;
        mixer.channel1.cue = true;
        mixer.channel2.cue = true;
        mixer.cueMix = 0.5f;
        for (int s = 0; s < 3; ++s)
        {
            auto& slot = mixer.fxChain1.slots[s];
            slot.type = s == 0 ? fxEcho : s == 1 ? fxReverb : fxFlanger;
            slot.mix = 0.5f;
            slot.enabled = true;
        }
    }
}

//==============================================================================
class MixGuardPoison : public ::testing::TestWithParam<Poison> {};

TEST_P (MixGuardPoison, TheOtherDeckPlaysOnAtItsLevelAndNothingLeavesFullScale)
{
    for (const bool busy : { false, true })
    {
        SCOPED_TRACE (busy ? "EQ, filter and effects on deck 1" : "deck 1 flat");
        DjMixer mixer;
        mixer.prepare (rate, block);
        if (busy)
            busyChannelOne (mixer);

        const auto run = play (mixer, GetParam().value, 2.0);

        ASSERT_TRUE (allFinite (run.master));
        ASSERT_TRUE (allFinite (run.cue));
        // Deck 2 alone would give 0.5 x 0.7071 at the centre: it is all the master holds.
        const double expected = measure::toDb (amplitudeB * 0.70710678);
        for (double t = 0.0; t < 1.9; t += 0.25)
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_NEAR (toneDb (run.master, ch, toneB, t, t + 0.25), expected, 0.5) << "at " << t << " s, channel " << ch;
        EXPECT_LT (largest (run.master), amplitudeB * 0.7072f + 0.01f) << "deck 1 adds nothing audible";
        EXPECT_LE (largest (run.cue), SafetyLimiter::ceiling);
        EXPECT_LT (mixer.channel1.peakL.load(), DjMixer::channelCeiling + 1.0f);
        EXPECT_TRUE (std::isfinite (mixer.masterPeakL.load()));
    }
}

TEST_P (MixGuardPoison, TheDeckPlaysAgainOnceItsSignalIsReal)
{
    DjMixer mixer;
    mixer.prepare (rate, block);
    busyChannelOne (mixer);
    for (auto& slot : mixer.fxChain1.slots)
        slot.enabled = false;
    mixer.channel1.filter = 0.0f;
    mixer.channel1.eqLow = mixer.channel1.eqMid = mixer.channel1.eqHigh = 0.5f;

    const auto run = play (mixer, GetParam().value, 2.0, 0.5);
    ASSERT_TRUE (allFinite (run.master));
    // From about 0.75 s on (the guard's hold after the last bad sample, then
    // its fade) deck 1's 440 Hz is back at its level, beside deck 2.
    const double expected = measure::toDb (0.5 * 0.70710678);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_NEAR (toneDb (run.master, ch, 440.0, 1.0, 2.0), expected, 0.5) << "channel " << ch;
        EXPECT_NEAR (toneDb (run.master, ch, toneB, 1.0, 2.0), expected, 0.5) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P (Values, MixGuardPoison, ::testing::ValuesIn (poisons),
                          [] (const auto& info)
                          {
                              std::string name;
                              for (const char* c = info.param.name; *c != 0; ++c)
                                  if (std::isalnum ((unsigned char) *c))
                                      name += *c;
                              return name;
                          });

//==============================================================================
TEST (MixGuard, ScatteredNonNumbersInARealTrackAreSilentSamplesAndTheTrackPlaysOn)
{
    // One NaN and one infinity a second, as in a damaged float file: the
    // track is heard throughout, at its level.
    DjMixer mixer;
    mixer.prepare (rate, block);
    mixer.crossfader = -1.0f;
    const auto run = play (mixer, [] (int, long i)
    {
        if (i % 48000 == 1000) return std::numeric_limits<float>::quiet_NaN();
        if (i % 48000 == 25000) return std::numeric_limits<float>::infinity();
        return 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * (double) i / rate);
    }, 3.0);

    ASSERT_TRUE (allFinite (run.master));
    for (double t = 0.0; t < 2.9; t += 0.1)
        EXPECT_NEAR (toneDb (run.master, 0, 440.0, t, t + 0.1), measure::toDb (0.5), 0.5) << "at " << t << " s";
}

struct LoudCase { const char* name; float amplitude; };
void PrintTo (const LoudCase& c, std::ostream* os) { *os << c.name; }

class MixGuardLoud : public ::testing::TestWithParam<LoudCase> {};

TEST_P (MixGuardLoud, ARealLoudSignalPassesTheChannelUnchanged)
{
    // A 0 dBFS master, a float file 6 dB and 24 dB over full scale: the
    // channel passes them exactly (only the output limiter may turn them down).
    DjMixer mixer;
    mixer.prepare (rate, block);
    mixer.crossfader = -1.0f;
    const float a = GetParam().amplitude;
    auto deck1 = sine (440.0, 1.0, a);
    const auto reference = deck1;
    juce::AudioBuffer<float> d2 (2, block), m (2, block), c (2, block);
    renderInBlocks (deck1, [&] (juce::AudioBuffer<float>& b, int n)
    {
        d2.clear();
        mixer.process (b, d2, m, c, n);
        for (int ch = 0; ch < 2; ++ch)
            b.copyFrom (ch, 0, m, ch, 0, n);
    });

    double maxError = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            maxError = std::max (maxError, (double) std::abs (deck1.getSample (ch, i) - reference.getSample (ch, i)));
    EXPECT_LT (maxError, 1.0e-4 * a);
    EXPECT_FALSE (mixer.guard1.isMuting());
}

INSTANTIATE_TEST_SUITE_P (Levels, MixGuardLoud, ::testing::Values (LoudCase { "FullScale", 1.0f }, LoudCase { "Plus6dB", 2.0f },
                                                                   LoudCase { "Plus24dB", 15.85f }),
                          [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
TEST (SafetyLimiter, PassesASignalWithinFullScaleUntouched)
{
    SafetyLimiter limiter;
    limiter.prepare (rate);
    auto signal = sine (440.0, 1.0, 1.0f);
    const auto reference = signal;
    renderInBlocks (signal, [&] (juce::AudioBuffer<float>& b, int n) { limiter.process (b, n); });
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < signal.getNumSamples(); ++i)
            ASSERT_EQ (signal.getSample (ch, i), reference.getSample (ch, i)) << i;
}

TEST (SafetyLimiter, AnOverloadIsTurnedDownWithinFullScaleAndTheGainComesBack)
{
    SafetyLimiter limiter;
    limiter.prepare (rate);
    // 0.5 s of a sine at +12 dB, then 1.5 s at -6 dB.
    auto signal = sine (440.0, 2.0, 0.5f);
    for (int ch = 0; ch < 2; ++ch)
        signal.applyGain (ch, 0, (int) (0.5 * rate), 8.0f);
    renderInBlocks (signal, [&] (juce::AudioBuffer<float>& b, int n) { limiter.process (b, n); });

    EXPECT_LE (largest (signal), SafetyLimiter::ceiling);
    // The overload is heard near full scale (turned down, not cut).
    EXPECT_GT (toneDb (signal, 0, 440.0, 0.1, 0.5), -4.0);
    // Half a second after it, the quiet part is back at its own level.
    EXPECT_NEAR (toneDb (signal, 0, 440.0, 1.0, 2.0), measure::toDb (0.5), 0.1);
}

TEST (SafetyLimiter, NonNumbersBecomeSilenceAndLeaveNothingBehind)
{
    SafetyLimiter limiter;
    limiter.prepare (rate);
    auto signal = sine (440.0, 1.0, 0.5f);
    for (int i = 0; i < signal.getNumSamples(); i += 700)
    {
        signal.setSample (0, i, std::numeric_limits<float>::quiet_NaN());
        signal.setSample (1, i, -std::numeric_limits<float>::infinity());
    }
    renderInBlocks (signal, [&] (juce::AudioBuffer<float>& b, int n) { limiter.process (b, n); });
    ASSERT_TRUE (allFinite (signal));
    EXPECT_LE (largest (signal), 0.5f);
    EXPECT_NEAR (toneDb (signal, 0, 440.0, 0.0, 1.0), measure::toDb (0.5), 0.3);
}

//==============================================================================
TEST (SamplerGuard, APadHoldingValuesBeyondAnyRealLevelStopsUnheard)
{
    for (const auto& poison : poisons)
    {
        SCOPED_TRACE (poison.name);
        SamplerBank bank;
        juce::AudioBuffer<float> sample (2, (int) rate);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sample.getNumSamples(); ++i)
                sample.setSample (ch, i, poison.value (ch, i));
        installPad (bank, 0, std::move (sample));
        installPad (bank, 1, sine (440.0, 1.0, 0.5f));
        bank.trigger (0);
        bank.trigger (1);

        juce::AudioBuffer<float> master (2, (int) rate);
        master.clear();
        for (int start = 0; start < master.getNumSamples(); start += block)
        {
            juce::AudioBuffer<float> piece (master.getArrayOfWritePointers(), 2, start, block);
            bank.process (piece, block);
        }

        ASSERT_TRUE (allFinite (master));
        // Only pad 1's tone, at the bank's level of 0.8.
        EXPECT_LT (largest (master), 0.5f * 0.8f + 0.01f);
        EXPECT_NEAR (toneDb (master, 0, 440.0, 0.1, 0.9), measure::toDb (0.4), 0.3);
        EXPECT_FALSE (bank.pads[0].playing.load());
    }
}

TEST (SamplerGuard, AFileBeyondAnyRealLevelIsRefusedAndOneWithNonNumbersPlaysThemAsSilence)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("mixguard pads");
    folder.createDirectory();

    const auto writeFloatWav = [&] (const juce::String& name, const std::function<float (int)>& value)
    {
        const auto file = folder.getChildFile (name);
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), 44100.0, 2, 32, {}, 0));
        EXPECT_NE (writer, nullptr);
        juce::AudioBuffer<float> audio (2, 44100);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < audio.getNumSamples(); ++i)
                audio.setSample (ch, i, value (i));
        // The writer would clip: the raw float samples go in as they are.
        writer->writeFromFloatArrays (audio.getArrayOfReadPointers(), 2, audio.getNumSamples());
        return file;
    };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    SamplerBank bank;

    const auto blast = writeFloatWav ("blast.wav", [] (int i) { return 1.0e30f * (float) std::sin (2.0 * M_PI * 440.0 * i / 44100.0); });
    EXPECT_FALSE (bank.loadSample (0, blast, formats, 48000.0));
    EXPECT_FALSE (bank.isPadLoaded (0));
    EXPECT_TRUE (bank.getLoadError().isNotEmpty());

    const auto holes = writeFloatWav ("holes.wav", [] (int i)
    {
        return i % 5000 == 7 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * (float) std::sin (2.0 * M_PI * 440.0 * i / 44100.0);
    });
    ASSERT_TRUE (bank.loadSample (1, holes, formats, 44100.0));
    const auto& sample = bank.pads[1].sample;
    ASSERT_TRUE (allFinite (sample));
    EXPECT_LE (largest (sample), 0.5f);
    folder.deleteRecursively();
}
