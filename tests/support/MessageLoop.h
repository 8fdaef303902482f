#pragma once

#include <functional>

// Runs the JUCE message loop on the calling (message) thread until the
// predicate holds or the timeout passes; returns the predicate's last value.
bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs);

// Runs the message loop for a fixed time.
void runMessageLoopFor (int milliseconds);
