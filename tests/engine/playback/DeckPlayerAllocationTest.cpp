/*
 * Renders 400 blocks from a playing deck while its settings keep changing, and counts heap
 * allocations made inside each getNextAudioBlock call only. The test skips itself when
 * AllocationCounter cannot count.
 */
#include "engine/playback/DeckTestSetup.h"
#include "support/AllocationCounter.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

TEST (DeckPlayerAllocation, RenderingAllocatesNothingInAnyMode)
{
    if (! AllocationCounter::available())
        GTEST_SKIP() << "the sanitizer owns the allocator";

    DeckRig rig (48000.0, 512);
    auto file = DeckRig::tempFile ("alloc.wav");
    ASSERT_TRUE (testaudio::writeSineWav (file, 44100.0, 2, 44100 * 10, 440.0, 0.5f));
    ASSERT_TRUE (rig.loadAndPlay (file, true, 0.0, 0.5));
    rig.deck.setLoop (1.0, 0.3, true);

    // Key lock on and off, pitch moving, a loop jumping back, the platter held
    // and moved both ways, blocks of the prepared size and longer.
    juce::AudioBuffer<float> out (2, 2048);
    long allocations = 0;
    for (int b = 0; b < 400; ++b)
    {
        // Eight phases of 50 blocks each. Key lock is on in even phases. startScratch is called on
        // every block of phase 4, the jog turns both ways from then on, and the scratch ends on
        // the first block of phase 7.
        const int phase = b / 50;
        rig.deck.keyLock = phase % 2 == 0;
        rig.deck.setPitchPercent ((float) (b % 9) - 4.0f);
        if (phase == 4)
            rig.deck.startScratch();
        if (phase >= 4)
            rig.deck.jogVelocity = (b % 20 < 10) ? 0.8f : -0.6f;
        if (phase == 7 && b % 50 == 0)
            rig.deck.endScratch();

        const int n = b % 5 == 0 ? 2048 : 512;
        rig.deck.waitForReadAhead (8 * n, 20000);
        AllocationCounter counter;
        rig.deck.getNextAudioBlock (juce::AudioSourceChannelInfo (&out, 0, n));
        allocations += counter.count();
    }
    EXPECT_EQ (allocations, 0);
}
