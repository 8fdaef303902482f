#pragma once

#include "engine/mixing/FxSlot.h"
#include <juce_audio_basics/juce_audio_basics.h>

// The three effect slots of one deck, in series after its channel fader.
struct FxChain
{
    double sampleRate = 44100.0;
    int blockSize = 512;
    FxSlot slots[3];
    juce::AudioBuffer<float> dryBuffer;   // each slot's input, for its dry/wet mix

    FxChain();

    void prepare (double newSampleRate, int newBlockSize);
    // Runs the enabled slots in order on the first n samples. A block longer
    // than the prepared size is run in pieces of the prepared size, so that
    // nothing is allocated on the audio thread.
    void process (juce::AudioBuffer<float>& buffer, int n, float bpm);
    void reset();
    // True while a slot is switched on (its tail may still sound).
    bool anyEnabled() const noexcept
    {
        for (auto& slot : slots)
            if (slot.enabled.load())
                return true;
        return false;
    }
};
