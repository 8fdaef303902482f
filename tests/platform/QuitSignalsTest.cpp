#include "platform/QuitSignals.h"

#include <gtest/gtest.h>

// The watchdog's rule, judged on the two figures it sees: how long the quit
// has run and how long ago its work last moved. A quit that has stopped
// moving ends once it has had its time; one whose save still moves is
// never cut; nothing outlives the ceiling.
TEST (QuitSignals, TheWatchdogEndsAQuitThatStoppedMovingNeverASaveThatMoves)
{
    constexpr long long t = QuitSignals::watchdogMs;
    struct Case { const char* what; long long sinceStart, sinceProgress; bool ends; };
    const Case cases[] = {
        { "nothing to save, within its time",          t - 1,        t - 1,        false },
        { "nothing to save, at its time",              t,            t,            true  },
        { "a read that hangs from the start",          t + 100,      t + 100,      true  },
        { "a save that moved a moment ago",            t + 100,      100,          false },
        { "a save of a minute, still moving",          60 * 1000,    50,           false },
        { "a save that moved, then hung",              30 * 1000,    t,            true  },
        { "moved just inside the window",              30 * 1000,    t - 1,        false },
        { "moving, but past the ceiling",              QuitSignals::maxQuitMs, 10, true  },
    };
    for (const auto& c : cases)
        EXPECT_EQ (QuitSignals::quitHasStalled (c.sinceStart, c.sinceProgress), c.ends) << c.what;
}
