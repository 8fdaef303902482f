#include "engine/mixing/FxChain.h"
#include "engine/mixing/MixerTestSignals.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>
#include <cmath>
#include <set>

using namespace mixertest;

namespace
{
struct SlotSetting
{
    int type;
    float param;
    float mix;
};

// A prepared chain with the given slots switched on (the rest off).
void setUp (FxChain& chain, std::initializer_list<SlotSetting> settings, int blockSize = block)
{
    chain.prepare (rate, blockSize);
    int index = 0;
    for (const auto& s : settings)
    {
        auto& slot = chain.slots[index++];
        slot.type = s.type;
        slot.param = s.param;
        slot.mix = s.mix;
        slot.enabled = true;
    }
}

void run (FxChain& chain, juce::AudioBuffer<float>& signal, float bpm, int blockSize = block)
{
    renderInBlocks (signal, [&] (juce::AudioBuffer<float>& b, int n) { chain.process (b, n, bpm); }, blockSize);
}

// Index of the first sample after `from` whose magnitude exceeds the threshold.
int firstAbove (const juce::AudioBuffer<float>& b, int from, float threshold)
{
    for (int i = from; i < b.getNumSamples(); ++i)
        if (std::abs (b.getSample (0, i)) > threshold)
            return i;
    return -1;
}

double rmsOf (const juce::AudioBuffer<float>& b, int ch, int start, int n)
{
    return measure::rms (b.getReadPointer (ch) + start, (size_t) n);
}
}

TEST (FxChain, DefaultsAndNames)
{
    FxChain chain;
    EXPECT_EQ (chain.slots[0].type.load(), fxEcho);
    EXPECT_EQ (chain.slots[1].type.load(), fxFlanger);
    EXPECT_EQ (chain.slots[2].type.load(), fxGate);
    for (const auto& slot : chain.slots)
    {
        EXPECT_FALSE (slot.enabled.load());
        EXPECT_EQ (slot.mix.load(), 0.5f);
        EXPECT_EQ (slot.param.load(), 0.5f);
    }
    const char* names[] = { "Echo", "Reverb", "Flanger", "Phaser", "Bit Crusher", "Gate" };
    for (int t = 0; t < fxNumTypes; ++t)
        EXPECT_EQ (FxSlot::typeName (t), juce::String (names[t]));
}

TEST (FxChain, EchoDelayIsTheBeatFraction)
{
    struct Case { float bpm; float param; double seconds; };
    const Case cases[] = {
        { 120.0f, 0.1f, 0.125 }, { 120.0f, 0.3f, 0.25 }, { 120.0f, 0.6f, 0.375 }, { 120.0f, 0.9f, 0.5 },
        { 0.0f, 0.5f, 0.4375 }, { 30.0f, 0.0f, 0.125 }, { 90.0f, 0.2f, 60.0 / 90.0 / 4.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (FxSlot::echoDelaySeconds (c.param, c.bpm), c.seconds, 1e-9);

        FxChain chain;
        setUp (chain, { { fxEcho, c.param, 1.0f } });
        auto signal = impulse (1.2);
        run (chain, signal, c.bpm);

        // With mix 1 the dry impulse is gone; the first repeat comes after
        // exactly the delay, the second 0.48 as loud.
        const int d = (int) (c.seconds * rate);
        EXPECT_EQ (firstAbove (signal, 0, 1e-6f), d) << "bpm " << c.bpm << " param " << c.param;
        EXPECT_FLOAT_EQ (signal.getSample (0, d), 1.0f);
        EXPECT_FLOAT_EQ (signal.getSample (1, d), 1.0f);
        if (2 * d < signal.getNumSamples())
        {
            EXPECT_EQ (firstAbove (signal, d + 1, 1e-6f), 2 * d);
            EXPECT_NEAR (signal.getSample (0, 2 * d), 0.48f, 1e-6f);
        }
    }
}

TEST (FxChain, EchoMixAndItsRingOut)
{
    FxChain chain;
    setUp (chain, { { fxEcho, 0.1f, 0.5f } });
    auto signal = impulse (0.5);
    run (chain, signal, 120.0f);
    const int d = (int) (0.125 * rate);
    EXPECT_FLOAT_EQ (signal.getSample (0, 0), 0.5f);
    EXPECT_FLOAT_EQ (signal.getSample (0, d), 0.5f);
    EXPECT_FLOAT_EQ (signal.getSample (0, 2 * d), 0.5f * 0.48f);

    // Switching the slot off silences the tail at once; reset clears the lines.
    chain.slots[0].enabled = false;
    auto after = silence (0.5);
    run (chain, after, 120.0f);
    EXPECT_EQ (measure::peak (after.getReadPointer (0), (size_t) after.getNumSamples()), 0.0);
    chain.reset();
    chain.slots[0].enabled = true;
    run (chain, after, 120.0f);
    EXPECT_EQ (measure::peak (after.getReadPointer (0), (size_t) after.getNumSamples()), 0.0);
}

TEST (FxChain, GateRateFollowsTempo)
{
    struct Case { float bpm; float param; double hz; };
    const Case cases[] = {
        { 128.0f, 0.7f, 128.0 / 60.0 * 4.0 },   // sixteenths: 8.533 Hz
        { 128.0f, 0.3f, 128.0 / 60.0 * 2.0 },   // eighths
        { 100.0f, 0.7f, 100.0 / 60.0 * 4.0 },
        { 0.0f, 0.5f, 5.0 },                    // no tempo: 2 + 6 p
        { 25.0f, 1.0f, 8.0 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (FxSlot::gateRateHz (c.param, c.bpm), c.hz, 1e-9);

        FxChain chain;
        setUp (chain, { { fxGate, c.param, 1.0f } });
        juce::AudioBuffer<float> signal (2, (int) (3.0 * rate));
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (signal.getWritePointer (ch), 0.8f, signal.getNumSamples());
        run (chain, signal, c.bpm);

        // The gate only ever passes the signal whole or at 0.05.
        std::set<float> levels;
        int firstOpen = -1, lastOpen = -1, openings = 0;
        for (int i = 1; i < signal.getNumSamples(); ++i)
        {
            levels.insert (signal.getSample (0, i));
            if (signal.getSample (0, i) > 0.5f && signal.getSample (0, i - 1) < 0.5f)
            {
                if (firstOpen < 0)
                    firstOpen = i;
                else
                    ++openings;
                lastOpen = i;
            }
        }
        EXPECT_EQ (levels, (std::set<float> { 0.8f * 0.05f, 0.8f })) << "bpm " << c.bpm;
        ASSERT_GT (openings, 3);
        const double measured = openings * rate / (lastOpen - firstOpen);
        EXPECT_NEAR (measured, c.hz, c.hz * 0.002) << "bpm " << c.bpm << " param " << c.param;

        // Half the time open, half closed.
        int open = 0;
        for (int i = firstOpen; i < lastOpen; ++i)
            open += signal.getSample (0, i) > 0.5f ? 1 : 0;
        EXPECT_NEAR ((double) open / (lastOpen - firstOpen), 0.5, 0.01);
    }
}

TEST (FxChain, BitCrusherQuantisesAndHolds)
{
    struct Case { float param; int hold; };
    const Case cases[] = { { 0.0f, 1 }, { 0.5f, 4 }, { 1.0f, 8 } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (FxSlot::crusherHold (c.param), c.hold);
        const double q = std::pow (2.0, 12.0 - 9.0 * c.param);
        EXPECT_NEAR (FxSlot::crusherLevels (c.param), q, 1e-9);

        FxChain chain;
        setUp (chain, { { fxBitCrusher, c.param, 1.0f } });
        auto signal = sine (97.0, 0.2, 0.9f);
        const auto input = signal;
        run (chain, signal, 120.0f);

        for (int i = 0; i < signal.getNumSamples(); ++i)
        {
            const double v = signal.getSample (0, i) * q;
            ASSERT_NEAR (v, std::round (v), 1e-3) << "param " << c.param << " sample " << i;
            // A new value is taken every hold samples (the quantised input of
            // that sample) and held until the next.
            const int intoHold = (i + 1) % c.hold;
            if (intoHold == 0)
                ASSERT_NEAR (signal.getSample (0, i), std::round (input.getSample (0, i) * q) / q, 1e-6) << "sample " << i;
            else if (i - intoHold >= 0)
                ASSERT_EQ (signal.getSample (0, i), signal.getSample (0, i - intoHold)) << "param " << c.param << " sample " << i;
            else
                ASSERT_EQ (signal.getSample (0, i), 0.0f);
        }
        std::set<float> distinct (signal.getReadPointer (0), signal.getReadPointer (0) + signal.getNumSamples());
        if (c.param == 1.0f)
            EXPECT_LE (distinct.size(), 17u);   // 8 levels per unit between -1 and +1
        else
            EXPECT_GT (distinct.size(), 100u);
    }
}

TEST (FxChain, ReverbFlangerPhaserChangeTheSignalAndDieOut)
{
    struct Case { int type; float param; double tailSeconds; };
    const Case cases[] = {
        // The largest room decays about 9 dB a second: the longest render here.
        { fxReverb, 0.5f, 2.5 }, { fxReverb, 1.0f, 10.0 },
        { fxFlanger, 0.0f, 0.5 }, { fxFlanger, 1.0f, 0.5 },
        { fxPhaser, 0.0f, 1.5 }, { fxPhaser, 1.0f, 1.5 },
    };
    for (const auto& c : cases)
    {
        FxChain chain;
        setUp (chain, { { c.type, c.param, 1.0f } });
        auto signal = noise (1.0);
        const auto input = signal;
        run (chain, signal, 120.0f);

        // The wet signal differs from the input by a clear amount.
        juce::AudioBuffer<float> difference (input);
        difference.addFrom (0, 0, signal, 0, 0, signal.getNumSamples(), -1.0f);
        EXPECT_GT (rmsOf (difference, 0, 0, difference.getNumSamples()), 0.3 * rmsOf (input, 0, 0, input.getNumSamples()))
            << FxSlot::typeName (c.type) << " " << c.param;

        // After the input stops, the output falls to silence (no runaway
        // feedback) and stays finite.
        auto tail = silence (c.tailSeconds);
        run (chain, tail, 120.0f);
        const int last = (int) (0.25 * rate);
        for (int ch = 0; ch < 2; ++ch)
        {
            const double end = rmsOf (tail, ch, tail.getNumSamples() - last, last);
            EXPECT_LT (end, 3e-5) << FxSlot::typeName (c.type) << " " << c.param << " channel " << ch;
            EXPECT_TRUE (std::isfinite (end));
        }
    }
}

TEST (FxChain, ReverbRoomSizeIsClamped)
{
    EXPECT_FLOAT_EQ (FxSlot::reverbRoomSize (0.05f), 0.15f);
    EXPECT_FLOAT_EQ (FxSlot::reverbRoomSize (1.0f), 0.95f);
    EXPECT_FLOAT_EQ (FxSlot::reverbRoomSize (0.5f), 0.5f);

    auto render = [] (float param)
    {
        FxChain chain;
        setUp (chain, { { fxReverb, param, 1.0f } });
        auto signal = noise (0.5);
        run (chain, signal, 120.0f);
        return channel (signal, 0);
    };
    EXPECT_EQ (render (0.05f), render (0.15f));
    EXPECT_EQ (render (1.0f), render (0.95f));
    EXPECT_NE (render (0.5f), render (0.95f));
}

TEST (FxChain, MixZeroAndOffSlotsAreBitExactDry)
{
    for (float m : { 0.0f, 0.001f, -0.5f })
    {
        for (int t = 0; t < fxNumTypes; ++t)
        {
            FxChain chain;
            setUp (chain, { { t, 0.7f, m }, { (t + 1) % fxNumTypes, 0.3f, m }, { (t + 2) % fxNumTypes, 0.9f, m } });
            auto signal = noise (0.2);
            const auto input = signal;
            run (chain, signal, 128.0f);
            for (int ch = 0; ch < 2; ++ch)
                EXPECT_EQ (channel (signal, ch), channel (input, ch)) << FxSlot::typeName (t) << " mix " << m;
        }
    }

    FxChain chain;
    setUp (chain, { { fxReverb, 0.7f, 1.0f }, { fxBitCrusher, 1.0f, 1.0f }, { fxGate, 0.5f, 1.0f } });
    for (auto& slot : chain.slots)
        slot.enabled = false;
    auto signal = noise (0.2);
    const auto input = signal;
    run (chain, signal, 128.0f);
    EXPECT_EQ (channel (signal, 0), channel (input, 0));
}

TEST (FxChain, SlotsRunInSeriesWithEachDryTakenFromItsOwnInput)
{
    // Slot 0: echo at 0.125 s, all wet. Slot 1: echo at 0.25 s, half wet.
    // Slot 1's dry copy is slot 0's output, so nothing is heard at time 0.
    FxChain chain;
    setUp (chain, { { fxEcho, 0.1f, 1.0f }, { fxEcho, 0.3f, 0.5f } });
    auto signal = impulse (0.5);
    run (chain, signal, 120.0f);
    const int d1 = (int) (0.125 * rate), d2 = (int) (0.25 * rate);
    EXPECT_EQ (signal.getSample (0, 0), 0.0f);
    EXPECT_EQ (firstAbove (signal, 0, 1e-6f), d1);
    EXPECT_FLOAT_EQ (signal.getSample (0, d1), 0.5f);                       // slot 1 dry of slot 0's first repeat
    EXPECT_FLOAT_EQ (signal.getSample (0, 2 * d1), 0.5f * 0.48f);           // slot 1 dry of slot 0's second repeat
    EXPECT_FLOAT_EQ (signal.getSample (0, d1 + d2), 0.5f + 0.5f * 0.48f * 0.48f);
}

TEST (FxChain, LongBlocksRunInPreparedPieces)
{
    // A block four times the prepared size gives the same output as the
    // prepared size, every effect on.
    auto render = [] (int blockSize)
    {
        FxChain chain;
        setUp (chain, { { fxEcho, 0.1f, 0.6f }, { fxFlanger, 0.4f, 0.7f }, { fxPhaser, 0.6f, 0.5f } }, 256);
        auto signal = noise (0.3);
        run (chain, signal, 124.0f, blockSize);
        return signal;
    };
    const auto small = render (256), large = render (1024);
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_EQ (channel (small, ch), channel (large, ch));
}

TEST (FxChain, UnpreparedChainLeavesTheSignalAlone)
{
    FxChain chain;
    chain.slots[0].enabled = true;
    chain.slots[0].mix = 1.0f;
    auto signal = noise (0.05);
    const auto input = signal;
    run (chain, signal, 120.0f);
    EXPECT_EQ (channel (signal, 0), channel (input, 0));
}

namespace
{
// The period, in seconds, at which the level envelope of a rendered tone
// repeats best (normalised autocorrelation of 5 ms RMS windows), searched
// between minLag and maxLag seconds.
double envelopePeriod (const juce::AudioBuffer<float>& b, int start, double minLag, double maxLag)
{
    const int window = (int) (0.005 * rate);
    std::vector<double> env;
    for (int i = start; i + window <= b.getNumSamples(); i += window)
        env.push_back (measure::rms (b.getReadPointer (0) + i, (size_t) window));
    double mean = 0.0;
    for (auto v : env)
        mean += v;
    mean /= (double) env.size();
    for (auto& v : env)
        v -= mean;

    const double windowSeconds = (double) window / rate;
    double bestLag = 0.0, best = -2.0;
    for (int lag = (int) (minLag / windowSeconds); lag <= (int) (maxLag / windowSeconds); ++lag)
    {
        double sum = 0.0, a = 0.0, c = 0.0;
        for (size_t i = 0; i + (size_t) lag < env.size(); ++i)
        {
            sum += env[i] * env[i + (size_t) lag];
            a += env[i] * env[i];
            c += env[i + (size_t) lag] * env[i + (size_t) lag];
        }
        const double r = sum / std::sqrt (a * c);
        if (r > best)
        {
            best = r;
            bestLag = lag * windowSeconds;
        }
    }
    return bestLag;
}
}

TEST (FxChain, FlangerAndPhaserSweepAtTheirRate)
{
    // A steady tone through the sweeping comb (flanger) or notches (phaser)
    // swells and dips once per sweep: the envelope repeats at 1 / rate.
    struct Case { int type; float param; double hz; };
    const Case cases[] = {
        { fxFlanger, 1.0f, 3.0 }, { fxFlanger, 0.5f, 1.6 },
        { fxPhaser, 1.0f, 3.7 }, { fxPhaser, 0.3f, 0.2 + 3.5 * 0.3 },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (c.type == fxFlanger ? FxSlot::flangerRateHz (c.param) : FxSlot::phaserRateHz (c.param), c.hz, 1e-5);

        FxChain chain;
        setUp (chain, { { c.type, c.param, 1.0f } });
        auto signal = sine (c.type == fxFlanger ? 1500.0 : 700.0, 5.0);
        run (chain, signal, 120.0f);
        const double period = envelopePeriod (signal, (int) (0.5 * rate), 0.3 / c.hz, 1.6 / c.hz);
        EXPECT_NEAR (period, 1.0 / c.hz, 0.05 / c.hz) << FxSlot::typeName (c.type) << " param " << c.param;
    }
}

TEST (FxChain, ReverbTailGrowsWithRoomSize)
{
    // Time for an impulse's wet answer to fall 40 dB below its loudest 10 ms.
    auto decaySeconds = [] (float param)
    {
        FxChain chain;
        setUp (chain, { { fxReverb, param, 1.0f } });
        auto signal = impulse (6.0);
        run (chain, signal, 120.0f);
        const int window = (int) (0.01 * rate);
        double loudest = 0.0;
        int lastLoud = 0;
        std::vector<double> levels;
        for (int i = 0; i + window <= signal.getNumSamples(); i += window)
            levels.push_back (rmsOf (signal, 0, i, window));
        for (auto v : levels)
            loudest = std::max (loudest, v);
        for (size_t k = 0; k < levels.size(); ++k)
            if (levels[k] > loudest * 0.01)
                lastLoud = (int) k;
        return (lastLoud + 1) * 0.01;
    };
    const double small = decaySeconds (0.15f), medium = decaySeconds (0.6f), large = decaySeconds (0.95f);
    EXPECT_GT (small, 0.05);
    EXPECT_GT (medium, small * 1.5);
    EXPECT_GT (large, medium * 1.5);

    // All wet: the direct impulse itself is not in the output.
    FxChain chain;
    setUp (chain, { { fxReverb, 0.5f, 1.0f } });
    auto signal = impulse (0.1);
    run (chain, signal, 120.0f);
    EXPECT_LT (std::abs (signal.getSample (0, 0)), 1e-3f);
}

TEST (FxChain, SwitchingBackToEchoPlaysWhatTheLinesHold)
{
    // An impulse enters the echo; the slot turns into a gate before the
    // repeat is due and back into an echo afterwards: the lines, which did
    // not move meanwhile, still hold the impulse.
    FxChain chain;
    setUp (chain, { { fxEcho, 0.9f, 1.0f } });   // one beat at 120 BPM: 0.5 s
    auto first = impulse ((double) block / rate);
    run (chain, first, 120.0f);
    chain.slots[0].type = fxGate;
    auto gated = silence (1.0);
    run (chain, gated, 120.0f);
    chain.slots[0].type = fxEcho;
    auto later = silence (1.0);
    run (chain, later, 120.0f);
    const int due = (int) (0.5 * rate) - block;
    EXPECT_EQ (firstAbove (later, 0, 1e-6f), due);
    EXPECT_FLOAT_EQ (later.getSample (0, due), 1.0f);
}
