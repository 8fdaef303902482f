#include "platform/ChildReaper.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <memory>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // The ended child the previous check found first and left alone.
    // Message thread only (the timer), or a test's own thread.
    pid_t seenEnded = 0;

    struct CheckTimer : juce::Timer
    {
        void timerCallback() override { ChildReaper::check(); }
    };
    std::unique_ptr<CheckTimer> timer;
}

int ChildReaper::check()
{
    const pid_t group = ::getpgrp();
    pid_t newlyEnded = 0;
    int reaped = 0;

    // waitid with WNOWAIT names an ended child of the group without
    // collecting it, so one that is new to us stays there for its owner.
    // It always names the same first one: look no further than the first
    // that is new, the next check reaps it and goes on from there.
    for (;;)
    {
        siginfo_t info {};
        if (::waitid (P_PGID, (id_t) group, &info, WEXITED | WNOHANG | WNOWAIT) != 0)
        {
            if (errno == EINTR)
                continue;
            break;   // ECHILD: no child in the group
        }
        const pid_t child = info.si_pid;
        if (child <= 0)
            break;   // children in the group, none ended

        if (child != seenEnded)
        {
            newlyEnded = child;
            break;
        }
        int status = 0;
        if (::waitpid (child, &status, WNOHANG) == child)
            ++reaped;
        seenEnded = 0;
    }

    seenEnded = newlyEnded;
    return reaped;
}

void ChildReaper::start()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (timer == nullptr)
        timer = std::make_unique<CheckTimer>();
    timer->startTimer (checkIntervalMs);
}

void ChildReaper::stop()
{
    JUCE_ASSERT_MESSAGE_THREAD
    timer.reset();
}
