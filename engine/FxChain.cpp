/*
 * Stores the rate and block size; process and reset leave the audio untouched.
 */
#include "engine/FxChain.h"

void FxChain::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
}

void FxChain::process (juce::AudioBuffer<float>&, int, float) {}

void FxChain::reset() {}
