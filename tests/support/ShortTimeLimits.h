#pragma once

#include "platform/HttpClient.h"

// While it lives, every HTTP request's overall deadline (where it has one)
// is at most longestDeadlineMs and its low-speed window at most
// longestLowSpeedSeconds: tests see a time limit act, or see that there is
// none, without waiting for the real one. Limits are only ever shortened.
class ShortTimeLimits
{
public:
    ShortTimeLimits (int longestDeadlineMs, int longestLowSpeedSeconds)
    {
        HttpClient::setTimeLimitCapsForTesting (longestDeadlineMs, longestLowSpeedSeconds);
    }
    ~ShortTimeLimits() { HttpClient::setTimeLimitCapsForTesting (0, 0); }

    ShortTimeLimits (const ShortTimeLimits&) = delete;
    ShortTimeLimits& operator= (const ShortTimeLimits&) = delete;
};
