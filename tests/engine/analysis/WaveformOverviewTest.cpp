/*
 * Tests buildWaveformOverview's three 8000-bin curves: peak, body and transient. Hand-computed
 * values, the reference implementation and TrackAnalysis::analyse's waveform serve as the checks.
 * From the worked numbers here, peak is 0.95 times a bin's largest rectified sample, body is 1.5
 * times its mean clamped to 1, and transient is 1.25 times their difference. Each curve is then
 * divided by its own maximum.
 */
#include "engine/analysis/TrackAnalysis.h"
#include "engine/analysis/WaveformOverview.h"

#include "engine/analysis/AnalysisFixtures.h"
#include "engine/analysis/AnalysisReference.h"

#include <gtest/gtest.h>

namespace
{
    void expectSameCurves (const WaveformOverview& a, const WaveformOverview& b)
    {
        EXPECT_EQ (a.peak, b.peak);
        EXPECT_EQ (a.body, b.body);
        EXPECT_EQ (a.transient, b.transient);
    }

    void expectAllZero (const WaveformOverview& o)
    {
        for (auto* curve : { &o.peak, &o.body, &o.transient })
        {
            ASSERT_EQ (curve->size(), 8000u);
            for (auto v : *curve)
                ASSERT_EQ (v, 0.0f);
        }
    }

    // Alternating-sign samples with magnitudes from 0 to scale; 37 and 101 scramble the values so
    // that neighbouring bins differ.
    std::vector<float> ramp (size_t n, float scale = 0.5f)
    {
        std::vector<float> v (n);
        for (size_t i = 0; i < n; ++i)
            v[i] = scale * (float) ((i * 37) % 101) / 100.0f * (i % 2 == 0 ? 1.0f : -1.0f);
        return v;
    }
}

// With one sample per bin the maximum equals the mean, so transient is 0. Peak (0.95 |x|) and body
// (1.5 |x|) both normalise to |x| / largest.
TEST (WaveformOverview, EightThousandSamplesGiveOneSamplePerBin)
{
    // |x| = 0.5 * (i*37 mod 101) / 100: nothing clamps (0.95 * 0.5 and 1.5 * 0.5 stay
    // below 1), so after normalising peak and body are equal and transient is zero.
    const auto samples = ramp (8000);
    fixtures::MemoryReader reader ({ samples }, 44100.0);
    const auto o = buildWaveformOverview (&reader);

    float largest = 0.0f;
    for (auto s : samples)
        largest = juce::jmax (largest, std::abs (s));

    for (size_t i = 0; i < 8000; ++i)
    {
        EXPECT_EQ (o.transient[i], 0.0f);
        EXPECT_FLOAT_EQ (o.peak[i], o.body[i]);
        EXPECT_FLOAT_EQ (o.peak[i], std::abs (samples[i]) / largest);
    }
    expectSameCurves (o, reference::buildWaveformOverview (&reader));
}

TEST (WaveformOverview, FourThousandSamplesFillOnlyTheEvenBins)
{
    // With half as many samples as bins every other bin gets no sample. A constant input makes
    // each filled bin normalise to exactly 1.
    fixtures::MemoryReader reader ({ std::vector<float> (4000, 0.25f) }, 44100.0);
    const auto o = buildWaveformOverview (&reader);

    for (size_t i = 0; i < 8000; ++i)
    {
        const float expected = i % 2 == 0 ? 1.0f : 0.0f;
        ASSERT_EQ (o.peak[i], expected) << i;
        ASSERT_EQ (o.body[i], expected) << i;
        ASSERT_EQ (o.transient[i], 0.0f) << i;
    }
}

TEST (WaveformOverview, BinsAreSlicesOfTheLengthWithMaximumMeanAndTransient)
{
    // 24000 samples: three per bin, values a, b, c -> maximum, mean and their difference.
    std::vector<float> samples (24000);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (i % 3 == 0) ? 0.6f : ((i % 3 == 1) ? -0.3f : 0.0f);
    samples[3 * 5000] = 0.9f;   // bin 5000 gets a louder first sample

    fixtures::MemoryReader reader ({ samples }, 48000.0);
    const auto o = buildWaveformOverview (&reader);

    // Ordinary bin: max 0.6, mean 0.3 -> peak 0.57, body 0.45, transient 0.375.
    // Bin 5000: max 0.9, mean 0.4 -> peak 0.855, body 0.6, transient 0.625.
    EXPECT_NEAR (o.peak[0], 0.57 / 0.855, 1e-6);
    EXPECT_NEAR (o.body[0], 0.45 / 0.6, 1e-6);
    EXPECT_NEAR (o.transient[0], 0.375 / 0.625, 1e-6);
    EXPECT_EQ (o.peak[5000], 1.0f);
    EXPECT_EQ (o.body[5000], 1.0f);
    EXPECT_EQ (o.transient[5000], 1.0f);
    expectSameCurves (o, reference::buildWaveformOverview (&reader));
}

TEST (WaveformOverview, StereoTakesTheMeanOfBothRectifiedChannels)
{
    const auto left = ramp (8000);
    auto inverted = left;
    for (auto& s : inverted)
        s = -s;

    // Right = -left: v = |left|, not 0.
    fixtures::MemoryReader opposite ({ left, inverted }, 44100.0);
    fixtures::MemoryReader mono ({ left }, 44100.0);
    expectSameCurves (buildWaveformOverview (&opposite), buildWaveformOverview (&mono));

    // Left loud, right silent: v = |left| / 2; only the first two of four channels count.
    std::vector<float> silence (8000, 0.0f), loud (8000, 0.9f);
    // The two loud channels would dominate the curves if they counted. They are ignored, so v =
    // |l| / 2, and normalising then makes it match mono.
    fixtures::MemoryReader quad ({ left, silence, loud, loud }, 44100.0);
    const auto o = buildWaveformOverview (&quad);
    expectSameCurves (o, reference::buildWaveformOverview (&quad));
    expectSameCurves (o, TrackAnalysis::analyse (quad).waveform);
    expectSameCurves (o, buildWaveformOverview (&mono));  // halving everything normalises away
}

TEST (WaveformOverview, ClampingHappensBeforeNormalising)
{
    // Full-scale square wave bins: body = 1.5 clamps to 1; a quieter bin keeps 0.75.
    std::vector<float> samples (16000, 1.0f);
    for (size_t i = 8000; i < 16000; ++i)
        samples[i] = 0.5f;
    fixtures::MemoryReader reader ({ samples }, 44100.0);
    const auto o = buildWaveformOverview (&reader);
    EXPECT_EQ (o.body[0], 1.0f);
    EXPECT_EQ (o.body[4000], 0.75f);
    EXPECT_FLOAT_EQ (o.peak[4000], 0.5f);
    EXPECT_EQ (o.transient[0], 0.0f);
}

TEST (WaveformOverview, SilenceEmptyAndMissingGiveZeroCurves)
{
    // Dividing by a maximum of zero must still leave every curve at zero.
    fixtures::MemoryReader silent ({ std::vector<float> (100000, 0.0f) }, 44100.0);
    expectAllZero (buildWaveformOverview (&silent));

    fixtures::MemoryReader empty ({ std::vector<float>() }, 44100.0);
    expectAllZero (buildWaveformOverview (&empty));
    expectAllZero (buildWaveformOverview (nullptr));
}

TEST (WaveformOverview, BlockBoundariesDoNotMatter)
{
    // Shorter than one block, exactly two blocks, and a length not dividing 8000.
    for (size_t n : { (size_t) 12345, (size_t) 2 * 65536, (size_t) 65536 * 3 + 7 })
    {
        SCOPED_TRACE (n);
        const auto samples = ramp (n, 0.7f);
        fixtures::MemoryReader reader ({ samples, ramp (n, 0.3f) }, 44100.0);
        const auto o = buildWaveformOverview (&reader);
        expectSameCurves (o, reference::buildWaveformOverview (&reader));
        expectSameCurves (o, TrackAnalysis::analyse (reader).waveform);
    }
}
