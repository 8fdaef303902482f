/*
 * Checks that each job handed to start runs and that wait blocks until it has finished, even when
 * the job sleeps for 1 ms. Also checks that the helper can be destroyed while idle or after a job.
 */
#include "engine/analysis/HelperThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>

TEST (HelperThread, RunsEachJobAndWaitReturnsWhenItIsDone)
{
    HelperThread helper;
    std::vector<int> done;

    for (int i = 0; i < 200; ++i)
    {
        helper.start ([&done, i] {
            if (i % 40 == 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            done.push_back (i);
        });
        // The size and last-value checks only hold if wait makes the job's push visible here.
        helper.wait();
        ASSERT_EQ (done.size(), (size_t) i + 1);
        ASSERT_EQ (done.back(), i);
    }

    helper.wait();   // nothing pending: returns at once
}

TEST (HelperThread, EndsCleanlyWithOrWithoutWork)
{
    { HelperThread idle; }

    std::atomic<int> runs { 0 };
    {
        HelperThread helper;
        helper.start ([&runs] { ++runs; });
        helper.wait();
    }
    EXPECT_EQ (runs.load(), 1);
}
