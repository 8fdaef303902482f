/*
 * Tests the process-wide BackgroundWork registry of launched jobs. waitForAll returns false when
 * jobs run longer than its time in milliseconds and true once they have ended. running() reports
 * how many jobs are still out. A job's captured objects are destroyed before waitForAll reports
 * the job as finished.
 */
#include "common/BackgroundWork.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST (BackgroundWork, TheEndWaitsForRunningWorkAndGivesUpAfterItsTime)
{
    // The job count is shared by the whole process, so each test first makes sure nothing is still
    // running from before.
    ASSERT_TRUE (BackgroundWork::waitForAll (5000)) << "nothing left from before";

    std::atomic<bool> release { false };
    std::atomic<int> finished { 0 };
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (BackgroundWork::launch ([&]
        {
            while (! release.load())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            ++finished;
        }));

    EXPECT_EQ (BackgroundWork::running(), 3);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE (BackgroundWork::waitForAll (100)) << "work that runs on is waited for only so long";
    // The bound is 90 ms rather than 100 ms, which leaves room for clock granularity while still
    // proving the wait was not cut short.
    EXPECT_GE (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (90));

    release = true;
    EXPECT_TRUE (BackgroundWork::waitForAll (5000));
    EXPECT_EQ (finished.load(), 3);
    EXPECT_EQ (BackgroundWork::running(), 0);
}

TEST (BackgroundWork, WhatTheWorkHoldsIsReleasedBeforeItCountsItselfOut)
{
    // A worker's captures (callbacks, strings) must be gone once the wait
    // says so: static objects they use are destroyed after it.
    auto held = std::make_shared<int> (7);
    std::weak_ptr<int> watch = held;
    ASSERT_TRUE (BackgroundWork::launch ([held = std::move (held)] { std::this_thread::sleep_for (std::chrono::milliseconds (20)); }));
    ASSERT_TRUE (BackgroundWork::waitForAll (5000));
    // The weak_ptr expires only once the lambda holding the last shared_ptr has been destroyed, so
    // this shows the job's captures are gone by the time waitForAll returns.
    EXPECT_TRUE (watch.expired());
}
