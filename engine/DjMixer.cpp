/*
 * Mixes two decks into the master. Each deck passes through its channel strip (which also feeds
 * the cue bus) and then its effect chain, and the two are summed through an equal-power crossfader
 * and the master volume. prepare must run before process, since it gives every stage the sample
 * rate.
 */
#include "engine/DjMixer.h"

void DjMixer::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    channel1.prepare (newSampleRate);
    channel2.prepare (newSampleRate);
    fxChain1.prepare (newSampleRate, blockSize);
    fxChain2.prepare (newSampleRate, blockSize);
}

void DjMixer::reset()
{
    channel1.reset();
    channel2.reset();
    fxChain1.reset();
    fxChain2.reset();
    masterPeakL = 0.0f;
    masterPeakR = 0.0f;
}

void DjMixer::process (juce::AudioBuffer<float>& deck1, juce::AudioBuffer<float>& deck2,
                       juce::AudioBuffer<float>& master, juce::AudioBuffer<float>& cueBus, int n)
{
    channel1.process (deck1, cueBus, n, sampleRate);
    channel2.process (deck2, cueBus, n, sampleRate);
    fxChain1.process (deck1, n, deckBpm1.load());
    fxChain2.process (deck2, n, deckBpm2.load());

    const float x = crossfader.load();
    // Maps x from -1..1 to an angle of 0..π/2; at x = 0 both gains are cos(π/4) ≈ 0.707, so g1² +
    // g2² = 1 everywhere.
    const float g1 = std::cos ((x + 1.0f) * 0.25f * juce::MathConstants<float>::pi);
    const float g2 = std::sin ((x + 1.0f) * 0.25f * juce::MathConstants<float>::pi);
    const float mv = masterVolume.load();
    for (int ch = 0; ch < 2; ++ch)
    {
        // The master is overwritten, not added to, on two channels, so every buffer here needs two
        // channels of at least n samples.
        master.copyFrom (ch, 0, deck1, ch, 0, n);
        master.applyGain (ch, 0, n, g1 * mv);
        master.addFrom (ch, 0, deck2, ch, 0, n, g2 * mv);
    }
}
