/*
 * Runs one deck's three effect slots in series, each slot working on the output of the slot before
 * it. All three share one dry buffer, which each slot refills with its own input. prepare sizes
 * that buffer, and process does nothing until it has.
 */
#include "engine/mixing/FxChain.h"

FxChain::FxChain()
{
    slots[0].type = fxEcho;
    slots[1].type = fxFlanger;
    slots[2].type = fxGate;
}

void FxChain::prepare (double newSampleRate, int newBlockSize)
{
    sampleRate = newSampleRate;
    blockSize = juce::jmax (1, newBlockSize);
    dryBuffer.setSize (2, blockSize);
    dryBuffer.clear();
    for (auto& slot : slots)
        slot.prepare (sampleRate, blockSize);
}

void FxChain::process (juce::AudioBuffer<float>& buffer, int n, float bpm)
{
    n = juce::jmin (n, buffer.getNumSamples());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || channels <= 0 || dryBuffer.getNumSamples() < blockSize)
        return;

    for (int start = 0; start < n; start += blockSize)
    {
        // Example: n 1024 with a blockSize of 512 runs as two pieces of 512; an n of 700 runs as
        // 512 and then 188.
        const int length = juce::jmin (blockSize, n - start);
        // A view of this piece of the caller's buffer: no copy, and with two
        // channels the buffer keeps its channel table inside itself.
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), channels, start, length);
        for (auto& slot : slots)
            if (slot.enabled.load())
                slot.process (piece, dryBuffer, length, sampleRate, bpm);
    }
}

void FxChain::reset()
{
    dryBuffer.clear();
    for (auto& slot : slots)
        slot.reset();
}
