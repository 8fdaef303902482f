/*
 * Hands a test's buffer to a pad in the same steps a loader uses, stopping the pad before taking
 * its lock.
 */
#include "support/SamplerPads.h"

void installPad (SamplerBank& bank, int index, juce::AudioBuffer<float> sample)
{
    auto& pad = bank.pads[(size_t) index];
    pad.playing = false;
    const juce::SpinLock::ScopedLockType lock (pad.padLock);
    pad.sample = std::move (sample);
    pad.sampleGeneration.fetch_add (1);
}
