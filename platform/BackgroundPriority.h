#pragma once

// JUCE 7 on Linux leaves threads it starts with a low priority at the normal
// scheduling class and nice value. These make the calling thread yield to
// everything else for real.
class BackgroundPriority
{
public:
    // Puts the calling thread into SCHED_IDLE and at nice 19 (either may be
    // refused; the other still applies). True when at least one took effect.
    static bool lowerCurrentThread();

    // The calling thread's nice value, and whether it runs under SCHED_IDLE.
    static int currentNice();
    static bool currentIsIdleScheduled();
};
