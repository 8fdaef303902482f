// The beat grid's period where the envelope gives it little to go by: a
// corrupt sample in the analysed stretch, a fold without a clear peak, a
// file of a few beats. The grid keeps the whole BPM where it cannot tell a
// better period, finds the true tempo where it can, and never lands on the
// edge of its search (119.x for a track at 120).
#include "engine/analysis/BeatAnalysis.h"
#include "engine/analysis/BeatGridFit.h"

#include "engine/analysis/AnalysisFixtures.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
    constexpr double rate = 44100.0;

    std::vector<float> clicks (double bpm, double seconds)
    {
        return fixtures::clickTrain (rate, seconds, 60.0 / bpm);
    }

    std::vector<float> kicks (double bpm, double seconds)
    {
        fixtures::BeatTrack track;
        track.bpm = bpm;
        track.seconds = seconds;
        return fixtures::beatTrack (rate, track);
    }

    std::vector<float> with (std::vector<float> samples, double atSeconds, float value)
    {
        samples[(size_t) (atSeconds * rate)] = value;
        return samples;
    }

    // The detector's envelope of a signal: the mean level per hop of
    // rate / 4000 samples.
    std::vector<float> envelopeOf (const std::vector<float>& samples, int hop)
    {
        std::vector<float> env (samples.size() / (size_t) hop, 0.0f);
        for (size_t i = 0; i < env.size() * (size_t) hop; ++i)
            env[i / (size_t) hop] += std::abs (samples[i]) / (float) hop;
        return env;
    }

    // What a case is given: samples for the whole analysis, or an envelope
    // and a whole BPM for the fit alone.
    struct Case
    {
        const char* name;
        std::vector<float> samples;
        std::vector<float> envelope;
        double wholeBpm = 0.0;       // for an envelope; for samples, the whole BPM expected
        double trueBpm = 0.0;        // 0: the grid keeps the whole BPM exactly
    };
}

TEST (BeatGridFit, WithLittleToGoByTheGridKeepsTheWholeBpmOrFindsTheTrueTempo)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    constexpr int hop = 11;   // 44.1 kHz
    constexpr double pointsPerSecond = rate / hop;

    juce::Random random (3);
    std::vector<float> noise ((size_t) (pointsPerSecond * 60.0));
    for (auto& e : noise)
        e = 0.2f + 0.1f * random.nextFloat();

    // A tone under the clicks at a level that changes nothing beat by beat.
    std::vector<float> steadyTone ((size_t) (rate * 30.0));
    for (size_t i = 0; i < steadyTone.size(); ++i)
        steadyTone[i] = 0.5f * (float) std::sin (0.05 * (double) i);

    const Case cases[] {
        { "clicks at 120, a NaN between two beats", with (clicks (120.0, 30.0), 10.3, nan), {}, 120.0, 120.0 },
        { "clicks at 120, a NaN on a beat's attack", with (clicks (120.0, 30.0), 10.05, nan), {}, 120.0, 120.0 },
        { "clicks at 120, an infinity", with (clicks (120.0, 30.0), 10.3, inf), {}, 120.0, 120.0 },
        { "clicks at 120, minus infinity on the first beat", with (clicks (120.0, 30.0), 0.05, -inf), {}, 120.0, 120.0 },
        { "kicks at 123.5, a NaN", with (kicks (123.5, 40.0), 17.0, nan), {}, 0.0, 123.5 },
        { "clicks at 120, 2 s (4 beats)", clicks (120.0, 2.0), {}, 120.0, 0.0 },
        { "kicks at 123.5, 3 s (6 beats)", kicks (123.5, 3.0), {}, 0.0, 0.0 },
        { "a flat envelope", {}, std::vector<float> ((size_t) (pointsPerSecond * 60.0), 0.25f), 120.0, 0.0 },
        { "noise", {}, noise, 120.0, 0.0 },
        { "a steady tone", {}, envelopeOf (steadyTone, hop), 120.0, 0.0 },
        { "an envelope of NaNs", {}, std::vector<float> ((size_t) (pointsPerSecond * 20.0), nan), 120.0, 0.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        double whole = c.wholeBpm, period = 0.0, phase = 0.0;
        if (! c.samples.empty())
        {
            fixtures::MemoryReader reader ({ c.samples }, rate);
            const auto result = detectBpm (&reader);
            if (! result.measured)
            {
                ADD_FAILURE() << "no tempo measured";
                continue;
            }
            if (whole > 0.0)
            {
                EXPECT_EQ (result.bpm, whole);
            }
            whole = result.bpm;
            period = result.gridPeriod;
            phase = result.gridPhase;
        }
        else
        {
            const auto grid = BeatGridFit::fit (c.envelope, pointsPerSecond, whole);
            period = grid.period;
            phase = grid.phase;
        }

        if (! std::isfinite (period) || ! std::isfinite (phase))
        {
            ADD_FAILURE() << "period " << period << ", phase " << phase;
            continue;
        }
        EXPECT_GE (phase, 0.0);
        EXPECT_LT (phase, period);
        if (c.trueBpm > 0.0)
        {
            EXPECT_NEAR (60.0 / period, c.trueBpm, 0.005) << "whole " << whole;
        }
        else
        {
            EXPECT_EQ (period, 60.0 / whole) << "the grid keeps the whole BPM, not " << 60.0 / period;
        }
    }
}

TEST (BeatGridFit, EightBeatsAreEnoughToLeaveTheWholeBpm)
{
    // The shortest stretch the grid measures: a little over eight beats of a
    // track at 123.5 (whole 123 or 124) finds its tempo to a tenth of a BPM.
    fixtures::MemoryReader reader ({ kicks (123.5, 4.5) }, rate);
    const auto result = detectBpm (&reader);
    ASSERT_TRUE (result.measured);
    EXPECT_NEAR (60.0 / result.gridPeriod, 123.5, 0.1) << "whole " << result.bpm;
}
