// PLAY pressed while the track dropped onto a deck is still loading, in the
// real top-level window: by a click on the button, by its key and by a
// controller. The press is taken (the button lights while the load runs) and
// the deck plays the new track once it is in; a second press or CUE during
// the load takes it back. The deck's loads are held at their start until the
// test lets them go, as a long track would hold them.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/DeckFixtures.h"
#include "support/EngineTestAccess.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>
#include <thread>

using namespace windowevents;

namespace
{
    enum class Press { clickPlay, keyQ, keyW, controllerPlay };

    struct Case
    {
        const char* what;
        std::vector<Press> duringLoad;
        bool plays;
    };

    const Case cases[] = {
        { "PLAY clicked during the load (on an empty deck)", { Press::clickPlay }, true },
        { "Q typed during the load", { Press::keyQ }, true },
        { "the controller's PLAY during the load", { Press::controllerPlay }, true },
        { "Q typed twice: the second takes the first back", { Press::keyQ, Press::keyQ }, false },
        { "PLAY clicked, then CUE typed", { Press::clickPlay, Press::keyW }, false },
        { "PLAY clicked twice", { Press::clickPlay, Press::clickPlay }, false },
    };

    struct LoadPlayWindow : public MainWindowFixture
    {
        std::shared_ptr<juce::WaitableEvent> gate = std::make_shared<juce::WaitableEvent> (true);

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE (createMainWindow());
            testAccess (testAccess (*main).engine.deck1).setTestPoint ([held = gate] (DeckPlayer::TestAccess::TestPoint point)
            {
                if (point == DeckPlayer::TestAccess::TestPoint::loadJobStarts)
                    held->wait (30000);
            });
            ASSERT_TRUE (waitUntilShowing (*window));
        }

        void TearDown() override
        {
            gate->signal();
            if (main != nullptr)
            {
                auto& deck = testAccess (*main).engine.deck1;
                runMessageLoopUntil ([&] { return ! deck.loading.load(); }, 20000);
                deck.pause();
            }
            closeMainWindow();
        }

        // Activates the window and types the key; typed again only while it
        // had no effect at all (a key typed while the display settles the
        // activation can be dropped). Each wait is long enough that only a
        // dropped key outlasts it, however busy the machine: a key taken
        // late and then typed again would toggle the wish back.
        bool type (const juce::String& key, const std::function<bool()>& done)
        {
            const auto id = windowId (*window);
            for (int attempt = 0; attempt < 4 && ! done(); ++attempt)
            {
                xdotool ({ "windowfocus", "--sync", id, "key", "--window", id, key });
                runMessageLoopUntil (done, 20000);
            }
            return done();
        }
    };
}

TEST_F (LoadPlayWindow, APlayPressDuringALoadStartsTheNewTrackOnceItIsIn)
{
    auto& view = testAccess (*main).deckA;
    auto& deck = testAccess (*main).engine.deck1;
    auto& playButton = testAccess (view).playButton;
    const auto stoppedFace = playButton.getBackgroundColour();

    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = deckfixtures::makeTrack ("Load_Artist - Track_" + juce::String (++n) + ".wav");
        gate->reset();
        ASSERT_TRUE (dropFilesThroughPeer (*window, view, { file.getFullPathName() }));
        ASSERT_TRUE (deck.loading.load()) << "the load is held until the presses are done";

        bool wanted = false;
        for (auto press : c.duringLoad)
        {
            // Every press but CUE toggles the wish; CUE drops it.
            wanted = press == Press::keyW ? false : ! wanted;
            const auto taken = [&deck, wanted] { return deck.isPlayPending() == wanted; };
            switch (press)
            {
                case Press::clickPlay:
                    clickThroughPeer (*window, playButton, {});
                    break;
                case Press::keyQ:
                    EXPECT_TRUE (type ("q", taken));
                    break;
                case Press::keyW:
                    EXPECT_TRUE (type ("w", taken));
                    break;
                case Press::controllerPlay:
                    // Deck A's PLAY of the built-in layout, from a thread of its
                    // own as the framework's MIDI input thread delivers it.
                    std::thread ([m = &testAccess (*main).midiManager]
                    {
                        m->handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (1, 11, (juce::uint8) 127));
                    }).join();
                    break;
            }
            ASSERT_TRUE (runMessageLoopUntil (taken, 20000)) << "the press was taken";
            EXPECT_FALSE (deck.playing.load()) << "nothing plays before the new track is in";
            // The button shows the press was taken, and still says PLAY.
            ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
            runMessageLoopUntil ([&] { return (playButton.getBackgroundColour() != stoppedFace) == wanted; }, 20000);
            EXPECT_EQ (playButton.getText(), "PLAY");
            EXPECT_EQ (playButton.getBackgroundColour() != stoppedFace, wanted) << "the PLAY button's face";
        }
        EXPECT_EQ (wanted, c.plays);

        gate->signal();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! deck.loading.load(); }, 20000)) << "the load ends";
        ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
        runMessageLoopUntil ([&] { return playButton.getText() == (c.plays ? "PAUSE" : "PLAY")
                                          && (c.plays || playButton.getBackgroundColour() == stoppedFace); }, 20000);
        EXPECT_EQ (deck.loadedFile, file);
        EXPECT_EQ (deck.playing.load(), c.plays);
        EXPECT_EQ (playButton.getText(), c.plays ? "PAUSE" : "PLAY");
        if (! c.plays)
        {
            EXPECT_EQ (playButton.getBackgroundColour(), stoppedFace) << "the face goes back once the load is in";
        }
        deck.pause();
        runMessageLoopUntil ([&] { return playButton.getText() == "PLAY"; }, 20000);
    }
}
