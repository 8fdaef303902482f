// The keyboard as a user meets it in the main window: every key the
// preferences' Shortcuts card lists, pressed once, does what the card says;
// the message that says where a take was saved leaves the keys (and the
// decks) to the DJ; a click leaves the keys where they were, and Tab walks
// the window's buttons without taking the shortcuts away.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "preferences/ShortcutsTab.h"
#include "support/DeckFixtures.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"
#include "ui/DjButton.h"

#include <gtest/gtest.h>

#include <map>

using namespace windowevents;

namespace
{
    struct KeysFixture : public MainWindowFixture
    {

        void SetUp() override
        {
            ASSERT_NO_FATAL_FAILURE (openMainWindow());
        }

        void TearDown() override
        {
            if (main != nullptr)
            {
                testAccess (*main).engine.deck1.pause();
                testAccess (*main).engine.deck2.pause();
            }
            closeMainWindow();
        }

        void loadBothDecks()
        {
            ASSERT_TRUE (testAccess (*main).deckA.loadFile (deckfixtures::makeTrack ("Key_Artist - Deck_A.wav")));
            ASSERT_TRUE (testAccess (*main).deckB.loadFile (deckfixtures::makeTrack ("Key_Artist - Deck_B.wav")));
            auto& e = testAccess (*main).engine;
            ASSERT_TRUE (runMessageLoopUntil ([&]
            {
                return e.deck1.loaded.load() && ! e.deck1.loading.load() && e.deck2.loaded.load() && ! e.deck2.loading.load();
            }, 20000)) << "the background loads";
        }

        // Activates the window as a window manager would and types the key
        // into it.
        bool type (const juce::String& key, const std::function<bool()>& done)
        {
            const auto id = windowId (*window);
            xdotool ({ "windowfocus", "--sync", id, "key", "--window", id, key });
            return runMessageLoopUntil (done, 20000);
        }
    };
}

TEST_F (KeysFixture, EveryKeyTheShortcutsCardListsDoesWhatItSays)
{
    loadBothDecks();
    auto& e = testAccess (*main).engine;
    e.setRecordingDirectory (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("takes"));

    // What each key caption of the card stands for: the keys to type, in
    // turn, each with the effect it must have.
    using Step = std::pair<const char*, std::function<bool()>>;
    const std::map<juce::String, std::vector<Step>> presses {
        { "Q", { { "q", [&] { return e.deck1.playing.load(); } }, { "q", [&] { return ! e.deck1.playing.load(); } } } },
        { "W", { { "q", [&] { return e.deck1.playing.load(); } },
                 { "w", [&] { return ! e.deck1.playing.load() && e.deck1.getCurrentPosition() < 0.05; } } } },
        { "P", { { "p", [&] { return e.deck2.playing.load(); } }, { "p", [&] { return ! e.deck2.playing.load(); } } } },
        { "O", { { "p", [&] { return e.deck2.playing.load(); } },
                 { "o", [&] { return ! e.deck2.playing.load() && e.deck2.getCurrentPosition() < 0.05; } } } },
        { juce::String::fromUTF8 ("⌘R / Ctrl+R"),
          { { "ctrl+r", [&] { return e.recorder.recording.load(); } }, { "ctrl+r", [&] { return ! e.recorder.recording.load(); } } } },
        { "X | C | V", { { "x", [&] { return e.mixer.crossfader.load() < -0.99f; } },
                         { "c", [&] { return std::abs (e.mixer.crossfader.load()) < 0.01f; } },
                         { "v", [&] { return e.mixer.crossfader.load() > 0.99f; } } } },
    };

    juce::StringArray listed;
    for (int group = 0; group < 3; ++group)
        for (auto& entry : ShortcutsTab::entriesOfGroup (group))
            listed.add (entry.key);
    ASSERT_EQ (listed.size(), (int) presses.size()) << listed.joinIntoString (", ");

    for (auto& key : listed)
    {
        SCOPED_TRACE (key);
        const auto it = presses.find (key);
        ASSERT_NE (it, presses.end()) << "the card lists a key the window does not answer to";
        for (auto& [typed, effect] : it->second)
        {
            runMessageLoopFor (60);   // the deck's position moves on a little
            EXPECT_TRUE (type (typed, effect)) << typed << " had no effect";
        }
    }
    testAccess (*main).recordingNotice.dismiss();
}

TEST_F (KeysFixture, TheSavedTakeMessageLeavesTheDecksToTheKeys)
{
    loadBothDecks();
    auto& e = testAccess (*main).engine;
    e.setRecordingDirectory (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("takes"));
    auto& notice = testAccess (*main).recordingNotice;

    ASSERT_TRUE (type ("ctrl+r", [&] { return e.recorder.recording.load(); }));
    ASSERT_TRUE (type ("q", [&] { return e.deck1.playing.load(); }));
    runMessageLoopFor (300);
    ASSERT_TRUE (type ("ctrl+r", [&] { return ! e.recorder.recording.load(); }));

    // The message says where the take went, in the window, while deck A plays on.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return notice.isShowing(); }, 20000));
    EXPECT_EQ (notice.getTitle(), "Recording Saved");
    EXPECT_EQ (juce::Component::getNumCurrentlyModalComponents(), 0) << "the message took the input";
    EXPECT_TRUE (e.deck1.playing.load());
    // Drawn over the decks, text and all.
    const auto shown = main->createComponentSnapshot (main->getLocalBounds());
    int light = 0;
    for (int y = notice.getY(); y < notice.getBottom(); ++y)
        for (int x = notice.getX(); x < notice.getRight(); ++x)
            light += shown.getPixelAt (x, y).getBrightness() > 0.8f ? 1 : 0;
    EXPECT_GT (light, 100) << "the message's text";

    // The keys still reach the decks: q pauses A, p starts B, x moves the mix.
    EXPECT_TRUE (type ("q", [&] { return ! e.deck1.playing.load(); })) << "q with the message shown";
    EXPECT_TRUE (type ("p", [&] { return e.deck2.playing.load(); })) << "p with the message shown";
    EXPECT_TRUE (type ("x", [&] { return e.mixer.crossfader.load() < -0.99f; })) << "x with the message shown";
    // And a click on PLAY too.
    clickThroughPeer (*main, testAccess (testAccess (*main).deckA).playButton, {});
    EXPECT_TRUE (runMessageLoopUntil ([&] { return e.deck1.playing.load(); }, 20000)) << "a click with the message shown";
    EXPECT_TRUE (notice.isShowing()) << "the message stays until it is dismissed";

    // OK dismisses it.
    auto* ok = notice.getChildComponent (0);
    ASSERT_NE (ok, nullptr);
    clickThroughPeer (*main, *ok, {});
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! notice.isShowing(); }, 20000));
}

namespace
{
    // Every button of a component tree that a click would hand the keys to,
    // or that Tab could not reach, named by its path of component names.
    // The saved-take message's OK never takes the keys (Return and Escape
    // reach the message through the window).
    juce::StringArray buttonsBreakingTheKeysRule (juce::Component& c, juce::Component& except, const juce::String& path = {})
    {
        juce::StringArray found;
        if (&c == &except)
            return found;
        const auto here = path + "/" + (c.getName().isNotEmpty() ? c.getName() : juce::String (typeid (c).name()));
        if (auto* button = dynamic_cast<juce::Button*> (&c))
        {
            if (button->getWantsKeyboardFocus() && button->getMouseClickGrabsKeyboardFocus())
                found.add (here + ": a click takes the keys");
            // Ours (the framework's scroll-bar arrows are no Tab stops). A
            // button that takes no clicks is a caption: no Tab stop either.
            const bool ours = dynamic_cast<DjButton*> (&c) != nullptr || dynamic_cast<juce::TextButton*> (&c) != nullptr
                              || dynamic_cast<juce::ToggleButton*> (&c) != nullptr;
            bool takesClicks = false, childrenTakeClicks = false;
            button->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
            if (ours && button->getWantsKeyboardFocus() != takesClicks)
                found.add (here + (button->getWantsKeyboardFocus() ? ": a caption Tab stops on" : ": Tab does not reach it"));
        }
        for (auto* child : c.getChildren())
            found.addArray (buttonsBreakingTheKeysRule (*child, except, here));
        return found;
    }
}

// With the saved-take message open, Return closes it, and so does Escape;
// neither presses the crossfader-curve button clicked before the take. With
// no message, Return and Space leave that button alone too: a click leaves
// the keys with the window's shortcuts.
TEST_F (KeysFixture, ReturnAndEscapeCloseTheSavedTakeMessageAndPressNoClickedButton)
{
    auto& e = testAccess (*main).engine;
    e.setRecordingDirectory (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("takes"));
    auto& notice = testAccess (*main).recordingNotice;
    auto& curve = testAccess (testAccess (testAccess (*main).mixerView).centerColumn).smoothButton;

    // The curve button, clicked as a user does: it shows the next curve.
    ASSERT_EQ (curve.getButtonText(), "SMOOTH");
    clickThroughPeer (*main, curve, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return curve.getButtonText() == "SCRATCH"; }, 20000));

    for (auto* key : { "Return", "Escape" })
    {
        SCOPED_TRACE (key);
        ASSERT_TRUE (type ("ctrl+r", [&] { return e.recorder.recording.load(); }));
        runMessageLoopFor (200);
        ASSERT_TRUE (type ("ctrl+r", [&] { return ! e.recorder.recording.load(); }));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return notice.isShowing(); }, 20000));
        EXPECT_EQ (notice.getTitle(), "Recording Saved");

        EXPECT_TRUE (type (key, [&] { return ! notice.isShowing(); })) << key << " leaves the message open";
        EXPECT_EQ (curve.getButtonText(), "SCRATCH") << key << " pressed the curve button";
    }

    // No message: each key is followed by x, whose effect shows that the key
    // before it reached the window.
    for (auto* key : { "Return", "space" })
    {
        SCOPED_TRACE (key);
        ASSERT_TRUE (type ("c", [&] { return std::abs (e.mixer.crossfader.load()) < 0.01f; }));
        const auto id = windowId (*window);
        xdotool ({ "windowfocus", "--sync", id, "key", "--window", id, key, "x" });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return e.mixer.crossfader.load() < -0.99f; }, 20000)) << "the keys did not arrive";
        runMessageLoopFor (50);
        EXPECT_EQ (curve.getButtonText(), "SCRATCH") << key << " pressed the curve button";
    }
}

// No button of the main window takes the keys on a click, and Tab reaches
// each: the decks', the mixer's, the panels', the library's and those of its
// hosted views.
TEST_F (KeysFixture, NoButtonOfTheMainWindowTakesTheKeysOnAClick)
{
    // The strips and views that start hidden are built too; the sampler is shown.
    auto& smp = testAccess (testAccess (*main).topBar).smpButton;
    clickThroughPeer (*main, smp, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).samplerPanel.isShowing(); }, 20000));
    loadBothDecks();

    const auto offenders = buttonsBreakingTheKeysRule (*main, testAccess (*main).recordingNotice);
    EXPECT_TRUE (offenders.isEmpty()) << offenders.joinIntoString ("\n");
}

// Clicks on controls that take no keys themselves (the pitch fader, the
// deck's readouts) leave the keys with the shortcuts too, and hand them to
// no button beside the click: Return and Space then press nothing.
TEST_F (KeysFixture, AClickOnAControlWithoutKeysHandsThemToNoButton)
{
    loadBothDecks();
    auto& e = testAccess (*main).engine;
    auto deckA = testAccess (testAccess (*main).deckA);
    ASSERT_TRUE (type ("c", [&] { return std::abs (e.mixer.crossfader.load()) < 0.01f; }));

    for (auto* target : { static_cast<juce::Component*> (&deckA.pitchSlider), static_cast<juce::Component*> (&deckA.titleLabel) })
    {
        SCOPED_TRACE (target->getName());
        clickThroughPeer (*main, *target, {});
        runMessageLoopFor (50);
        EXPECT_FALSE (dynamic_cast<juce::Button*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
            << "a button took the keys";
        const auto id = windowId (*window);
        xdotool ({ "windowfocus", "--sync", id, "key", "--window", id, "Return", "space", "x" });
        EXPECT_TRUE (runMessageLoopUntil ([&] { return e.mixer.crossfader.load() < -0.99f; }, 20000)) << "the keys did not arrive";
        runMessageLoopFor (50);
        EXPECT_FALSE (e.deck1.playing.load() || e.deck2.playing.load()) << "a key pressed a deck's button";
        EXPECT_FALSE (e.recorder.recording.load());
        ASSERT_TRUE (type ("c", [&] { return std::abs (e.mixer.crossfader.load()) < 0.01f; }));
    }
}

// Tab takes the keys through the window's buttons, yet the shortcuts still
// work wherever it stops (a button passes on the keys it has no use for),
// it stops only where something can be seen, and a round leads back to the
// first stop (the window itself, which shows nothing, is none).
TEST_F (KeysFixture, TabStopsOnlyOnWhatCanBeSeenAndLeavesTheShortcutsWorking)
{
    auto& e = testAccess (*main).engine;
    ASSERT_TRUE (type ("c", [&] { return std::abs (e.mixer.crossfader.load()) < 0.01f; }));
    ASSERT_TRUE (main->hasKeyboardFocus (false));

    juce::Array<juce::Component*> stops;
    for (int i = 0; i < 400; ++i)
    {
        auto* before = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_TRUE (type ("Tab", [&] { return juce::Component::getCurrentlyFocusedComponent() != before; })) << i;
        auto* now = juce::Component::getCurrentlyFocusedComponent();
        ASSERT_NE (now, nullptr);
        ASSERT_NE (now, main) << "a stop on the window itself";
        if (stops.contains (now))
        {
            ASSERT_EQ (now, stops.getFirst()) << "Tab went round without coming back to the first stop";
            break;
        }
        stops.add (now);
        const auto onScreen = now->getScreenBounds().getIntersection (main->getScreenBounds());
        EXPECT_TRUE (now->isShowing() && ! onScreen.isEmpty()) << typeid (*now).name() << " " << now->getName();
    }
    EXPECT_TRUE (stops.getFirst()->hasKeyboardFocus (false)) << "a round of Tab leads back to the first stop";
    ASSERT_GT (stops.size(), 5);
    EXPECT_TRUE (dynamic_cast<juce::Button*> (stops.getFirst()) != nullptr) << "the first stop is the top bar's first button";

    // From the first stop (the top bar's REC button) the deck keys still work.
    EXPECT_TRUE (type ("x", [&] { return e.mixer.crossfader.load() < -0.99f; })) << "x with a button focused";
    EXPECT_TRUE (type ("v", [&] { return e.mixer.crossfader.load() > 0.99f; })) << "v with a button focused";
    EXPECT_FALSE (e.recorder.recording.load());
}
