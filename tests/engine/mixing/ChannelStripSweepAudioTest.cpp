// Moving the DJ filter and the EQ knobs on a pure tone: engaging either side
// of the filter, sweeping it, releasing it, crossing from one side to the
// other and killing a band must never step further between two samples than
// the tone itself does, and a sweep must not add zipper noise above the tone.
#include "engine/mixing/ChannelStrip.h"
#include "engine/mixing/MixerTestSignals.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>

using namespace mixertest;

namespace
{
    constexpr double toneHz = 440.0;
    constexpr float toneLevel = 0.5f;

    struct Knobs { float filter = 0.0f, low = 0.5f, mid = 0.5f, high = 0.5f; };

    // Plays the tone through a strip for the given seconds, setting the knobs
    // from path (seconds) before every block, as a view or a controller would.
    juce::AudioBuffer<float> play (double seconds, const std::function<Knobs (double)>& path)
    {
        ChannelStrip strip;
        strip.prepare (rate);
        auto signal = sine (toneHz, seconds, toneLevel);
        juce::AudioBuffer<float> cue (2, block);
        juce::AudioBuffer<float> work (2, block);
        for (int start = 0; start < signal.getNumSamples(); start += block)
        {
            const int n = juce::jmin (block, signal.getNumSamples() - start);
            const auto k = path (start / rate);
            strip.filter = k.filter;
            strip.eqLow = k.low;
            strip.eqMid = k.mid;
            strip.eqHigh = k.high;
            for (int ch = 0; ch < 2; ++ch)
                work.copyFrom (ch, 0, signal, ch, start, n);
            strip.process (work, cue, n, rate);
            for (int ch = 0; ch < 2; ++ch)
                signal.copyFrom (ch, start, work, ch, 0, n);
        }
        return signal;
    }

    // Level above 5 kHz (two fourth-order high-pass stages: the tone itself
    // is far below what is measured), in dB against the tone.
    double levelAboveToneDb (const juce::AudioBuffer<float>& out, double from, double to)
    {
        const int a = (int) (from * rate), b = (int) (to * rate);
        std::vector<float> x (out.getReadPointer (0) + a, out.getReadPointer (0) + b);
        for (int stage = 0; stage < 4; ++stage)
        {
            juce::dsp::IIR::Filter<float> hp (juce::dsp::IIR::Coefficients<float>::makeHighPass (rate, 5000.0, 0.7071f));
            for (auto& v : x)
                v = hp.processSample (v);
        }
        const size_t settle = (size_t) (0.01 * rate);
        return measure::toDb (measure::rms (x.data() + settle, x.size() - settle) / (toneLevel / std::sqrt (2.0)));
    }

    double ramp (double t, double t0, double t1, double v0, double v1)
    {
        if (t <= t0) return v0;
        if (t >= t1) return v1;
        return v0 + (v1 - v0) * (t - t0) / (t1 - t0);
    }

    // What steady play of the tone steps between two samples.
    const double steadyStep = toneLevel * 2.0 * std::sin (juce::MathConstants<double>::pi * toneHz / rate);
}

struct MoveCase
{
    const char* name;
    double seconds;
    std::function<Knobs (double)> path;
};

class ChannelStripMoves : public ::testing::TestWithParam<MoveCase> {};

TEST_P (ChannelStripMoves, NeverStepFurtherThanSteadyPlay)
{
    const auto& c = GetParam();
    const auto out = play (c.seconds, c.path);
    for (int ch = 0; ch < 2; ++ch)
    {
        const double step = measure::maxStep (out.getReadPointer (ch), (size_t) out.getNumSamples());
        // Room for the filter's own resonance (Q 0.85): a cut-off gliding past
        // the tone swells it smoothly by up to a fifth. A click steps ten
        // times as far as steady play.
        EXPECT_LT (step, steadyStep * 1.25) << c.name << ": largest step " << step << " against " << steadyStep
                                            << " in steady play (channel " << ch << ")";
    }
}

INSTANTIATE_TEST_SUITE_P (Knobs, ChannelStripMoves, ::testing::Values (
    MoveCase { "LowPassEngageSweepRelease", 2.0, [] (double t)
    {
        Knobs k;
        k.filter = t < 0.2 ? 0.0f : t < 1.6 ? (float) ramp (t, 0.4, 1.4, -0.05, -1.0) : 0.0f;
        return k;
    } },
    MoveCase { "HighPassEngageSweepRelease", 2.0, [] (double t)
    {
        Knobs k;
        k.filter = t < 0.2 ? 0.0f : t < 1.6 ? (float) ramp (t, 0.4, 1.4, 0.05, 1.0) : 0.0f;
        return k;
    } },
    MoveCase { "EngageAndReleaseAgainAndAgain", 2.0, [] (double t)
    {
        // Past the dead zone and back, at several depths, one block each way.
        Knobs k;
        const int phase = (int) (t / 0.1);
        const float depths[] = { -0.04f, -0.3f, -0.7f, 0.04f, 0.3f, 0.7f, -1.0f, 1.0f, -0.1f, 0.1f };
        k.filter = phase % 2 == 1 ? depths[(phase / 2) % 10] : 0.0f;
        return k;
    } },
    MoveCase { "FromOneSideToTheOther", 1.5, [] (double t)
    {
        Knobs k;
        k.filter = t < 0.3 ? 0.0f : t < 0.7 ? -0.6f : t < 1.1 ? 0.6f : -0.6f;
        return k;
    } },
    MoveCase { "EqKillsAndBoosts", 2.0, [] (double t)
    {
        Knobs k;
        k.mid = (t >= 0.3 && t < 0.8) ? 0.0f : 0.5f;          // kill and back, at once
        k.low = (float) ramp (t, 0.9, 1.3, 0.5, 0.0);           // swept into the kill
        k.high = t >= 1.5 ? 1.0f : 0.5f;                        // full boost at once
        if (t >= 1.7)
            k.low = 0.5f;                                       // the low band back at once
        return k;
    } }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (ChannelStripMoves, ASweepAddsNoZipperNoiseAboveTheTone)
{
    for (float side : { -1.0f, 1.0f })
    {
        const auto out = play (2.0, [side] (double t)
        {
            Knobs k;
            k.filter = side * (float) ramp (t, 0.2, 1.8, 0.05, 1.0);
            return k;
        });
        // During the part of the sweep where the tone is still clearly heard.
        const double from = side < 0.0f ? 0.3 : 0.3, to = side < 0.0f ? 1.2 : 1.0;
        EXPECT_LT (levelAboveToneDb (out, from, to), -75.0) << (side < 0.0f ? "low-pass" : "high-pass") << " sweep";
    }
}

TEST (ChannelStripMoves, ASettledKnobGivesTheSameFilterAsOneThatNeverMoved)
{
    // The glide ends exactly on the knob: after a sweep the filter is the
    // one the knob names (120 Hz low-pass at -1: a 440 Hz tone well down).
    const auto swept = play (1.5, [] (double t)
    {
        Knobs k;
        k.filter = (float) ramp (t, 0.1, 0.6, -0.05, -1.0);
        return k;
    });
    const auto still = play (1.5, [] (double) { Knobs k; k.filter = -1.0f; return k; });
    const int from = (int) (1.0 * rate), n = (int) (0.5 * rate);
    const double a = measure::levelAtFrequencyDb (swept.getReadPointer (0) + from, (size_t) n, rate, toneHz);
    const double b = measure::levelAtFrequencyDb (still.getReadPointer (0) + from, (size_t) n, rate, toneHz);
    EXPECT_NEAR (a, b, 0.01);
    EXPECT_LT (a, measure::toDb (toneLevel) - 15.0);
}
