#include "platform/ChildReaper.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // A child that ends at once; in our process group, or in one of its own
    // as the process runner's children are.
    pid_t startChild (bool ownGroup)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            if (ownGroup)
                ::setpgid (0, 0);
            ::_exit (7);
        }
        if (ownGroup && child > 0)
            ::setpgid (child, child);
        return child;
    }

    // The child has ended and waits to be reaped.
    bool isZombie (pid_t pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        return stat.fromLastOccurrenceOf (") ", false, false).startsWith ("Z");
    }

    // Enough checks to reap this test's children after any number of
    // left-overs a test process could gather.
    constexpr int maxChecks = 200;

    bool waitForZombie (pid_t pid)
    {
        for (int i = 0; i < 20000 && ! isZombie (pid); ++i)
            juce::Thread::sleep (1);
        return isZombie (pid);
    }
}

// A child left in our group is reaped at the second check that finds it
// ended, not at the first: whoever started it has one check interval to
// collect it themselves. Children other tests left in the group may come
// first; the checks go on until this one is gone, one more per check.
TEST (ChildReaper, ReapsAnEndedChildOfOurGroupAtTheSecondCheck)
{
    const pid_t child = startChild (false);
    ASSERT_GT (child, 0);
    ASSERT_TRUE (waitForZombie (child));

    ChildReaper::check();
    EXPECT_TRUE (isZombie (child)) << "left for its owner at the first check";
    for (int check = 0; check < maxChecks && isZombie (child); ++check)
        ChildReaper::check();
    EXPECT_FALSE (isZombie (child));
    int status = 0;
    EXPECT_EQ (::waitpid (child, &status, WNOHANG), -1) << "already reaped";
}

// Several left-over children all go, one more per check.
TEST (ChildReaper, ReapsEveryLeftOverChild)
{
    std::vector<pid_t> children;
    for (int i = 0; i < 3; ++i)
    {
        children.push_back (startChild (false));
        ASSERT_GT (children.back(), 0);
        ASSERT_TRUE (waitForZombie (children.back()));
    }

    const auto anyLeft = [&]
    {
        return std::any_of (children.begin(), children.end(), [] (pid_t child) { return isZombie (child); });
    };
    int reaped = 0;
    for (int check = 0; check < maxChecks && anyLeft(); ++check)
        reaped += ChildReaper::check();
    EXPECT_GE (reaped, 3);
    for (auto child : children)
        EXPECT_FALSE (isZombie (child)) << child;
}

// The process runner's children have groups of their own: their exit status
// stays for the runner, however many checks pass. (The checks may reap what
// other tests left in our group meanwhile: that is their work.)
TEST (ChildReaper, LeavesChildrenOfOtherGroupsToTheirOwner)
{
    const pid_t child = startChild (true);
    ASSERT_GT (child, 0);
    ASSERT_TRUE (waitForZombie (child));

    for (int check = 0; check < 3; ++check)
    {
        ChildReaper::check();
        EXPECT_TRUE (isZombie (child)) << "still there for its owner after check " << check + 1;
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    EXPECT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 7);
}
