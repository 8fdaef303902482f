// A controller's messages reach a window at rest: the channel fader, an EQ
// knob and the crossfader move on screen and PLAY lights within two frames of
// the message, as they do for a hand on the mouse; then the window rests again.
#include "app/EnglishMainWindow.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
    // Notes the frame on which the views first show what a check wants. It
    // is the driver's last client, so it sees each frame after the views did.
    class FrameWatcher : public FrameDriver::Client
    {
    public:
        explicit FrameWatcher (FrameDriver& d) : driver (d) {}

        bool frameTick() override
        {
            if (firstFrameShown < 0 && shown && shown())
                firstFrameShown = driver.getFramesTicked();
            return false;
        }

        FrameDriver& driver;
        std::function<bool()> shown;
        juce::int64 firstFrameShown = -1;
    };

    // Sends a message from a thread of its own, as the framework's MIDI input
    // thread delivers them.
    void sendFromMidiThread (MidiManager& manager, const juce::MidiMessage& m)
    {
        std::thread midiThread ([&manager, m] { manager.handleIncomingMidiMessage (nullptr, m); });
        midiThread.join();
    }
}

class MidiIntoRestingWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        openEnglishMainWindow (main);
        if (HasFatalFailure())
            return;
        watcher = std::make_unique<FrameWatcher> (testAccess (*main).frameDriver);
        testAccess (*main).frameDriver.addClient (watcher.get(), *main);
    }

    void TearDown() override
    {
        if (main != nullptr)
        {
            testAccess (*main).frameDriver.removeClient (watcher.get());
            main->removeFromDesktop();
        }
        main.reset();
    }

    bool settles() { return runMessageLoopUntil ([this] { return ! testAccess (*main).frameDriver.isRunning(); }, 20000); }

    // Sends the message into the resting window and returns how many frames
    // passed until the views showed the change (-1: they never did).
    juce::int64 framesUntilShown (const juce::MidiMessage& m, std::function<bool()> shown, juce::Component& control)
    {
        EXPECT_FALSE (testAccess (*main).frameDriver.isRunning()) << "the window was not at rest";
        EXPECT_FALSE (shown()) << "the view showed the change before the message";

        windowevents::RepaintProbe probe;
        probe.cover (*main, main->getLocalArea (&control, control.getLocalBounds()));
        windowevents::settle (probe);

        const auto framesBefore = testAccess (*main).frameDriver.getFramesTicked();
        watcher->firstFrameShown = -1;
        watcher->shown = std::move (shown);
        sendFromMidiThread (testAccess (*main).midiManager, m);

        runMessageLoopUntil ([this] { return watcher->firstFrameShown >= 0; }, 20000);
        // And the window painted the control's area anew.
        EXPECT_TRUE (runMessageLoopUntil ([&probe] { return probe.paints > 0; }, 20000)) << "the control was not repainted";
        watcher->shown = nullptr;
        main->removeChildComponent (&probe);
        return watcher->firstFrameShown < 0 ? -1 : watcher->firstFrameShown - framesBefore;
    }

    std::unique_ptr<MainComponent> main;
    std::unique_ptr<FrameWatcher> watcher;
};

TEST_F (MidiIntoRestingWindow, FaderKnobAndCrossfaderMoveOnScreenWithinTwoFrames)
{
    auto access = testAccess (*main);
    auto mixer = testAccess (access.mixerView);
    auto strip = testAccess (mixer.strip1);
    auto centre = testAccess (mixer.centerColumn);
    auto& engine = access.engine;

    struct Case
    {
        const char* what;
        juce::MidiMessage message;
        std::function<bool()> engineMoved, viewShows;
        juce::Component& control;
    };
    const Case cases[] = {
        { "channel 1 fader to 0 (CC 19)", juce::MidiMessage::controllerEvent (1, 19, 0),
          [&] { return engine.mixer.channel1.volume.load() < 0.001f; },
          [&] { return strip.fader.getValue() < 0.001; }, strip.fader },
        { "channel 1 high EQ to 0 (CC 7)", juce::MidiMessage::controllerEvent (1, 7, 0),
          [&] { return engine.mixer.channel1.eqHigh.load() < 0.001f; },
          [&] { return strip.highKnob.getValue() < 0.001; }, strip.highKnob },
        { "crossfader to B (CC 31)", juce::MidiMessage::controllerEvent (7, 31, 127),
          [&] { return engine.mixer.crossfader.load() > 0.999f; },
          [&] { return centre.crossfader.getValue() > 0.999; }, centre.crossfader },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (settles()) << "the frame driver keeps running";
        const auto frames = framesUntilShown (c.message, c.viewShows, c.control);
        EXPECT_TRUE (c.engineMoved());
        ASSERT_GE (frames, 1) << "the view never showed the engine's new value";
        EXPECT_LE (frames, 2);
    }
    EXPECT_TRUE (settles()) << "the window comes to rest again";
}

TEST_F (MidiIntoRestingWindow, APadNoteThatStartsADeckLightsPlayWithinTwoFrames)
{
    auto& view = testAccess (*main).deckA;
    ASSERT_TRUE (view.loadFile (deckfixtures::makeTrack ("Midi_Artist - Pad_Title.wav")));
    auto& deck = testAccess (*main).engine.deck1;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000)) << "the background load";
    deck.setHotCue (0, 0.0);
    ASSERT_TRUE (settles());

    auto& play = testAccess (view).playButton;
    ASSERT_EQ (play.getText(), "PLAY");
    // The first pad of deck A's bank (channel 8, note 0) jumps to its cue and plays.
    const auto frames = framesUntilShown (juce::MidiMessage::noteOn (8, 0, (juce::uint8) 127),
                                          [&play] { return play.getText() == "PAUSE"; }, play);
    EXPECT_TRUE (deck.playing.load());
    ASSERT_GE (frames, 1) << "PLAY never lit";
    EXPECT_LE (frames, 2);
    deck.pause();
}

TEST_F (MidiIntoRestingWindow, ADeckThatStopsByItselfShowsPlayAgainBeforeTheFramesRest)
{
    // The engine stops a deck at the end of its track, on a frame of its
    // own choosing: whichever frame that is, the view shows PLAY again.
    auto& view = testAccess (*main).deckA;
    ASSERT_TRUE (view.loadFile (deckfixtures::makeTrack ("Midi_Artist - End_Title.wav")));
    auto& deck = testAccess (*main).engine.deck1;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000)) << "the background load";
    auto& play = testAccess (view).playButton;
    auto& driver = testAccess (*main).frameDriver;

    for (int trial = 0; trial < 8; ++trial)
    {
        SCOPED_TRACE (trial);
        view.togglePlay();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return play.getText() == "PAUSE"; }, 20000));
        // Past the grace period, then some frames more, a different number each time.
        runMessageLoopFor (600 + 17 * trial);
        ASSERT_TRUE (driver.isRunning());

        std::thread engineThread ([&deck] { deck.pause(); });
        engineThread.join();
        runMessageLoopUntil ([&] { return ! driver.isRunning(); }, 20000);
        EXPECT_EQ (play.getText(), "PLAY") << "the frames stopped with the deck shown playing";
    }
}
