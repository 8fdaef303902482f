#pragma once

#include "engine/mixing/ChannelStrip.h"
#include "engine/mixing/FxChain.h"
#include "engine/mixing/SafetyLimiter.h"
#include "engine/mixing/SignalGuard.h"
#include <atomic>

// The two-channel mixer, run on the audio thread after the decks: strips,
// effect chains after the faders, constant-power crossfader, master volume
// and meters, and the headphone bus (pre-fader listen blended with the master).
//
// No deck can take the mix with it: each deck passes its SignalGuard before
// its strip (non-finite samples count as 0, a deck far beyond full scale is
// muted); after its strip and effects each channel is finite and bounded to
// channelCeiling, and a strip or effect chain that gave a non-finite or
// absurd sample is reset and its block silenced; the headphone bus leaves
// through a SafetyLimiter. The master leaves through the engine's limiter,
// after the pads.
class DjMixer
{
public:
    double sampleRate = 44100.0;
    ChannelStrip channel1, channel2;
    FxChain fxChain1, fxChain2;
    std::atomic<float> deckBpm1 { 120.0f };
    std::atomic<float> deckBpm2 { 120.0f };
    std::atomic<float> crossfader { 0.0f };    // -1 deck 1 alone .. +1 deck 2 alone
    std::atomic<float> masterVolume { 1.0f };
    std::atomic<float> phonesVolume { 1.0f };
    std::atomic<float> masterPeakL { 0.0f };
    std::atomic<float> masterPeakR { 0.0f };
    std::atomic<float> cueMix { 0.0f };        // 0 pre-fader listen only .. 1 master only

    SignalGuard guard1, guard2;                // audio thread: each deck where it enters
    SafetyLimiter cueLimiter;                  // audio thread: the headphone bus

    // Each channel's bound after its strip and effects (+36 dBFS): far
    // above full scale, so that loud real signals and EQ boosts pass, while
    // the sum of the channels stays finite. The output limiters do the rest.
    static constexpr float channelCeiling = 63.1f;
    // A channel sample beyond this means a filter or effect state went wrong.
    static constexpr float brokenLevel = 1.0e5f;

    void prepare (double newSampleRate, int blockSize);
    void reset();
    void process (juce::AudioBuffer<float>& deck1, juce::AudioBuffer<float>& deck2,
                  juce::AudioBuffer<float>& master, juce::AudioBuffer<float>& cueBus, int n);

    // Audio thread: the largest level any meter (channels and master) shows.
    float loudestMeter() const noexcept;
    // Audio thread: every meter to 0 (when all have decayed below sight).
    void silenceMeters() noexcept;

    // The crossfader's gains for deck 1 and deck 2 (cos and sin of a quarter turn).
    static void crossfaderGains (float position, float& gain1, float& gain2);

private:
    // Bounds one channel after its strip and effects, resetting them when
    // they gave a sample that only a broken state gives.
    static void settleChannel (juce::AudioBuffer<float>& deck, ChannelStrip& strip, FxChain& chain, int n) noexcept;
};
