#pragma once

#include "engine/mixing/ChannelStrip.h"
#include "engine/mixing/FxChain.h"
#include <atomic>

// The two-channel mixer, run on the audio thread after the decks: strips,
// effect chains after the faders, constant-power crossfader, master volume
// and meters, and the headphone bus (pre-fader listen blended with the master).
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
};
