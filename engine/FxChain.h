#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The three effect slots of one deck, after its channel fader.
struct FxChain
{
    double sampleRate = 44100.0;
    int blockSize = 512;

    void prepare (double newSampleRate, int newBlockSize);
    void process (juce::AudioBuffer<float>& buffer, int n, float bpm);
    void reset();
};
