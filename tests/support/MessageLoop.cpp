/*
 * Pumps the JUCE message loop on the calling thread in 10 ms slices until a condition holds, a
 * fixed time passes, the queue has drained, or background work has ended. The background-work wait
 * first waits for BackgroundWork::running() to reach zero. It then drains the queue, so results
 * posted by that work are handled before it returns.
 */
#include "support/MessageLoop.h"

#include "common/BackgroundWork.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <memory>

bool runMessageLoopUntil (const std::function<bool()>& predicate, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    while (! predicate())
    {
        // At the deadline the predicate is checked once more, so a condition that became true in
        // the last slice still counts as success.
        if (juce::Time::getMillisecondCounter() >= deadline)
            return predicate();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }
    return true;
}

void runMessageLoopFor (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

bool runMessageLoopUntilPostedMessagesHandled (int timeoutMs)
{
    // The queue is handled in order: a marker posted now runs after what was
    // posted before it. Three rounds take in what those messages post.
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (int round = 0; round < 3; ++round)
    {
        // The flag is shared with the posted lambda, so it stays alive even if this function times
        // out and returns before the marker runs.
        auto done = std::make_shared<std::atomic<bool>> (false);
        juce::MessageManager::callAsync ([done] { done->store (true); });
        // All three rounds share one deadline, so each round gets only the time left and the whole
        // call stays within timeoutMs.
        const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
        if (left <= 0 || ! runMessageLoopUntil ([&] { return done->load(); }, left))
            return false;
    }
    return true;
}

bool runMessageLoopUntilBackgroundWorkDone (int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    if (! runMessageLoopUntil ([] { return BackgroundWork::running() == 0; }, timeoutMs))
        return false;
    const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
    // If waiting for the work used up the whole budget, left is zero or less and the result is
    // false without draining.
    return left > 0 && runMessageLoopUntilPostedMessagesHandled (left);
}
