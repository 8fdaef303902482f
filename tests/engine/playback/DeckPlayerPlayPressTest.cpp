// A press of PLAY while the deck's track is still loading in the background
// acts on the track being loaded, as it would once the load is in: the deck
// starts when that track is in. A second press, CUE, stop, a newer load or a
// failed load take the press back. And a load stuck past the destructor's
// waits leaves nothing of the destroyed deck for the loader's last job.
#include "engine/playback/DeckTestSetup.h"
#include "support/EngineTestAccess.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
    using TestPoint = DeckPlayer::TestAccess::TestPoint;

    juce::File track (const juce::String& name)
    {
        auto f = DeckRig::tempFile (name);
        if (! f.existsAsFile())
            testaudio::writeSineWav (f, 48000.0, 2, 48000 * 5, 440.0, 0.5f);
        return f;
    }

    // Every background load of the deck waits at its start until the gate opens.
    std::shared_ptr<juce::WaitableEvent> stallLoads (DeckPlayer& deck)
    {
        auto gate = std::make_shared<juce::WaitableEvent> (true);
        testAccess (deck).setTestPoint ([gate] (TestPoint point)
        {
            if (point == TestPoint::loadJobStarts)
                gate->wait (30000);
        });
        return gate;
    }

    enum class Before { empty, stopped, playing };
    enum class Step { press, pressOnAnotherThread, cue, stop, newerLoad, autoplay };

    struct Case
    {
        const char* what;
        Before before;
        bool loadFails;
        std::vector<Step> duringLoad;
        bool pendingAfterSteps;   // what the PLAY button shows during the load
        bool playsAtEnd;
        const char* titleAtEnd;
    };

    const Case cases[] = {
        { "an empty deck: the press starts the new track", Before::empty, false, { Step::press }, true, true, "new" },
        { "a stopped deck: the press is for the new track, not the old one", Before::stopped, false, { Step::press }, true, true, "new" },
        { "a controller's press, from its own thread", Before::stopped, false, { Step::pressOnAnotherThread }, true, true, "new" },
        { "a second press takes the first back", Before::stopped, false, { Step::press, Step::press }, false, false, "new" },
        { "a third press wants it again", Before::empty, false, { Step::press, Step::press, Step::press }, true, true, "new" },
        { "CUE drops the press", Before::stopped, false, { Step::press, Step::cue }, false, false, "new" },
        { "stop drops the press", Before::empty, false, { Step::press, Step::stop }, false, false, "new" },
        { "a newer load drops a press made before it", Before::stopped, false, { Step::press, Step::newerLoad }, false, false, "newer" },
        { "a press after the newer load started counts", Before::stopped, false, { Step::press, Step::newerLoad, Step::press }, true, true, "newer" },
        { "a press on a playing deck pauses it; the new track waits", Before::playing, false, { Step::press }, false, false, "new" },
        { "autoplay starts the new track", Before::stopped, false, { Step::autoplay }, true, true, "new" },
        { "a press takes an autoplay back", Before::stopped, false, { Step::autoplay, Step::press }, false, false, "new" },
        { "a failed load drops the press and leaves the old track stopped", Before::stopped, true, { Step::press }, true, false, "old" },
    };
}

TEST (DeckPlayerPlayPress, APressDuringALoadActsOnTheTrackBeingLoaded)
{
    auto garbage = DeckRig::tempFile ("not-audio.wav");
    garbage.replaceWithText ("not audio");

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        DeckRig rig (48000.0, 512);
        auto& deck = rig.deck;
        if (c.before != Before::empty)
        {
            ASSERT_TRUE (deck.loadFile (track ("old.wav")));
            if (c.before == Before::playing)
                deck.play();
        }

        auto gate = stallLoads (deck);
        int loadsDone = 0;
        const auto countDone = [&loadsDone] (bool) { ++loadsDone; };
        deck.loadFileInBackground (c.loadFails ? garbage : track ("new.wav"), countDone);
        ASSERT_TRUE (deck.loading.load());

        for (auto step : c.duringLoad)
        {
            switch (step)
            {
                case Step::press:                deck.pressPlay(); break;
                case Step::pressOnAnotherThread: std::thread ([&deck] { deck.pressPlay(); }).join(); break;
                case Step::cue:                  deck.returnToCue(); break;
                case Step::stop:                 deck.stop(); break;
                case Step::newerLoad:            deck.loadFileInBackground (track ("newer.wav"), countDone); break;
                case Step::autoplay:             deck.playWhenLoaded(); break;
            }
        }
        EXPECT_EQ (deck.isPlayPending(), c.pendingAfterSteps);
        EXPECT_FALSE (deck.playing.load()) << "nothing plays before the new track is in";

        gate->signal();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! deck.loading.load(); }, 20000)) << "the load ends";
        runMessageLoopFor (50);
        EXPECT_EQ (loadsDone, 1);
        EXPECT_EQ (deck.playing.load(), c.playsAtEnd);
        EXPECT_EQ (deck.getTitle(), c.titleAtEnd);
        EXPECT_FALSE (deck.isPlayPending());
        if (c.playsAtEnd)
        {
            EXPECT_LT (deck.getCurrentPosition(), 0.5) << "the new track starts from its start";
        }

        // After the load a press is an ordinary one again.
        deck.pressPlay();
        EXPECT_EQ (deck.playing.load(), ! c.playsAtEnd);
    }
}

TEST (DeckPlayerPlayPress, ALoadStuckPastTheDestructorsWaitsLeavesTheLastJobNothingOfTheDeck)
{
    // The loader's last job, which tells its thread to end, is queued behind
    // a load stuck past the destructor's waits: it runs once the load ends,
    // after the destructor has returned. The event it signals must still be
    // there (the sanitizer build reports a touch of the destructor's stack).
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    juce::TimeSliceThread streaming ("Test Streaming Thread");
    streaming.startThread();

    auto gate = std::make_shared<juce::WaitableEvent> (true);
    auto lastJobStarted = std::make_shared<juce::WaitableEvent> (true);
    auto lastJobEnded = std::make_shared<std::atomic<bool>> (false);
    auto deck = std::make_unique<DeckPlayer> (formats, streaming);
    testAccess (*deck).setDestructorWaits (50, 50);
    testAccess (*deck).setTestPoint ([gate, lastJobStarted, lastJobEnded] (TestPoint point)
    {
        switch (point)
        {
            case TestPoint::loadJobStarts:
                gate->wait (30000);
                break;
            case TestPoint::destructorWaited:
                // Both waits are over: the load ends now and the last job
                // starts, then the destructor returns.
                gate->signal();
                lastJobStarted->wait (30000);
                break;
            case TestPoint::exitJobRuns:
                lastJobStarted->signal();
                // The destructor returns meanwhile; its member pool then
                // waits for this job.
                juce::Thread::sleep (300);
                lastJobEnded->store (true);
                break;
        }
    });

    deck->loadFileInBackground (DeckRig::tempFile ("never-there.wav"), nullptr);
    deck.reset();
    EXPECT_TRUE (lastJobEnded->load()) << "the pool waited for its last job";
    EXPECT_TRUE (lastJobStarted->wait (0));
    streaming.stopThread (2000);
}
