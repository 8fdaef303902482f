#include "engine/analysis/SampleQueueThread.h"

#include <gtest/gtest.h>

#include <chrono>

TEST (SampleQueueThread, TheConsumerGetsEveryBlockInOrder)
{
    // A consumer slower than the producer now and then: the blocks still arrive
    // complete and in order, and finish() waits for the last one.
    std::vector<float> seen;
    std::vector<int> sizes;
    int calls = 0;
    SampleQueueThread queue (64, 64 * 500, [&] (const float* samples, int n) {
        if (++calls % 50 == 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        seen.insert (seen.end(), samples, samples + n);
        sizes.push_back (n);
    });

    float next = 0.0f;
    for (int block = 0; block < 500; ++block)
    {
        const int n = 1 + block % 64;
        queue.push (n, [&] (float* dest) {
            for (int i = 0; i < n; ++i)
                dest[i] = next++;
        });
    }
    queue.finish();

    ASSERT_EQ (sizes.size(), 500u);
    for (size_t i = 0; i < sizes.size(); ++i)
        ASSERT_EQ (sizes[i], 1 + (int) i % 64);
    ASSERT_EQ (seen.size(), (size_t) next);
    for (size_t i = 0; i < seen.size(); ++i)
        ASSERT_EQ (seen[i], (float) i);

    queue.finish();   // a second finish does nothing
}

TEST (SampleQueueThread, EmptyPushesAndNoPushesAreHarmless)
{
    int calls = 0;
    {
        SampleQueueThread queue (16, 0, [&] (const float*, int) { ++calls; });
        queue.push (0, [] (float*) { FAIL(); });
    }
    EXPECT_EQ (calls, 0);
}
