#pragma once

#include "common/OnlineKeyActions.h"

// The preferences window's Streaming and AI Match tabs, served by the YouTube
// and AI services' settings accessors.
class OnlineKeyLink
{
public:
    static OnlineKeyActions actions();
};
