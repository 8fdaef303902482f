#include "engine/mixing/ChannelStrip.h"
#include "engine/mixing/MixerTestSignals.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

using namespace mixertest;

namespace
{
// Renders a 0.5-amplitude tone through a fresh strip and returns the level of
// that tone at the output relative to the input, in dB, measured after the
// filters have settled.
double stripGainDb (const std::function<void (ChannelStrip&)>& setUp, double frequency, double sr = rate)
{
    ChannelStrip strip;
    strip.prepare (sr);
    setUp (strip);
    auto signal = sine (frequency, 1.0, 0.5f, sr);
    juce::AudioBuffer<float> cue (2, block);
    renderInBlocks (signal, [&] (juce::AudioBuffer<float>& b, int n) { strip.process (b, cue, n, sr); });
    const int half = signal.getNumSamples() / 2;
    return measure::levelAtFrequencyDb (signal.getReadPointer (0) + half, (size_t) half, sr, frequency)
         - measure::toDb (0.5);
}

struct EqCase
{
    const char* band;
    float knob;
    double frequency;
    double expectedDb;
    double toleranceDb;
};
}

TEST (ChannelStrip, EqKnobLaw)
{
    EXPECT_FLOAT_EQ (ChannelStrip::eqKnobToGain (0.0f), 0.0001f);
    EXPECT_FLOAT_EQ (ChannelStrip::eqKnobToGain (0.02f), 0.0001f);
    EXPECT_NEAR (measure::toDb (ChannelStrip::eqKnobToGain (0.0201f)), -36.0, 0.01);
    EXPECT_NEAR (measure::toDb (ChannelStrip::eqKnobToGain (0.26f)), -18.0, 1e-3);
    EXPECT_FLOAT_EQ (ChannelStrip::eqKnobToGain (0.5f), 1.0f);
    EXPECT_NEAR (measure::toDb (ChannelStrip::eqKnobToGain (1.0f)), 6.0, 1e-3);
    EXPECT_NEAR (measure::toDb (ChannelStrip::eqKnobToGain (7.0f)), 6.0, 1e-3);
    EXPECT_FLOAT_EQ (ChannelStrip::eqKnobToGain (-1.0f), 0.0001f);
}

TEST (ChannelStrip, EqGainAtBandCentres)
{
    // The mid band is a peak at 1 kHz: its gain there is exactly the knob's.
    // The shelves reach their full gain well away from their corners
    // (250 Hz and 2.5 kHz), so they are measured at 25 Hz and 18 kHz.
    const EqCase cases[] = {
        { "mid", 0.5f, 1000.0, 0.0, 0.05 },
        { "mid", 1.0f, 1000.0, 6.0, 0.1 },
        { "mid", 0.26f, 1000.0, -18.0, 0.1 },
        { "mid", 0.1f, 1000.0, -30.0, 0.2 },
        { "mid", 0.0f, 1000.0, -80.0, 1.0 },
        { "low", 0.5f, 25.0, 0.0, 0.05 },
        { "low", 1.0f, 25.0, 6.0, 0.1 },
        { "low", 0.26f, 25.0, -18.0, 0.1 },
        { "low", 0.02f, 25.0, -80.0, 4.0 },
        { "high", 0.5f, 18000.0, 0.0, 0.05 },
        { "high", 1.0f, 18000.0, 6.0, 0.1 },
        { "high", 0.26f, 18000.0, -18.0, 0.1 },
        { "high", 0.0f, 18000.0, -80.0, 2.0 },
    };
    for (const auto& c : cases)
    {
        const double db = stripGainDb ([&] (ChannelStrip& s)
        {
            (juce::String (c.band) == "low" ? s.eqLow : juce::String (c.band) == "mid" ? s.eqMid : s.eqHigh) = c.knob;
        }, c.frequency);
        EXPECT_NEAR (db, c.expectedDb, c.toleranceDb) << c.band << " knob " << c.knob << " at " << c.frequency << " Hz";
    }
}

TEST (ChannelStrip, KillLeavesOtherBands)
{
    // Killing the lows leaves the highs; killing the highs leaves the lows.
    EXPECT_NEAR (stripGainDb ([] (ChannelStrip& s) { s.eqLow = 0.0f; }, 8000.0), 0.0, 0.3);
    EXPECT_NEAR (stripGainDb ([] (ChannelStrip& s) { s.eqHigh = 0.0f; }, 60.0), 0.0, 0.3);
    EXPECT_LT (stripGainDb ([] (ChannelStrip& s) { s.eqLow = 0.0f; s.eqMid = 0.0f; s.eqHigh = 0.0f; }, 1000.0), -60.0);
}

TEST (ChannelStrip, FilterCutoffs)
{
    float cutoff = 0.0f;
    EXPECT_EQ (ChannelStrip::filterModeFor (0.0f, cutoff), ChannelStrip::FilterMode::off);
    EXPECT_EQ (ChannelStrip::filterModeFor (-0.03f, cutoff), ChannelStrip::FilterMode::off);
    EXPECT_EQ (ChannelStrip::filterModeFor (0.03f, cutoff), ChannelStrip::FilterMode::off);
    EXPECT_EQ (ChannelStrip::filterModeFor (-1.0f, cutoff), ChannelStrip::FilterMode::lowPass);
    EXPECT_NEAR (cutoff, 120.0f, 0.01f);
    EXPECT_EQ (ChannelStrip::filterModeFor (-3.0f, cutoff), ChannelStrip::FilterMode::lowPass);
    EXPECT_NEAR (cutoff, 120.0f, 0.01f);
    EXPECT_EQ (ChannelStrip::filterModeFor (0.5f, cutoff), ChannelStrip::FilterMode::highPass);
    EXPECT_NEAR (cutoff, 400.0f, 0.01f);
    EXPECT_EQ (ChannelStrip::filterModeFor (1.0f, cutoff), ChannelStrip::FilterMode::highPass);
    EXPECT_NEAR (cutoff, 8000.0f, 0.01f);

    // By signal: at its cut-off a two-pole filter with Q 0.85 passes
    // 20·log10(0.85) = -1.41 dB; a decade into the stop band it is down 40 dB.
    struct Case { float knob; double frequency; double expectedDb; double toleranceDb; };
    const Case cases[] = {
        { -1.0f, 30.0, 0.0, 0.2 },     // 120 Hz low-pass
        { -1.0f, 120.0, -1.41, 0.3 },
        { -1.0f, 1200.0, -40.0, 2.0 },
        { 0.5f, 400.0, -1.41, 0.3 },   // 400 Hz high-pass
        { 0.5f, 40.0, -40.0, 2.0 },
        { 0.5f, 4000.0, 0.0, 0.2 },
        { 1.0f, 8000.0, -1.41, 0.3 },  // 8 kHz high-pass
        { 1.0f, 800.0, -40.0, 2.0 },
        { -0.03f, 60.0, 0.0, 0.05 },   // the dead zone: no filter at all
        { -0.03f, 15000.0, 0.0, 0.05 },
        { 0.03f, 60.0, 0.0, 0.05 },
        { 0.03f, 15000.0, 0.0, 0.05 },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (stripGainDb ([&] (ChannelStrip& s) { s.filter = c.knob; }, c.frequency), c.expectedDb, c.toleranceDb)
            << "filter " << c.knob << " at " << c.frequency << " Hz";
}

TEST (ChannelStrip, CutoffStaysBelowNyquistAtLowRates)
{
    // At 32 kHz a low-pass just past the dead zone would sit above Nyquist
    // (about 16.7 kHz); it is held at 0.45 of the rate and stays stable.
    const double sr = 32000.0;
    EXPECT_NEAR (stripGainDb ([] (ChannelStrip& s) { s.filter = -0.035f; }, 1000.0, sr), 0.0, 0.2);
    EXPECT_NEAR (stripGainDb ([] (ChannelStrip& s) { s.filter = -0.035f; }, 14400.0, sr), -1.41, 0.5);
    // And at 8 kHz the EQ's high shelf corner is still below Nyquist.
    EXPECT_NEAR (stripGainDb ([] (ChannelStrip& s) { s.eqHigh = 1.0f; }, 3500.0, 8000.0), 6.0, 1.0);
}

TEST (ChannelStrip, TrimFaderMetersAndCue)
{
    ChannelStrip strip;
    strip.prepare (rate);
    strip.gain = 2.0f;
    strip.volume = 0.0f;
    strip.cue = true;

    auto tone = sine (1000.0, (double) block / rate, 0.25f);
    juce::AudioBuffer<float> cue (2, block);
    cue.clear();
    strip.process (tone, cue, block, rate);

    // The fader closes the deck; meters and the pre-fader listen still see
    // the trimmed signal.
    EXPECT_EQ (measure::peak (tone.getReadPointer (0), block), 0.0);
    EXPECT_NEAR (strip.peakL.load(), 0.5f, 0.01f);
    EXPECT_NEAR (strip.peakR.load(), 0.5f, 0.01f);
    EXPECT_NEAR (measure::peak (cue.getReadPointer (0), block), 0.5, 0.01);
    EXPECT_NEAR (measure::peak (cue.getReadPointer (1), block), 0.5, 0.01);

    // Cue off: nothing more reaches the cue bus.
    strip.cue = false;
    auto tone2 = sine (1000.0, (double) block / rate, 0.25f);
    cue.clear();
    strip.process (tone2, cue, block, rate);
    EXPECT_EQ (measure::peak (cue.getReadPointer (0), block), 0.0);
}

TEST (ChannelStrip, MetersDecayOneStepPerBlock)
{
    ChannelStrip strip;
    strip.prepare (rate);
    juce::AudioBuffer<float> cue (2, block);
    auto loud = silence ((double) block / rate);
    loud.setSample (0, 100, 1.0f);
    loud.setSample (1, 100, 1.0f);
    strip.process (loud, cue, block, rate);
    // The impulse is smeared a little by the (flat) EQ; read the meter as the start.
    const float start = strip.peakL.load();
    EXPECT_NEAR (start, 1.0f, 0.01f);

    float expected = start;
    for (int i = 0; i < 3; ++i)
    {
        auto quiet = silence ((double) block / rate);
        strip.process (quiet, cue, block, rate);
        expected *= 0.92f;
        EXPECT_NEAR (strip.peakL.load(), expected, 1e-4f) << "block " << i;
    }
    EXPECT_NEAR (ChannelStrip::nextMeterValue (1.0f, 0.0f), 0.92f, 1e-6f);
    EXPECT_NEAR (ChannelStrip::nextMeterValue (0.92f, 0.0f), 0.8464f, 1e-6f);
    EXPECT_FLOAT_EQ (ChannelStrip::nextMeterValue (0.5f, 0.7f), 0.7f);

    strip.reset();
    EXPECT_EQ (strip.peakL.load(), 0.0f);
    EXPECT_EQ (strip.peakR.load(), 0.0f);
}

TEST (ChannelStrip, MonoBufferMetersBothSides)
{
    ChannelStrip strip;
    strip.prepare (rate);
    juce::AudioBuffer<float> mono (1, block);
    for (int i = 0; i < block; ++i)
        mono.setSample (0, i, 0.3f * (float) std::sin (2.0 * M_PI * 1000.0 * i / rate));
    juce::AudioBuffer<float> cue (2, block);
    strip.process (mono, cue, block, rate);
    EXPECT_NEAR (strip.peakL.load(), 0.3f, 0.01f);
    EXPECT_FLOAT_EQ (strip.peakR.load(), strip.peakL.load());
}

TEST (ChannelStrip, NothingForEmptyBlocksOrRate)
{
    ChannelStrip strip;
    strip.prepare (rate);
    auto tone = sine (1000.0, (double) block / rate, 0.5f);
    const auto before = channel (tone, 0);
    juce::AudioBuffer<float> cue (2, block);
    strip.volume = 0.0f;
    strip.process (tone, cue, 0, rate);
    strip.process (tone, cue, block, 0.0);
    EXPECT_EQ (channel (tone, 0), before);
    EXPECT_EQ (strip.peakL.load(), 0.0f);
}
