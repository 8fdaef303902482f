/*
 * Checks that DjMixer::process makes no heap allocations once it is prepared, and that the counter
 * used for this check really registers allocations. The first test switches every effect, cue and
 * crossfade path on. It then runs eight blocks whose sizes and knob settings change each round,
 * and adds up what an AllocationCounter sees around each process call. The second test grows a
 * buffer and news an int under a counter. Both tests skip when AllocationCounter::available() is
 * false.
 */
#include "engine/mixing/DjMixer.h"
#include "engine/mixing/MixerTestSetup.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

namespace
{
void switchEverythingOn (DjMixer& mixer)
{
    switchAllEffectsOn (mixer, 0.6f, 0.5f);
    mixer.channel1.cue = true;
    mixer.channel2.cue = true;
    mixer.cueMix = 0.5f;
    mixer.crossfader = 0.3f;
}

// Fills every channel with noise in [-0.5, 0.5) from a seeded generator, so each round's input can
// be repeated.
void fill (juce::AudioBuffer<float>& b, int seed)
{
    juce::Random random (seed);
    for (int ch = 0; ch < b.getNumChannels(); ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            b.setSample (ch, i, random.nextFloat() - 0.5f);
}
}

TEST (DjMixerAllocation, ProcessAllocatesNothing)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    constexpr int prepared = 512;
    DjMixer mixer;
    mixer.prepare (48000.0, prepared);
    switchEverythingOn (mixer);

    // Blocks of the prepared size and (against the engine's promise) four
    // times longer; knobs move between blocks so that every filter and
    // effect setting is recomputed.
    juce::AudioBuffer<float> deck1 (2, 4 * prepared), deck2 (2, 4 * prepared), master (2, 4 * prepared), cue (2, 4 * prepared);
    // Round r uses sizes[r % 4]: 512, 2048, 100, 512, and then the same again. The 2048-sample
    // block runs past the prepared 512.
    const int sizes[] = { prepared, 4 * prepared, 100, prepared };
    const float filters[] = { -0.6f, 0.0f, 0.7f, -0.02f };
    long allocations = 0;
    for (int round = 0; round < 8; ++round)
    {
        const int n = sizes[round % 4];
        fill (deck1, round);
        fill (deck2, round + 100);
        mixer.channel1.filter = filters[round % 4];
        mixer.channel2.filter = -filters[round % 4];
        mixer.channel1.eqLow = 0.1f * (float) round;
        mixer.channel2.eqHigh = 1.0f - 0.1f * (float) round;
        mixer.fxChain1.slots[0].param = 0.12f * (float) round;
        mixer.fxChain2.slots[2].param = 0.12f * (float) round;
        // Switching the tempo between 128 and 0 changes the tempo-following settings on every
        // round.
        mixer.deckBpm1 = round % 2 == 0 ? 128.0f : 0.0f;

        // The counter is built just before process and read just after, so the buffer fills and
        // knob writes above are not counted.
        AllocationCounter counter;
        mixer.process (deck1, deck2, master, cue, n);
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}

TEST (DjMixerAllocation, CounterSeesAllocations)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    AllocationCounter counter;
    juce::AudioBuffer<float> grown (2, 16);
    // Growing the buffer and newing the int must each register, giving at least two. Without this
    // check, the first test could pass simply because nothing gets counted.
    grown.setSize (2, 100000);
    auto* p = new int (3);
    delete p;
    EXPECT_GE (counter.count(), 2);
}
