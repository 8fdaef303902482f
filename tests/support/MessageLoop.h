#pragma once

#include <functional>

// Runs the JUCE message loop on the calling (message) thread until the
// predicate holds or the timeout passes; returns the predicate's last value.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs);

// Runs the message loop for a fixed time.
void runMessageLoopFor (int milliseconds);

// Runs the message loop until every message posted before the call (a
// button's click, a callAsync) and the messages those posted in turn, a few
// rounds deep, have been handled, however long the machine takes: the check
// that follows it ("nothing happened") then judges something that had its
// chance to happen. False when that did not come within timeoutMs.
bool runMessageLoopUntilPostedMessagesHandled (int timeoutMs = 20000);

// Runs the message loop until no background work (BackgroundWork: network
// look-ups, checks, downloads) runs any more and what it posted has been
// handled, however long the machine takes: a "nothing came back" check that
// follows judges work that has ended. False when that did not come within
// timeoutMs.
bool runMessageLoopUntilBackgroundWorkDone (int timeoutMs = 30000);
