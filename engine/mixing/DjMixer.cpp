/*
 * Mixes one block of both decks on the audio thread. Each deck passes its guard, then its strip
 * (which also feeds the cue bus for pre-fader listen), then its effect chain. settleChannel then
 * bounds it, and the crossfader and master volume sum both decks into the master. The cue bus is
 * cleared first so that only this block reaches it, and at the end it is blended with the finished
 * master, scaled by the phones volume and limited. prepare must run before process, because every
 * stage takes its sample rate and block size from it.
 */
#include "engine/mixing/DjMixer.h"

#include <cmath>

// The sample rate kept here is the one process hands to the strips on every block; the effect
// chains also take blockSize, the piece size they split longer blocks into.
void DjMixer::prepare (double newSampleRate, int blockSize)
{
    sampleRate = newSampleRate;
    channel1.prepare (newSampleRate);
    channel2.prepare (newSampleRate);
    fxChain1.prepare (newSampleRate, blockSize);
    fxChain2.prepare (newSampleRate, blockSize);
    guard1.prepare (newSampleRate);
    guard2.prepare (newSampleRate);
    cueLimiter.prepare (newSampleRate);
}

void DjMixer::reset()
{
    channel1.reset();
    channel2.reset();
    fxChain1.reset();
    fxChain2.reset();
    guard1.reset();
    guard2.reset();
    cueLimiter.reset();
    // The master meters belong to the mixer, not to a strip, so they are cleared here.
    masterPeakL = 0.0f;
    masterPeakR = 0.0f;
}

float DjMixer::loudestMeter() const noexcept
{
    // The largest of all six meters, for example to tell when every meter has decayed below sight
    // before silenceMeters.
    return juce::jmax (juce::jmax (channel1.peakL.load(), channel1.peakR.load()),
                       juce::jmax (channel2.peakL.load(), channel2.peakR.load()),
                       juce::jmax (masterPeakL.load(), masterPeakR.load()));
}

void DjMixer::silenceMeters() noexcept
{
    for (auto* meter : { &channel1.peakL, &channel1.peakR, &channel2.peakL, &channel2.peakR, &masterPeakL, &masterPeakR })
        *meter = 0.0f;
}

void DjMixer::crossfaderGains (float position, float& gain1, float& gain2)
{
    // Maps position -1..+1 to an angle of 0..π/2, so the squares of the two gains always sum to 1
    // (constant power). For example, position 0 gives π/4 and both gains are about 0.707; position
    // -1 gives gain1 1 and gain2 0.
    const float a = (position + 1.0f) * 0.5f * juce::MathConstants<float>::halfPi;
    gain1 = std::cos (a);
    gain2 = std::sin (a);
}

void DjMixer::settleChannel (juce::AudioBuffer<float>& deck, ChannelStrip& strip, FxChain& chain, int n) noexcept
{
    const int channels = juce::jmin (2, deck.getNumChannels());
    bool broken = false;
    // A read-only check first: the usual block passes it and is never written.
    for (int ch = 0; ch < channels; ++ch)
        if (! SignalGuard::withinLevel (deck.getReadPointer (ch), n, channelCeiling))
        {
            auto* data = deck.getWritePointer (ch);
            // Tested against brokenLevel before sanitise rewrites the samples, because afterwards
            // they would all sit within channelCeiling; the OR keeps a fault found on either
            // channel.
            broken = ! SignalGuard::withinLevel (data, n, brokenLevel) || broken;
            SignalGuard::sanitise (data, n, channelCeiling);
        }

    if (broken)
    {
        // A filter or effect state that went wrong would keep this channel
        // broken: it starts again from silence.
        const float left = strip.peakL.load(), right = strip.peakR.load();
        strip.reset();
        strip.peakL = std::isfinite (left) ? juce::jmin (left, channelCeiling) : 0.0f;
        strip.peakR = std::isfinite (right) ? juce::jmin (right, channelCeiling) : 0.0f;
        chain.reset();
        // The block itself came from the broken state, so it is silenced as well.
        for (int ch = 0; ch < channels; ++ch)
            deck.clear (ch, 0, n);
    }
}

void DjMixer::process (juce::AudioBuffer<float>& deck1, juce::AudioBuffer<float>& deck2,
                       juce::AudioBuffer<float>& master, juce::AudioBuffer<float>& cueBus, int n)
{
    // n shrinks to the shortest of the deck and master buffers; the cue bus is limited on its own,
    // so a short cue bus never shortens the master.
    n = juce::jmin (n, deck1.getNumSamples(), deck2.getNumSamples(), master.getNumSamples());
    if (n <= 0 || deck1.getNumChannels() <= 0 || deck2.getNumChannels() <= 0 || master.getNumChannels() <= 0)
        return;
    const int cueSamples = juce::jmin (n, cueBus.getNumSamples());
    const int cueChannels = juce::jmin (2, cueBus.getNumChannels());

    // Cleared before the strips run, so the cue bus holds only this block's listen signal.
    for (int ch = 0; ch < cueChannels; ++ch)
        cueBus.clear (ch, 0, cueSamples);

    guard1.process (deck1, n);
    guard2.process (deck2, n);

    channel1.process (deck1, cueBus, n, sampleRate);
    channel2.process (deck2, cueBus, n, sampleRate);

    fxChain1.process (deck1, n, deckBpm1.load());
    fxChain2.process (deck2, n, deckBpm2.load());

    // Runs after the effects, so a fault in either the strip or the chain is caught, and the sum
    // below only ever sees finite samples bounded by channelCeiling.
    settleChannel (deck1, channel1, fxChain1, n);
    settleChannel (deck2, channel2, fxChain2, n);

    float g1 = 0.0f, g2 = 0.0f;
    crossfaderGains (juce::jlimit (-1.0f, 1.0f, crossfader.load()), g1, g2);
    const float mv = masterVolume.load();

    const int masterChannels = juce::jmin (2, master.getNumChannels());
    for (int ch = 0; ch < masterChannels; ++ch)
    {
        auto* out = master.getWritePointer (ch);
        // A mono deck feeds both master channels, through the jmin on its last channel.
        const auto* a = deck1.getReadPointer (juce::jmin (ch, deck1.getNumChannels() - 1));
        const auto* b = deck2.getReadPointer (juce::jmin (ch, deck2.getNumChannels() - 1));
        for (int i = 0; i < n; ++i)
            out[i] = (a[i] * g1 + b[i] * g2) * mv;
    }

    const float left = master.getMagnitude (0, 0, n);
    // A mono master shows its one level on both meters.
    const float right = masterChannels > 1 ? master.getMagnitude (1, 0, n) : left;
    masterPeakL = ChannelStrip::nextMeterValue (masterPeakL.load(), left);
    masterPeakR = ChannelStrip::nextMeterValue (masterPeakR.load(), right);

    const float blend = cueMix.load();
    const float phones = phonesVolume.load();
    for (int ch = 0; ch < cueChannels; ++ch)
    {
        auto* cue = cueBus.getWritePointer (ch);
        const auto* m = master.getReadPointer (juce::jmin (ch, masterChannels - 1));
        // Example: a blend of 0.25 gives 75% cue and 25% master; at 0.001 or below the listen
        // signal stays as it is.
        if (blend > 0.001f)
            for (int i = 0; i < cueSamples; ++i)
                cue[i] = (1.0f - blend) * cue[i] + blend * m[i];
        // The phones volume scales the blended bus, so it sets the master's level in the
        // headphones too.
        juce::FloatVectorOperations::multiply (cue, phones, cueSamples);
    }
    // The limit comes after the phones volume, so turning the volume up can never push the
    // headphones past full scale.
    if (cueChannels > 0)
        cueLimiter.process (cueBus, cueSamples);
}
