#pragma once

#include "platform/WindowRefreshRate.h"
#include "platform/XEventQueueWatch.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

// The one frame clock of the moving views (decks, meters, the scrolling
// waveform, control sync). It ticks at up to 60 Hz only while some client has
// something to show, and stops by itself once none has: at rest no view
// timer runs. One clock for all views rather than a timer each, because the
// cost of JUCE's timer thread grows with the number of running timers.
//
// While a client's component is on screen the frames follow the window's
// vertical blank (the window's own refresh clock, which runs anyway), so a
// frame's repaints are painted in the same pass and no timer is added;
// without a window on screen a 60 Hz timer stands in.
//
// Whatever may set something moving wakes it: a user action on a view, a
// load, a key. After a wake it runs for at least a short grace period, so
// that a change the audio thread makes a block later (a level rising, a
// deck starting) is seen before the clients are asked whether to go on.
//
// While it lives it also keeps X events from waiting in Xlib's queue for
// further input (XEventQueueWatch): a key, a click or an uncovered area is
// handled once the work in hand is done, however slowly the window's
// refresh clock runs at rest.
//
// Message thread only. Held through juce::SharedResourcePointer: the views
// share one driver that lives as long as any of them.
class FrameDriver : private juce::Timer
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;
        // Called once per frame while the driver runs; true while this client
        // still has something moving to show.
        virtual bool frameTick() = 0;
    };

    FrameDriver() = default;
    ~FrameDriver() override;

    // The component is the client's view: it must outlive the registration.
    void addClient (Client* client, juce::Component& view);
    void removeClient (Client* client);

    // Starts the frames (or extends the grace period when they run).
    void wake();

    bool isRunning() const noexcept         { return running; }
    juce::int64 getFramesTicked() const noexcept { return framesTicked; }
    juce::int64 getWakeCount() const noexcept { return wakes; }

    static constexpr int framesPerSecond = 60;
    static constexpr int graceFrames = 30;
    // The rate of the window's own refresh clock while the driver rests.
    // JUCE 7.0.5 restarts that clock only when the new rate in Hz differs
    // from the old interval in milliseconds: 10 Hz would never take over
    // from 100 Hz (10 ms), nor 100 Hz from 10 Hz (100 ms).
    static constexpr int restingRefreshHz = 4;

    // Wakes the driver on any press, drag, release, wheel turn or movement
    // of the mouse inside the component it is attached to (and its
    // children): the window's refresh clock then runs at full rate, so that
    // a control's own hover and press looks are painted at once.
    class MouseWaker : public juce::MouseListener
    {
    public:
        MouseWaker() = default;
        ~MouseWaker() override
        {
            if (attached != nullptr)
                attached->removeMouseListener (this);
        }

        void attachTo (juce::Component& c)
        {
            attached = &c;
            c.addMouseListener (this, true);
        }

        void mouseDown (const juce::MouseEvent&) override  { driver->wake(); }
        void mouseDrag (const juce::MouseEvent&) override  { driver->wake(); }
        void mouseUp (const juce::MouseEvent&) override    { driver->wake(); }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { driver->wake(); }
        void mouseDoubleClick (const juce::MouseEvent&) override { driver->wake(); }
        void mouseMove (const juce::MouseEvent&) override  { driver->wake(); }
        void mouseEnter (const juce::MouseEvent&) override { driver->wake(); }
        void mouseExit (const juce::MouseEvent&) override  { driver->wake(); }

    private:
        juce::SharedResourcePointer<FrameDriver> driver;
        juce::Component::SafePointer<juce::Component> attached;
    };

private:
    void timerCallback() override;
    void onVBlank();
    void tick();
    void startClock();
    void stopClock();
    void spanWholeWindow();
    juce::Component* viewOnScreen() const;

    struct Entry
    {
        Client* client;
        juce::Component* view;
    };
    std::vector<Entry> clients;
    WindowRefreshRate refreshRate;
    XEventQueueWatch queuedEvents;
    juce::VBlankAttachment vblank;
    juce::Component* vblankView = nullptr;
    bool running = false;
    double nextFrameMs = 0.0;
    int graceLeft = 0;
    int framesSinceWindowSpan = 0;
    juce::int64 framesTicked = 0, wakes = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FrameDriver)
};
