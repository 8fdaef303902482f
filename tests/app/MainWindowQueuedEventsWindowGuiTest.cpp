// X events never wait for further input. When the message thread waits for an
// answer from the X server, Xlib reads the events that came before it into
// its own queue; the connection is then quiet, and the framework, which reads
// events when the connection becomes readable, would leave them there until
// the server next sends something (at rest: the top bar's clock, a second
// later). Here another X client sends a key and an Expose to the main window,
// and the test makes a round trip on the program's connection before the
// message loop runs: each must be handled at once all the same. A waiting
// event waits for the next thing the server sends, at rest most of a second
// or more; the bound here only catches that, far above what a busy machine
// takes. bench/ui prints the figure against its target of a frame.
#include "app/EnglishMainWindow.h"
#include "app/MainComponent.h"
#include "support/MessageLoop.h"
#include "support/QueuedXEvents.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace
{
    // Far above a busy machine's median (a few frames at a load of 25 on
    // eight cores), far below the wait of an event left in the queue.
    constexpr double boundMs = 250.0;
    constexpr int f9Keysym = 0xffc6;   // XK_F9

    // Notes when a key reaches the main component (and lets it go on).
    struct KeyWatcher : juce::KeyListener
    {
        bool keyPressed (const juce::KeyPress& key, juce::Component*) override
        {
            if (key.getKeyCode() == juce::KeyPress::F9Key)
                ++presses;
            return false;
        }
        int presses = 0;
    };
}

class MainWindowQueuedEvents : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openEnglishMainWindow (main);
    }

    void TearDown() override
    {
        main.reset();
    }

    // The window at rest: no frames, the refresh clock slow, and the notices
    // that slowed it (sent again 40 and 250 ms later) long delivered, so
    // that nothing else is on its way from the server.
    void waitForRest()
    {
        ASSERT_TRUE (runMessageLoopUntil ([this] { return ! testAccess (*main).frameDriver.isRunning(); }, 5000));
        runMessageLoopFor (400);
    }

    // Runs the message loop until done and returns the time it took.
    static double msUntil (const std::function<bool()>& done)
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        runMessageLoopUntil (done, 3000);
        return done() ? juce::Time::getMillisecondCounterHiRes() - start : 3000.0;
    }

    // Half the attempts or more within the bound: a loaded machine may hold
    // up one dispatch, a waiting event holds up every one.
    static void expectHandledAtOnce (std::vector<double> waits, const char* what)
    {
        std::sort (waits.begin(), waits.end());
        EXPECT_LE (waits[waits.size() / 2], boundMs) << what << ": the median wait of " << waits.size() << ", slowest "
                                                     << waits.back() << " ms";
    }

    std::unique_ptr<MainComponent> main;
};

TEST_F (MainWindowQueuedEvents, AKeyReadInDuringARoundTripIsHandledAtOnce)
{
    KeyWatcher keys;
    main->addKeyListener (&keys);

    std::vector<double> waits;
    for (int attempt = 0; attempt < 7; ++attempt)
    {
        waitForRest();
        const int before = keys.presses;
        ASSERT_TRUE (queuedxevents::keyPress (*main, f9Keysym)) << "the key waits in Xlib's queue";
        waits.push_back (msUntil ([&] { return keys.presses > before; }));
        queuedxevents::keyRelease (*main, f9Keysym);
        runMessageLoopFor (20);
    }
    main->removeKeyListener (&keys);
    expectHandledAtOnce (waits, "key");
}

TEST_F (MainWindowQueuedEvents, AnExposeReadInDuringARoundTripIsPaintedAtOnce)
{
    windowevents::RepaintProbe probe;
    const auto area = juce::Rectangle<int> (300, 700, 60, 40);   // over the library
    probe.cover (*main, area);

    std::vector<double> waits;
    for (int attempt = 0; attempt < 7; ++attempt)
    {
        waitForRest();
        ASSERT_TRUE (windowevents::settle (probe));
        ASSERT_TRUE (queuedxevents::expose (*main, area)) << "the expose waits in Xlib's queue";
        waits.push_back (msUntil ([&] { return probe.paints > 0; }));
    }
    expectHandledAtOnce (waits, "expose");
}
