/*
 * Drives a JACK period change. start hands the request to a worker, whose answer comes back to
 * periodRequested on the message thread through callAsync. periodRequested either finishes at once
 * or polls from the timer until the device reports the wanted size or the deadline passes. finish
 * is the only exit: it stops the timer, clears running and passes the device's current period to
 * done.
 */
#include "preferences/JackPeriodChange.h"

#include "common/BackgroundWork.h"
#include "platform/JackBufferSize.h"

JackPeriodChange::JackPeriodChange (juce::AudioDeviceManager& m, std::function<void()> prepare)
    : manager (m), prepareForPeriod (std::move (prepare)), alive (std::make_shared<JackPeriodChange*> (this))
{
}

JackPeriodChange::~JackPeriodChange()
{
    stopTimer();
    *alive = nullptr;
}

bool JackPeriodChange::start (int frames, std::function<void (int)> done)
{
    if (running)
        return false;
    running = true;
    wanted = frames;
    onDone = std::move (done);

    auto token = alive;
    const bool launched = BackgroundWork::launch ([frames, token]
    {
        const bool taken = JackBufferSize::request (frames);
        juce::MessageManager::callAsync ([token, taken]
        {
            if (auto* self = *token)
                self->periodRequested (taken);
        });
    });
    // When no worker can be started, the change ends at once as not taken, so done still runs and
    // running is cleared.
    if (! launched)
        periodRequested (false);
    return true;
}

bool JackPeriodChange::deviceRunsAtWantedPeriod()
{
    auto* device = manager.getCurrentAudioDevice();
    return device != nullptr && device->isOpen() && device->getCurrentBufferSizeSamples() == wanted;
}

void JackPeriodChange::periodRequested (bool taken)
{
    if (! taken)
    {
        finish();
        return;
    }
    if (deviceRunsAtWantedPeriod())
    {
        prepareForPeriod();
        finish();
        return;
    }
    giveUpAtMs = juce::Time::getMillisecondCounterHiRes() + waitForDeviceMs;
    startTimer (lookEveryMs);
}

void JackPeriodChange::timerCallback()
{
    if (deviceRunsAtWantedPeriod())
    {
        // Opened again by the engine: the device manager has prepared what
        // it feeds already; once more does no harm.
        prepareForPeriod();
        finish();
    }
    else if (juce::Time::getMillisecondCounterHiRes() >= giveUpAtMs)
    {
        finish();
    }
}

void JackPeriodChange::finish()
{
    stopTimer();
    running = false;
    auto* device = manager.getCurrentAudioDevice();
    const int now = device != nullptr ? device->getCurrentBufferSizeSamples() : 0;
    // onDone is moved out before the call, so a done that starts a new change keeps the new
    // callback.
    if (auto done = std::move (onDone))
        done (now);
}
