#include "engine/analysis/BeatAnalysis.h"
#include "engine/analysis/TrackAnalysis.h"

#include "engine/analysis/AnalysisFixtures.h"
#include "engine/analysis/AnalysisReference.h"

#include <gtest/gtest.h>

namespace
{
    struct ClickCase { double rate; double period; double expectedBpm; };

    BeatAnalysis analyseMono (const std::vector<float>& samples, double rate)
    {
        fixtures::MemoryReader reader ({ samples }, rate);
        return detectBpm (&reader);
    }

    void expectDefault (const BeatAnalysis& b)
    {
        EXPECT_EQ (b.bpm, 124.0);
        EXPECT_EQ (b.firstBeatOffset, 0.0);
        EXPECT_EQ (b.beatPeriod, 0.4838);
        EXPECT_FALSE (b.measured);
    }
}

TEST (BeatAnalysis, ClickTrainsReadBackTheirTempoFoldedInto70To180)
{
    const ClickCase cases[] {
        { 44100.0, 0.5, 120.0 },  { 48000.0, 0.5, 120.0 },
        { 44100.0, 0.4, 150.0 },  { 44100.0, 60.0 / 128.0, 128.0 },
        { 48000.0, 60.0 / 174.0, 174.0 }, { 44100.0, 60.0 / 95.0, 95.0 },
        { 44100.0, 1.0, 120.0 },  // 60 BPM doubles
        { 44100.0, 0.3, 100.0 },  // 200 BPM halves
        { 22050.0, 60.0 / 72.0, 72.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, period " << c.period);
        const auto samples = fixtures::clickTrain (c.rate, 20.0, c.period);
        const auto result = analyseMono (samples, c.rate);
        EXPECT_EQ (result.bpm, c.expectedBpm);
        EXPECT_TRUE (result.measured);
        EXPECT_DOUBLE_EQ (result.beatPeriod, 60.0 / c.expectedBpm);
        EXPECT_GE (result.firstBeatOffset, 0.0);
        EXPECT_LT (result.firstBeatOffset, result.beatPeriod);

        fixtures::MemoryReader reader ({ samples }, c.rate);
        const auto plain = reference::detectBpm (&reader);
        EXPECT_EQ (result.bpm, plain.bpm);
        EXPECT_EQ (result.firstBeatOffset, plain.firstBeatOffset);
    }
}

TEST (BeatAnalysis, FirstBeatOffsetIsTheFirstOnsetModuloOneBeat)
{
    // Clicks from 0.3 s every 0.5 s: the first onset comes a fixed lag after the
    // click (the smoothing window), identical for every click.
    const double rate = 44100.0;
    const auto early = analyseMono (fixtures::clickTrain (rate, 20.0, 0.5, 0.8f, 0.05), rate);
    const auto late = analyseMono (fixtures::clickTrain (rate, 20.0, 0.5, 0.8f, 0.30), rate);
    ASSERT_EQ (early.bpm, 120.0);
    ASSERT_EQ (late.bpm, 120.0);
    EXPECT_NEAR (late.firstBeatOffset - early.firstBeatOffset, 0.25, 0.002);
}

TEST (BeatAnalysis, OnlyTheFirstMinuteCounts)
{
    const double rate = 8000.0;
    auto samples = fixtures::clickTrain (rate, 61.0, 0.5);
    const auto after = fixtures::clickTrain (rate, 60.0, 0.4);
    samples.insert (samples.end(), after.begin(), after.end());
    EXPECT_EQ (analyseMono (samples, rate).bpm, 120.0);
}

TEST (BeatAnalysis, EqualVotesGoToTheLowerTempo)
{
    // Clicks at 1.0, 1.5 and 1.9 s: one vote each for 120 (0.5 s), 150 (0.4 s)
    // and 133 (0.9 s as two beats). The lowest of the tied tempi wins.
    const double rate = 44100.0;
    std::vector<float> samples ((size_t) (rate * 6.0), 0.0f);
    juce::Random random (3);
    for (auto& s : samples)
        s = (random.nextFloat() - 0.5f) * 2.0e-4f;
    for (double t : { 1.0, 1.5, 1.9 })
        for (size_t j = 0; j < (size_t) (rate * 0.3); ++j)
            samples[(size_t) (t * rate) + j] += (j % 2 == 0 ? 0.8f : -0.8f) * (float) std::exp (-(double) j / (rate * 0.015));

    EXPECT_EQ (analyseMono (samples, rate).bpm, 120.0);
}

TEST (BeatAnalysis, SilenceShortFilesAndARightOnlyBeatGiveTheDefault)
{
    const double rate = 44100.0;
    expectDefault (analyseMono (std::vector<float> ((size_t) (rate * 10.0), 0.0f), rate));

    // 100 envelope points (11 samples each at 44.1 kHz) are too few to read at all; 101 are read.
    fixtures::MemoryReader hundred ({ fixtures::clickTrain (rate, (100 * 11 + 10) / rate, 0.005) }, rate);
    expectDefault (detectBpm (&hundred));
    EXPECT_EQ (hundred.reads, 0);
    fixtures::MemoryReader hundredAndOne ({ fixtures::clickTrain (rate, (101 * 11) / rate, 0.005) }, rate);
    expectDefault (detectBpm (&hundredAndOne));
    EXPECT_GT (hundredAndOne.reads, 0);

    const auto clicks = fixtures::clickTrain (rate, 20.0, 0.5);
    std::vector<float> silence (clicks.size(), 0.0f);
    fixtures::MemoryReader rightOnly ({ silence, clicks }, rate);
    expectDefault (detectBpm (&rightOnly));

    fixtures::MemoryReader leftOnly ({ clicks, silence }, rate);
    EXPECT_EQ (detectBpm (&leftOnly).bpm, 120.0);

    expectDefault (detectBpm (nullptr));
    fixtures::MemoryReader noRate ({ clicks }, 0.0);
    expectDefault (detectBpm (&noRate));
}
