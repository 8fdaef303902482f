#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How often the framework's refresh clock of our main window runs. On X11,
// JUCE 7 paints each window from a timer at the display's refresh rate (100
// Hz when the display reports none), whether or not anything waits to be
// painted: at rest that clock alone would wake the program a hundred times a
// second. The frame driver slows it while nothing moves and gives it back its
// full rate the moment something does. While it is slow, a repaint that
// anything in the window asks for (a key typed into a box, a clock) is painted
// at once rather than at the next slow tick. Message thread only.
class WindowRefreshRate : private juce::Timer,
                          private juce::AsyncUpdater
{
public:
    WindowRefreshRate();
    ~WindowRefreshRate() override;

    // The rate of the clock of the window that holds the component: hz, or
    // the display's own rate for 0. Applies to the windows the framework
    // opens afterwards too, until the next call.
    void set (juce::Component& anyComponentInWindow, int hz);

    // The full rate for a display that reports none.
    static constexpr int fallbackHz = 60;

    // Sends what the framework has drawn into its windows to the X server
    // once the message being handled now is done. The framework copies a
    // painted frame with a request it does not flush; until something else
    // flushes the connection the copy waits, and at the next refresh tick
    // the framework, still waiting for it to complete, skips that frame.
    // Called on every tick of the frame driver.
    void sendDrawingSoon();

private:
    class RepaintHook;
    class DrawingSender;

    void timerCallback() override;
    void handleAsyncUpdate() override;
    void repaintAsked();
    void watchRepaints (juce::Component& window);
    void stopWatching();

    juce::Component::SafePointer<juce::Component> target, watched;
    RepaintHook* hook = nullptr;   // owned by the watched window
    std::unique_ptr<DrawingSender> drawingSender;
    int resendsLeft = 0;
    int rate = 0;

    JUCE_DECLARE_NON_COPYABLE (WindowRefreshRate)
};
