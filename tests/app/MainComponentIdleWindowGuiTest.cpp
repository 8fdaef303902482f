// The main window at rest runs no view frames and repaints nothing; a playing
// deck starts the shared frame driver and stopping it lets the driver stop.
#include "app/EnglishMainWindow.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "platform/DesktopPointerPoll.h"
#include "ui/FocusedCaret.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>

#include <dlfcn.h>
#include <sys/shm.h>

// Every shared-memory segment the process makes or lets go passes through
// here: on X11 the window paints into such a segment, made anew each time the
// window's drawing image is, and let go when the window drops the image.
namespace
{
    std::atomic<int> segmentsMade { 0 }, segmentsDropped { 0 };
}

extern "C" int shmget (key_t key, size_t size, int flags)
{
    using Real = int (*) (key_t, size_t, int);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "shmget"));
    ++segmentsMade;
    return real (key, size, flags);
}

extern "C" int shmdt (const void* address)
{
    using Real = int (*) (const void*);
    static const auto real = reinterpret_cast<Real> (dlsym (RTLD_NEXT, "shmdt"));
    ++segmentsDropped;
    return real (address);
}

namespace
{
    // Counts the paints and repaint requests of one view through the hook
    // JUCE gives a component's cached image (owned by the component).
    class PaintCounter : public juce::CachedComponentImage
    {
    public:
        explicit PaintCounter (juce::Component& c) : component (c) { component.setCachedComponentImage (this); }

        void paint (juce::Graphics& g) override
        {
            ++paints;
            component.paintEntireComponent (g, false);
        }

        bool invalidateAll() override { ++repaints; return true; }
        bool invalidate (const juce::Rectangle<int>&) override { ++repaints; return true; }
        void releaseResources() override {}

        juce::Component& component;
        int paints = 0, repaints = 0;
    };

    // Counts every mouse event that reaches a component or its children.
    class MouseEventCounter : public juce::MouseListener
    {
    public:
        explicit MouseEventCounter (juce::Component& c) : component (c) { component.addMouseListener (this, true); }
        ~MouseEventCounter() override { component.removeMouseListener (this); }

        void mouseMove (const juce::MouseEvent&) override  { ++events; }
        void mouseEnter (const juce::MouseEvent&) override { ++events; }
        void mouseExit (const juce::MouseEvent&) override  { ++events; }
        void mouseDown (const juce::MouseEvent&) override  { ++events; }
        void mouseDrag (const juce::MouseEvent&) override  { ++events; }
        void mouseUp (const juce::MouseEvent&) override    { ++events; }
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override { ++events; }

        juce::Component& component;
        int events = 0;
    };
}

class MainComponentIdle : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openEnglishMainWindow (main);
        if (HasFatalFailure())
            return;
    }

    void TearDown() override
    {
        if (main != nullptr)
        {
            for (auto* view : views())
                view->setCachedComponentImage (nullptr);
            main->removeFromDesktop();
        }
        main.reset();
    }

    // Every view but the top bar, whose clock and memory meter change once a second.
    std::vector<juce::Component*> views()
    {
        auto access = testAccess (*main);
        auto mixer = testAccess (access.mixerView);
        auto centre = testAccess (mixer.centerColumn);
        return { &access.deckA, &access.deckB, &testAccess (access.deckA).jogWheel, &testAccess (access.deckB).jogWheel,
                 &testAccess (access.deckA).overview, &testAccess (access.deckB).overview, &access.mixerView,
                 &testAccess (mixer.strip1).vuMeter, &testAccess (mixer.strip2).vuMeter, &centre.masterMeter,
                 &centre.verticalWaveform, &access.fxPanel, &access.library };
    }

    // Installs the counters (which repaints each view once), lets that paint
    // happen, then counts from zero.
    std::vector<PaintCounter*> countPaints()
    {
        std::vector<PaintCounter*> counters;
        for (auto* view : views())
            counters.push_back (new PaintCounter (*view));
        // At rest the window's refresh clock runs slowly: wait for that
        // paint rather than for a fixed time.
        runMessageLoopUntil ([&] { return std::all_of (counters.begin(), counters.end(), [] (auto* c) { return c->paints > 0; }); }, 20000);
        // What that left queued (messages, repaints asked for) is handled
        // before counting, however long a busy machine takes.
        runMessageLoopUntilPostedMessagesHandled();
        if (auto* peer = main->getPeer())
            peer->performAnyPendingRepaintsNow();
        for (auto* c : counters)
            c->paints = c->repaints = 0;
        return counters;
    }

    // Loads a track on deck A (or B) and waits for the deck's background load.
    void loadTrack (bool deckB = false)
    {
        auto& view = deckB ? testAccess (*main).deckB : testAccess (*main).deckA;
        ASSERT_TRUE (view.loadFile (deckfixtures::makeTrack (deckB ? "Idle_Artist - Other_Title.wav" : "Idle_Artist - Idle_Title.wav")));
        EXPECT_TRUE (testAccess (*main).frameDriver.isRunning()) << "a load shows itself on the next frames";
        auto& deck = deckB ? testAccess (*main).engine.deck2 : testAccess (*main).engine.deck1;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000))
            << "the background load";
    }

    // Clicks deck A's (or B's) PLAY button; true when the deck's state
    // became the one wanted.
    bool clickPlayUntilPlaying (bool wanted, bool deckB = false)
    {
        auto& deck = deckB ? testAccess (*main).engine.deck2 : testAccess (*main).engine.deck1;
        auto& view = deckB ? testAccess (*main).deckB : testAccess (*main).deckA;
        windowevents::clickThroughPeer (*main, testAccess (view).playButton, {});
        return runMessageLoopUntil ([&] { return deck.playing.load() == wanted; }, 20000);
    }

    bool settles() { return runMessageLoopUntil ([this] { return ! testAccess (*main).frameDriver.isRunning(); }, 20000); }

    std::unique_ptr<MainComponent> main;
};

TEST_F (MainComponentIdle, AtRestNoFrameRunsAndNoViewRepaints)
{
    ASSERT_TRUE (settles()) << "the frame driver keeps running with nothing loaded";

    const auto counters = countPaints();
    // A pointer moved over the window is input and wakes the frames, as it
    // should; on the process's own display nothing moves it.
    MouseEventCounter mouseEvents (*main);
    for (auto* c : counters)
        c->paints = c->repaints = 0;
    const auto framesBefore = testAccess (*main).frameDriver.getFramesTicked();

    // The window's own refresh clock slows down at rest (JUCE's runs at
    // the display's rate, 100 Hz here, whatever there is to paint). The
    // window takes the slow rate when it handles the notice the driver
    // sent as it stopped, which a loaded machine may deliver late: once a
    // slow tick shows that it has, the clock is counted.
    double lastBlankMs = 0.0, longestGapMs = 0.0;
    int blanks = 0;
    juce::VBlankAttachment blankCounter (main.get(), [&]
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (lastBlankMs > 0.0)
            longestGapMs = juce::jmax (longestGapMs, now - lastBlankMs);
        lastBlankMs = now;
        ++blanks;
    });
    const auto slowTickMs = 1000.0 / FrameDriver::restingRefreshHz * 0.8;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return longestGapMs >= slowTickMs; }, 20000))
        << "the refresh clock never slowed down; its longest gap was " << longestGapMs << " ms";
    blanks = 0;
    // Judged against the time that really passed (a busy machine's loop
    // returns late): at most 8 ticks in 1.2 s.
    const auto countFrom = juce::Time::getMillisecondCounterHiRes();
    runMessageLoopFor (1200);
    const auto countedMs = juce::Time::getMillisecondCounterHiRes() - countFrom;
    ASSERT_EQ (mouseEvents.events, 0) << "the pointer moved over the window";
    EXPECT_LE (blanks, (int) (8.0 * countedMs / 1200.0)) << "refresh clock ticks in " << countedMs << " ms at rest";

    EXPECT_FALSE (testAccess (*main).frameDriver.isRunning());
    EXPECT_EQ (testAccess (*main).frameDriver.getFramesTicked(), framesBefore) << "frames ticked at rest";
    for (size_t i = 0; i < counters.size(); ++i)
    {
        EXPECT_EQ (counters[i]->paints, 0) << "view " << i << " painted at rest";
        EXPECT_EQ (counters[i]->repaints, 0) << "view " << i << " asked for a repaint at rest";
    }
}

TEST_F (MainComponentIdle, AtRestNothingPollsThePointerOrBlinksACaret)
{
    ASSERT_TRUE (settles());
    std::vector<FocusedCaret*> carets;
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        for (auto* child : c.getChildren())
        {
            if (auto* caret = dynamic_cast<FocusedCaret*> (child))
                carets.push_back (caret);
            collect (*child);
        }
    };
    collect (*main);
    ASSERT_FALSE (carets.empty()) << "the window's text boxes have the program's carets";
    for (auto* caret : carets)
        EXPECT_FALSE (caret->isBlinking()) << "a caret blinks in an editor without the focus";
    EXPECT_FALSE (DesktopPointerPoll::isRunning()) << "the framework polls the pointer at rest";

    // The pointer moving over the window starts the framework's poll (and
    // the frames); once the window is at rest again the poll stops.
    const auto centre = testAccess (*main).library.getBounds().getCentre();
    windowevents::moveThroughPeer (*main, centre);
    runMessageLoopUntil ([&] { return testAccess (*main).frameDriver.isRunning(); }, 20000);
    ASSERT_TRUE (testAccess (*main).frameDriver.isRunning()) << "the move woke the frames";
    EXPECT_TRUE (DesktopPointerPoll::isRunning()) << "the move started the framework's poll";
    ASSERT_TRUE (settles());
    EXPECT_FALSE (DesktopPointerPoll::isRunning()) << "the poll outlived the frames";
    for (auto* caret : carets)
        EXPECT_FALSE (caret->isBlinking());
}

TEST_F (MainComponentIdle, LoadedButStoppedDecksComeToRestAfterTheLoad)
{
    loadTrack();

    ASSERT_TRUE (settles()) << "the frame driver keeps running with a stopped deck";
    const auto counters = countPaints();
    runMessageLoopFor (1200);

    for (size_t i = 0; i < counters.size(); ++i)
        EXPECT_EQ (counters[i]->paints, 0) << "view " << i << " painted with a stopped deck";
}

TEST_F (MainComponentIdle, PlayingRunsTheFramesAndPausingLetsThemStop)
{
    loadTrack();
    ASSERT_TRUE (settles());

    ASSERT_TRUE (clickPlayUntilPlaying (true)) << "no click reached PLAY";

    // Well past the grace period after the click: the frames run because the
    // deck plays, at close to 60 a second, and the deck's readouts follow.
    runMessageLoopFor (300);
    const auto framesBefore = testAccess (*main).frameDriver.getFramesTicked();
    int blanks = 0;
    juce::VBlankAttachment blankCounter (main.get(), [&blanks] { ++blanks; });
    // Rates per second of the time that really passed (a busy machine's loop
    // returns late, which brings more ticks than a second's worth).
    const auto countFrom = juce::Time::getMillisecondCounterHiRes();
    runMessageLoopFor (1000);
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - countFrom) / 1000.0;
    const auto frames = (double) (testAccess (*main).frameDriver.getFramesTicked() - framesBefore);
    EXPECT_GE (blanks / seconds, 50.0) << "the refresh clock is back at the display's rate while a deck plays";
    EXPECT_TRUE (testAccess (*main).frameDriver.isRunning());
    EXPECT_GE (frames / seconds, 30.0);
    EXPECT_LE (frames / seconds, 75.0) << "frames faster than the display needs";
    EXPECT_EQ (testAccess (testAccess (*main).deckA).playButton.getText(), "PAUSE");

    ASSERT_TRUE (clickPlayUntilPlaying (false)) << "no click reached PAUSE";
    EXPECT_TRUE (settles()) << "the frame driver keeps running after the deck stopped";
    EXPECT_EQ (testAccess (testAccess (*main).deckA).playButton.getText(), "PLAY");
}

TEST_F (MainComponentIdle, PlayingDecksKeepOneDrawingImageForTheWindow)
{
    // Two playing decks repaint different parts of the window on different
    // frames (jog wheels, the scrolling waveform, overviews, meters). The
    // window must not make its drawing image anew for them frame after frame.
    loadTrack();
    loadTrack (true);
    ASSERT_TRUE (settles());
    // After a quiet spell the window lets its image go; the next repaint
    // makes one only as large as it needs.
    const int dropped = segmentsDropped.load();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return segmentsDropped.load() > dropped; }, 12000))
        << "the window kept its drawing image through a quiet spell";
    ASSERT_TRUE (clickPlayUntilPlaying (true)) << "no click reached deck A's PLAY";
    ASSERT_TRUE (clickPlayUntilPlaying (true, true)) << "no click reached deck B's PLAY";

    runMessageLoopFor (500);
    const int before = segmentsMade.load();
    const auto framesBefore = testAccess (*main).frameDriver.getFramesTicked();
    runMessageLoopFor (2500);
    EXPECT_GE (testAccess (*main).frameDriver.getFramesTicked() - framesBefore, 75) << "the decks' frames ran";
    EXPECT_EQ (segmentsMade.load() - before, 0) << "drawing images made while both decks played";

    EXPECT_TRUE (clickPlayUntilPlaying (false));
    EXPECT_TRUE (clickPlayUntilPlaying (false, true));
}
