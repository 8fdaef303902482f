#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

// Changes the JACK server's period for the engine's device without holding
// up the message thread. The server owns the period: it is asked on a worker
// of its own (the server stops every client's processing while it changes
// the size, and a client's open and close are round trips to the server).
// The device is not opened again: its client follows the server to the new
// period, and what it feeds is prepared for the new size on the message
// thread. A device the server dropped meanwhile is the engine's to open
// again (it reopens a device that went away); the change waits for that,
// looking every 50 ms from a timer, up to 3 s. Message thread only.
class JackPeriodChange : private juce::Timer
{
public:
    // prepare runs on the message thread once the device runs at the new
    // period, to prepare what the device feeds for the new block size.
    JackPeriodChange (juce::AudioDeviceManager& manager, std::function<void()> prepare);
    ~JackPeriodChange() override;

    // Starts a change to frames per period. done runs on the message thread
    // once the outcome is known, with the period the device reports then (0
    // when there is no device). While a change runs another is refused
    // (false).
    bool start (int frames, std::function<void (int periodNow)> done);
    bool isRunning() const noexcept { return running; }

    static constexpr int lookEveryMs = 50, waitForDeviceMs = 3000;

private:
    void timerCallback() override;
    void periodRequested (bool taken);
    bool deviceRunsAtWantedPeriod();
    void finish();

    juce::AudioDeviceManager& manager;
    std::function<void()> prepareForPeriod;
    std::function<void (int)> onDone;
    int wanted = 0;
    double giveUpAtMs = 0.0;
    bool running = false;
    // Cleared by the destructor: a worker's answer that comes later is dropped.
    std::shared_ptr<JackPeriodChange*> alive;

    JUCE_DECLARE_NON_COPYABLE (JackPeriodChange)
};
