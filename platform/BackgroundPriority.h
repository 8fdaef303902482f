#pragma once

// JUCE 7 on Linux leaves threads it starts with a low priority at the normal
// nice value. This makes the calling thread yield to everything else for real.
// Nice 19 rather than SCHED_IDLE: an idle-class thread can starve for seconds
// on a busy machine and then miss its stop wait; at nice 19 it still gets a
// small share and stops in time. Threads it starts inherit the value.
class BackgroundPriority
{
public:
    // Puts the calling thread at nice 19. True when that took effect.
    static bool lowerCurrentThread();

    // The calling thread's nice value.
    static int currentNice();
};
