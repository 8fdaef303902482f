/*
 * Checks both ways a DetachableWorker stop can end. A run that polls shouldExit and waits on its
 * Link is woken and joined, so stop returns true and the run's captured state is freed by the time
 * it returns. A run that ignores the request is let go once the stop's wait runs out: stop returns
 * false, and when the run later resumes, its whileOwned call reports false without running the
 * work. RunState is shared between the test and the run, so use_count shows when the run's thread
 * has dropped it.
 */
#include "library/DetachableWorker.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
    // What a run holds and reports; the test sees it go when the run's
    // thread lets go of it.
    struct RunState
    {
        juce::WaitableEvent release { true };
        std::atomic<bool> ownedBeforeStop { false }, ownedAfterRelease { false }, returned { false };
    };
}

TEST (DetachableWorkerTest, AStopJoinsARunThatEndsAndFreesWhatItHeld)
{
    DetachableWorker worker ("DetachableTest");
    auto state = std::make_shared<RunState>();
    worker.start ([state] (DetachableWorker::Link& link) {
        state->ownedBeforeStop = link.whileOwned ([] {});
        while (! link.shouldExit())
            link.wait (10000);
        state->returned = true;
    });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return state->ownedBeforeStop.load(); }, 10000));
    EXPECT_TRUE (worker.isRunning());

    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (worker.stop (10000));
    // The stop woke the run's wait rather than waiting it out.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    EXPECT_TRUE (state->returned.load());
    EXPECT_FALSE (worker.isRunning());
    // A count of 1 means the run's copy of the shared state was destroyed before stop returned.
    EXPECT_EQ (state.use_count(), 1);
}

TEST (DetachableWorkerTest, ARunHeldPastTheWaitIsLetGoAndNeverRunsOwnedWorkAgain)
{
    auto state = std::make_shared<RunState>();
    auto worker = std::make_unique<DetachableWorker> ("DetachableTest");
    worker->start ([state] (DetachableWorker::Link& link) {
        state->ownedBeforeStop = link.whileOwned ([] {});
        state->release.wait (-1);   // deaf to the request to end, like a read that hangs
        state->ownedAfterRelease = link.whileOwned ([] { ADD_FAILURE() << "owned work ran after the owner let go"; });
        state->returned = true;
    });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return state->ownedBeforeStop.load(); }, 10000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The run is blocked on release, so the 300 ms wait runs out: stop reports false yet returns
    // promptly, and the worker no longer counts as running.
    EXPECT_FALSE (worker->stop (300));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
    EXPECT_FALSE (worker->isRunning());
    worker.reset();
    EXPECT_FALSE (state->returned.load());

    state->release.signal();
    // The detached thread drops its copy only after its function returns, so the test polls the
    // count instead of checking it once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return state.use_count() == 1; }, 10000));
    EXPECT_TRUE (state->returned.load());
    EXPECT_FALSE (state->ownedAfterRelease.load());
}
