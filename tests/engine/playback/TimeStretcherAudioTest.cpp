#include "engine/playback/TimeStretcher.h"
#include "support/AllocationCounter.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>
#include <cmath>
#include <vector>

namespace
{
    // A source that plays a sine (or a single click) and counts what is pulled.
    struct CountingSource : juce::AudioSource
    {
        double frequency = 440.0, rate = 48000.0;
        juce::int64 clickAt = -1;   // >= 0: silence with one click there instead of the sine
        int clickEvery = 0;         // > 0: silence with a 2 kHz burst every so many frames
        juce::int64 pulled = 0;
        int lastPull = 0;

        void prepareToPlay (int, double) override {}
        void releaseResources() override {}
        void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override
        {
            for (int i = 0; i < info.numSamples; ++i)
            {
                const auto frame = pulled + i;
                float v = 0.0f;
                if (clickEvery > 0)
                {
                    const auto j = frame % clickEvery;
                    v = frame >= clickEvery && j < 200 ? 0.8f * (float) (std::exp (-(double) j / 40.0) * std::cos (2.0 * juce::MathConstants<double>::pi * 2000.0 * (double) j / rate)) : 0.0f;
                }
                else if (clickAt >= 0)
                    v = frame == clickAt ? 1.0f : 0.0f;
                else
                    v = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) frame / rate);
                for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
                    info.buffer->setSample (ch, info.startSample + i, v);
            }
            pulled += info.numSamples;
            lastPull = info.numSamples;
        }
    };

    std::vector<float> run (TimeStretcher& ts, CountingSource& src, int blocks, int n, int outChannels = 2)
    {
        std::vector<float> left ((size_t) (blocks * n)), right ((size_t) n);
        for (int b = 0; b < blocks; ++b)
        {
            float* outs[2] = { left.data() + b * n, right.data() };
            ts.process (&src, 2, outs, outChannels, n);
        }
        return left;
    }
}

TEST (TimeStretcher, PullsExactlyTheSpeedShareAndCarriesTheRemainder)
{
    // The first call primes the engine (it reads ahead until it has output to
    // give); from then on every block pulls its share of the speed.
    struct Case { double speed; int n; int steadyPull; };
    const Case cases[] = { { 1.0, 512, 512 }, { 0.01, 512, 10 }, { 5.0, 512, 2048 }, { 1.06, 512, 543 }, { 0.96, 500, 480 } };
    for (const auto& c : cases)
    {
        TimeStretcher ts;
        ts.prepare (48000.0);
        ts.speed = c.speed;
        CountingSource src;
        float l[4096], r[4096];
        float* outs[2] = { l, r };
        ts.process (&src, 2, outs, 2, c.n);
        EXPECT_LE (src.pulled, ts.getStartPad() + 8 * ts.getStartPad() * juce::jmax (1.0, c.speed)) << "speed " << c.speed;
        const auto primed = src.pulled;
        ts.process (&src, 2, outs, 2, c.n);
        EXPECT_NEAR ((double) (src.pulled - primed), c.steadyPull, 1.0) << "speed " << c.speed;

        // Over many blocks the pull is exactly n x speed (the clamped speed), never drifting.
        const double s = juce::jlimit (0.02, 4.0, c.speed);
        for (int b = 2; b < 1001; ++b)
            ts.process (&src, 2, outs, 2, c.n);
        EXPECT_NEAR ((double) (src.pulled - primed), 1000.0 * c.n * s, 1.0) << "speed " << c.speed;
        EXPECT_EQ (ts.getUnderrunFrames(), 0) << "speed " << c.speed;
    }
}

TEST (TimeStretcher, UnpreparedOrEmptyCallsWriteNothing)
{
    TimeStretcher ts;
    EXPECT_EQ (ts.prepare (0.0), 0.0);
    EXPECT_FALSE (ts.isPrepared());

    CountingSource src;
    float l[64], r[64];
    std::fill (l, l + 64, 7.0f);
    float* outs[2] = { l, r };
    ts.process (&src, 2, outs, 2, 64);
    EXPECT_EQ (l[10], 7.0f);
    EXPECT_EQ (src.pulled, 0);

    ts.prepare (48000.0);
    ts.process (nullptr, 2, outs, 2, 64);
    ts.process (&src, 2, nullptr, 2, 64);
    ts.process (&src, 2, outs, 2, 0);
    EXPECT_EQ (l[10], 7.0f);
    EXPECT_EQ (src.pulled, 0);
}

TEST (TimeStretcher, TheFrameReportedHeardIsTheFrameHeardAtEverySpeed)
{
    // Clicks pulled as source frames m come out where the stretcher reports
    // frame m as heard, at every speed of the pitch range, and again after a
    // restart, whose first frame comes out at once. A phase vocoder places a
    // lone transient only to within a fraction of its hop, so each click may
    // be off by up to a millisecond; on average they are within half of one.
    const double rate = 48000.0;
    const int n = 512;
    for (double speed : { 0.92, 0.96, 1.0, 1.04, 1.08 })
    {
        TimeStretcher ts;
        ts.prepare (rate);
        ts.speed = speed;
        for (int round = 0; round < 2; ++round)
        {
            CountingSource src;
            src.clickEvery = 4801;
            ts.restart (ts.getStartPad());
            std::vector<float> left (n), right (n);
            float* outs[2] = { left.data(), right.data() };
            double sum = 0.0;
            int count = 0;
            for (int b = 0; b < 300; ++b)
            {
                const double heardAtStart = ts.getHeardSourceFrame();
                ts.process (&src, 2, outs, 2, n);
                for (int j = 0; j < n; ++j)
                {
                    if (std::abs (left[(size_t) j]) < 0.3f)
                        continue;
                    const double reported = heardAtStart + j * speed;
                    const double click = 4801.0 * std::round (reported / 4801.0);
                    EXPECT_NEAR (reported, click, 0.001 * rate) << "speed " << speed;
                    sum += reported - click;
                    ++count;
                    j += 200;   // past this click
                }
            }
            ASSERT_GE (count, 20) << "speed " << speed;
            EXPECT_NEAR (sum / count, 0.0, 0.0005 * rate) << "speed " << speed << " round " << round;
            EXPECT_EQ (ts.getUnderrunFrames(), 0) << "speed " << speed;
        }
    }
}

TEST (TimeStretcher, KeepsUpFromSlowestToFastest)
{
    // No steady speed ever runs the output dry, nor does a speed swept over the
    // whole pitch range and beyond, changing every block. (Sweeping down into
    // the slowest scratch speeds may drop a few frames while the engine turns.)
    const double speeds[] = { 0.02, 0.25, 0.92, 1.0, 1.08, 2.0, 4.0 };
    for (double s : speeds)
    {
        TimeStretcher ts;
        ts.prepare (44100.0);
        ts.speed = s;
        CountingSource src;
        src.rate = 44100.0;
        run (ts, src, 100, 512);
        EXPECT_EQ (ts.getUnderrunFrames(), 0) << "speed " << s;
        run (ts, src, 300, 512);
        EXPECT_EQ (ts.getUnderrunFrames(), 0) << "speed " << s;
    }

    TimeStretcher ts;
    ts.prepare (48000.0);
    CountingSource src;
    float l[1024], r[1024];
    float* outs[2] = { l, r };
    for (int b = 0; b < 2000; ++b)
    {
        ts.speed = 0.2 + 3.8 * (0.5 + 0.5 * std::sin (b * 0.013));
        ts.process (&src, 2, outs, 2, 256 + (b % 3) * 384);
    }
    EXPECT_EQ (ts.getUnderrunFrames(), 0);
}

TEST (TimeStretcher, KeepsThePitchOfATone)
{
    for (double s : { 0.92, 1.08 })
    {
        TimeStretcher ts;
        ts.prepare (48000.0);
        ts.speed = s;
        CountingSource src;
        const auto out = run (ts, src, 400, 512);
        const double f = measure::toneFrequency (out.data() + 48000, out.size() - 48000, 48000.0);
        EXPECT_NEAR (measure::cents (f, 440.0), 0.0, 5.0) << "speed " << s;
        EXPECT_NEAR (measure::rms (out.data() + 48000, out.size() - 48000), 0.5 / std::sqrt (2.0), 0.05);
    }
}

TEST (TimeStretcher, OneOutputChannelGetsTheMixAndLongBlocksAreWhole)
{
    TimeStretcher ts;
    ts.prepare (48000.0);
    ts.speed = 1.0;
    CountingSource src;
    std::vector<float> mono (4096, 7.0f);
    float* outs[1] = { mono.data() };
    ts.process (&src, 1, outs, 1, 4096);   // primes
    const auto primed = src.pulled;
    for (int b = 1; b < 30; ++b)
        ts.process (&src, 1, outs, 1, 4096);
    EXPECT_EQ (src.pulled - primed, 29 * 4096);
    const double f = measure::toneFrequency (mono.data(), mono.size(), 48000.0);
    EXPECT_NEAR (measure::cents (f, 440.0), 0.0, 5.0);
}

TEST (TimeStretcher, ProcessAllocatesNothingEvenWhenTheSpeedMoves)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    TimeStretcher ts;
    ts.prepare (48000.0);
    CountingSource src;
    float l[2048], r[2048];
    float* outs[2] = { l, r };
    long allocations = 0;
    for (int b = 0; b < 600; ++b)
    {
        ts.speed = 0.5 + (b % 7) * 0.25;
        AllocationCounter counter;
        ts.process (&src, 2, outs, 2, b % 2 == 0 ? 512 : 2048);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}
