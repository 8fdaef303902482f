/*
 * Tests DjMixer's audio end to end: deck signals go through mix() in blocks of `block` samples,
 * and the master and cue outputs are judged by tone level, peak or sample error. The tests cover
 * dry passthrough at the left crossfader end, the constant-power crossfader law, master volume and
 * meter decay, pre-fader cue, the cue/master blend and post-fader tempo-synced echo. Each test
 * prepares its own mixer at `rate` before setting any knobs. Gains come from comparing a measured
 * tone level in dB with the input amplitude.
 */
#include "engine/mixing/DjMixer.h"
#include "engine/mixing/MixerTestSignals.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>
#include <cmath>

using namespace mixertest;

namespace
{
// Runs the mixer over two deck signals block by block and keeps master and cue.
struct MixRun
{
    juce::AudioBuffer<float> master, cue;
};

MixRun mix (DjMixer& mixer, const juce::AudioBuffer<float>& deck1, const juce::AudioBuffer<float>& deck2)
{
    // The output is as long as the shorter deck. The last, partial block is covered by the jmin on
    // n below.
    const int total = juce::jmin (deck1.getNumSamples(), deck2.getNumSamples());
    MixRun run { juce::AudioBuffer<float> (2, total), juce::AudioBuffer<float> (2, total) };
    juce::AudioBuffer<float> d1 (2, block), d2 (2, block), m (2, block), c (2, block);
    for (int start = 0; start < total; start += block)
    {
        const int n = juce::jmin (block, total - start);
        for (int ch = 0; ch < 2; ++ch)
        {
            d1.copyFrom (ch, 0, deck1, ch, start, n);
            d2.copyFrom (ch, 0, deck2, ch, start, n);
        }
        // A leftover 123 would show up in the cue output if process failed to overwrite it, and
        // the zero-peak cue check would then fail.
        c.setSample (0, 0, 123.0f);   // the mixer clears the cue bus itself
        mixer.process (d1, d2, m, c, n);
        for (int ch = 0; ch < 2; ++ch)
        {
            run.master.copyFrom (ch, start, m, ch, 0, n);
            run.cue.copyFrom (ch, start, c, ch, 0, n);
        }
    }
    return run;
}

double levelDb (const juce::AudioBuffer<float>& b, int ch, double frequency)
{
    // Only the second half is measured, so start-up transients from filters and effects do not
    // skew the level.
    const int half = b.getNumSamples() / 2;
    return measure::levelAtFrequencyDb (b.getReadPointer (ch) + half, (size_t) half, rate, frequency);
}

double gainOf (const juce::AudioBuffer<float>& b, int ch, double frequency, float inputAmplitude)
{
    // Turns the dB difference back into a linear ratio. For example, a 0.5 input (-6.02 dB)
    // measured at -12.04 dB gives 10^(-6.02/20), about 0.5.
    return std::pow (10.0, (levelDb (b, ch, frequency) - measure::toDb (inputAmplitude)) / 20.0);
}

constexpr double tone1 = 440.0, tone2 = 660.0;
}

TEST (DjMixer, DefaultsPassDeckOneUnchangedAtLeftEnd)
{
    DjMixer mixer;
    mixer.prepare (rate, block);
    // At -1 only deck 1 remains: its noise must come through within 1e-4, and deck 2's 660 Hz must
    // be gone.
    mixer.crossfader = -1.0f;
    auto deck1 = noise (0.5);
    const auto reference = deck1;
    const auto run = mix (mixer, deck1, sine (tone2, 0.5));

    double maxError = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < reference.getNumSamples(); ++i)
            maxError = std::max (maxError, (double) std::abs (run.master.getSample (ch, i) - reference.getSample (ch, i)));
    EXPECT_LT (maxError, 1e-4);
    // With no channel cued, the cue bus must be exactly silent.
    EXPECT_EQ (measure::peak (run.cue.getReadPointer (0), (size_t) run.cue.getNumSamples()), 0.0);
}

TEST (DjMixer, CrossfaderIsConstantPowerAcrossItsRange)
{
    // Steps x through -1, -0.75, ..., 1. The 1.0001 bound lets the last step, x = 1, run.
    for (float x = -1.0f; x <= 1.0001f; x += 0.25f)
    {
        DjMixer mixer;
        mixer.prepare (rate, block);
        mixer.crossfader = x;
        const auto run = mix (mixer, sine (tone1, 0.5), sine (tone2, 0.5));
        const double g1 = gainOf (run.master, 0, tone1, 0.5f);
        const double g2 = gainOf (run.master, 0, tone2, 0.5f);
        // Maps x in [-1, 1] to an angle in [0, pi/2]. For example, x = 0 gives pi/4, so both gains
        // should be 0.7071 and their squares should sum to 1.
        const double a = (x + 1.0) * 0.25 * M_PI;
        EXPECT_NEAR (g1, std::cos (a), 0.003) << "crossfader " << x;
        EXPECT_NEAR (g2, std::sin (a), 0.003) << "crossfader " << x;
        EXPECT_NEAR (g1 * g1 + g2 * g2, 1.0, 0.005) << "crossfader " << x;
    }

    // The static crossfaderGains is also checked directly, without rendering any audio.
    float g1 = 0.0f, g2 = 0.0f;
    DjMixer::crossfaderGains (0.0f, g1, g2);
    EXPECT_NEAR (g1, 0.7071f, 1e-4f);
    EXPECT_NEAR (g2, 0.7071f, 1e-4f);
    DjMixer::crossfaderGains (1.0f, g1, g2);
    EXPECT_NEAR (g1, 0.0f, 1e-6f);
    EXPECT_NEAR (g2, 1.0f, 1e-6f);
}

TEST (DjMixer, MasterVolumeAndMasterMeters)
{
    DjMixer mixer;
    mixer.prepare (rate, block);
    mixer.crossfader = -1.0f;
    mixer.masterVolume = 0.5f;
    // Deck 1 at 0.8 through a master volume of 0.5 gives a peak of 0.4, the figure the meter
    // bounds below use.
    const auto run = mix (mixer, sine (tone1, 0.25, 0.8f), silence (0.25));
    EXPECT_NEAR (gainOf (run.master, 0, tone1, 0.8f), 0.5, 0.005);
    EXPECT_NEAR (gainOf (run.master, 1, tone1, 0.8f), 0.5, 0.005);
    // A steady tone holds the meter between its peak and one decay step below
    // (a block whose peak falls a hair short of the last one decays it).
    EXPECT_GE (mixer.masterPeakL.load(), 0.4f * 0.92f - 1e-3f);
    EXPECT_LE (mixer.masterPeakL.load(), 0.4f + 1e-3f);
    EXPECT_EQ (mixer.masterPeakR.load(), mixer.masterPeakL.load());

    // Silence: the master meters fall by 0.92 per block.
    const float before = mixer.masterPeakL.load();
    // Exactly one block of silence, so the meter takes exactly one 0.92 decay step.
    mix (mixer, silence ((double) block / rate), silence ((double) block / rate));
    EXPECT_NEAR (mixer.masterPeakL.load(), before * 0.92f, 1e-5f);
    mixer.reset();
    EXPECT_EQ (mixer.masterPeakL.load(), 0.0f);
    EXPECT_EQ (mixer.masterPeakR.load(), 0.0f);
}

TEST (DjMixer, HeadphoneCueIsPreFader)
{
    DjMixer mixer;
    mixer.prepare (rate, block);
    mixer.crossfader = -1.0f;
    mixer.channel1.cue = true;
    // A volume of 0 closes deck 1's fader. The cue must still carry the deck at unity gain, which
    // shows the cue is tapped before the fader.
    mixer.channel1.volume = 0.0f;
    const auto run = mix (mixer, sine (tone1, 0.25), sine (tone2, 0.25));

    // Deck 1 is in the headphones but not in the master; its meters move.
    EXPECT_NEAR (gainOf (run.cue, 0, tone1, 0.5f), 1.0, 0.005);
    EXPECT_NEAR (gainOf (run.cue, 1, tone1, 0.5f), 1.0, 0.005);
    EXPECT_LT (levelDb (run.cue, 0, tone2), -100.0);
    EXPECT_LT (measure::peak (run.master.getReadPointer (0), (size_t) run.master.getNumSamples()), 1e-6);
    EXPECT_GE (mixer.channel1.peakL.load(), 0.5f * 0.92f - 1e-3f);
    EXPECT_LE (mixer.channel1.peakL.load(), 0.5f + 1e-3f);
}

TEST (DjMixer, CueMixBlendsPreFaderListenWithMaster)
{
    // Deck 1 (440 Hz) is cued; deck 2 (660 Hz) alone is in the master.
    struct Case { float cueMix; float phones; double cueGain; double masterGain; };
    // The fields are cueMix, phonesVolume, the expected cue gain of deck 1's tone and the expected
    // cue gain of the master's tone. The rows fit cueGain = (1 - cueMix) x phones and masterGain =
    // cueMix x phones; for example, cueMix 0.5 with phones 1 gives 0.5 and 0.5.
    const Case cases[] = {
        { 0.0f, 1.0f, 1.0, 0.0 },
        { 0.001f, 1.0f, 1.0, 0.0 },
        { 0.5f, 1.0f, 0.5, 0.5 },
        { 1.0f, 1.0f, 0.0, 1.0 },
        { 1.0f, 0.5f, 0.0, 0.5 },
        { 0.0f, 0.25f, 0.25, 0.0 },
    };
    for (const auto& c : cases)
    {
        DjMixer mixer;
        mixer.prepare (rate, block);
        // At +1 only deck 2 is in the master, so any 660 Hz in the cue can only come from the
        // master blend.
        mixer.crossfader = 1.0f;
        mixer.channel1.cue = true;
        mixer.cueMix = c.cueMix;
        mixer.phonesVolume = c.phones;
        const auto run = mix (mixer, sine (tone1, 0.25), sine (tone2, 0.25));
        EXPECT_NEAR (gainOf (run.cue, 0, tone1, 0.5f), c.cueGain, 0.005) << "cueMix " << c.cueMix << " phones " << c.phones;
        EXPECT_NEAR (gainOf (run.cue, 0, tone2, 0.5f), c.masterGain, 0.005) << "cueMix " << c.cueMix << " phones " << c.phones;
        // The headphone controls never change the master.
        EXPECT_NEAR (gainOf (run.master, 0, tone2, 0.5f), 1.0, 0.005);
    }
}

TEST (DjMixer, EffectsActAfterTheFaderAtTheDeckTempo)
{
    // An echo of one beat at 120 BPM on deck 1: the impulse comes back 0.5 s
    // later, scaled by the fader; with the fader closed nothing comes back.
    for (float fader : { 1.0f, 0.5f, 0.0f })
    {
        DjMixer mixer;
        mixer.prepare (rate, block);
        mixer.crossfader = -1.0f;
        mixer.deckBpm1 = 120.0f;
        // Deck 2's different tempo would put the repeat at 60/90 = 0.667 s, so a repeat at 0.5 s
        // shows that chain 1 follows deck 1's tempo.
        mixer.deckBpm2 = 90.0f;
        mixer.channel1.volume = fader;
        auto& slot = mixer.fxChain1.slots[0];
        slot.type = fxEcho;
        slot.param = 0.9f;
        slot.mix = 1.0f;
        slot.enabled = true;

        const auto run = mix (mixer, impulse (0.75), silence (0.75));
        // d is one beat at 120 BPM, measured in samples.
        const int d = (int) (0.5 * rate);
        EXPECT_NEAR (run.master.getSample (0, d), fader, 1e-3) << "fader " << fader;
        // With a mix of 1, nothing may appear before the repeat, so the dry impulse itself must be
        // absent.
        EXPECT_NEAR (measure::peak (run.master.getReadPointer (0), (size_t) d), 0.0, 1e-3) << "fader " << fader;
    }
}
