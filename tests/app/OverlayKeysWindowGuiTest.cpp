// The keys while something covers the main window: the first-run card and
// the notice that says where a take was saved. Tab and Shift+Tab go round
// their own controls only, Return and Space act on them, and nothing under
// them is pressed or focused; the decks' keys still reach the decks. Keys
// are typed into the real window from outside the process.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"
#include "ui/DjButton.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    // What every button of the window outside one component shows: its
    // toggle state, its text and (for ours) its colours, one line each.
    juce::StringArray buttonStates (juce::Component& c, juce::Component* except)
    {
        juce::StringArray states;
        if (&c == except)
            return states;
        if (auto* b = dynamic_cast<juce::Button*> (&c))
        {
            auto line = b->getName() + " " + b->getButtonText() + " " + juce::String ((int) b->getToggleState());
            if (auto* dj = dynamic_cast<DjButton*> (b))
                line << " " << dj->getText() << " " << dj->getBackgroundColour().toString() << " "
                     << dj->getTextColour().toString() << " " << dj->getBorderColour().toString();
            states.add (line);
        }
        for (auto* child : c.getChildren())
            states.addArray (buttonStates (*child, except));
        return states;
    }

    struct OverlayKeys : public ::testing::Test
    {
        std::unique_ptr<DravikApplication::MainWindow> window;
        MainComponent* main = nullptr;

        void open (const char* settings)
        {
            getSettingsFile().replaceWithText (settings);
            LanguageManager::getInstance().loadFromSettings();
            window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            ASSERT_NE (main, nullptr);
            ASSERT_TRUE (waitUntilShowing (*window));
            ASSERT_TRUE (activate (*window));
        }

        void TearDown() override
        {
            if (main != nullptr)
            {
                auto& e = testAccess (*main).engine;
                if (e.recorder.recording.load())
                    main->toggleRecording();
                testAccess (*main).recordingNotice.dismiss();
            }
            window.reset();
            main = nullptr;
            runMessageLoopFor (20);
            getSettingsFile().deleteFile();
            LanguageManager::getInstance().loadFromSettings();
        }

        // Types the keys into the window as a user does; true when done()
        // held within a generous bound. A key may close what had the keys,
        // so xdotool's exit status is not judged.
        bool type (const juce::String& keys, const std::function<bool()>& done)
        {
            const auto id = windowId (*window);
            auto args = juce::StringArray { "windowfocus", "--sync", id, "key", "--window", id };
            args.addTokens (keys, " ", {});
            xdotool (args);
            return runMessageLoopUntil (done, 20000);
        }

        static juce::Component* focused() { return juce::Component::getCurrentlyFocusedComponent(); }

        static juce::String nameOf (juce::Component* c)
        {
            return c == nullptr ? juce::String ("nothing") : c->getName() + " (" + typeid (*c).name() + ")";
        }
    };
}

// Tab and Shift+Tab go round the card's four choices, as many times as they
// are pressed; Return on a language card picks that language, Return on
// the continue card or anywhere else on the card continues, and no deck
// control under the card changes meanwhile.
TEST_F (OverlayKeys, TabStaysOnTheFirstRunCardAndReturnContinues)
{
    open ("{\"language\": \"en\"}");
    ASSERT_NE (testAccess (*main).onboarding, nullptr);
    auto& card = *testAccess (*main).onboarding;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return card.hasKeyboardFocus (true); }, 20000)) << nameOf (focused());

    const auto before = buttonStates (*main, &card);
    auto& e = testAccess (*main).engine;

    // Forwards: Español, English, Português, Continuar, and round again.
    for (int i = 0; i < 13; ++i)
    {
        SCOPED_TRACE (i);
        auto& expected = card.getButton (i % 4);
        ASSERT_TRUE (type ("Tab", [&] { return expected.hasKeyboardFocus (false); })) << nameOf (focused());
    }
    // Backwards from Español: Continuar, Português, English, Español, and round again.
    for (int i = 0; i < 8; ++i)
    {
        SCOPED_TRACE (i);
        auto& expected = card.getButton (3 - (i % 4));
        ASSERT_TRUE (type ("shift+Tab", [&] { return expected.hasKeyboardFocus (false); })) << nameOf (focused());
    }

    // Español has the keys: Return picks Spanish and the card stays.
    ASSERT_TRUE (card.getButton (0).hasKeyboardFocus (false));
    ASSERT_TRUE (type ("Return", [&] { return LanguageManager::getInstance().getLanguage() == 0; }));
    // Space on Português picks Portuguese.
    ASSERT_TRUE (type ("Tab Tab", [&] { return card.getButton (2).hasKeyboardFocus (false); }));
    ASSERT_TRUE (type ("space", [&] { return LanguageManager::getInstance().getLanguage() == 2; }));
    runMessageLoopFor (100);
    EXPECT_NE (testAccess (*main).onboarding, nullptr) << "a language card's key closed the card";
    EXPECT_FALSE (SettingsFile::read ("onboardingDone").isBool());

    // On to Continuar: Return continues.
    ASSERT_TRUE (type ("Tab", [&] { return card.getButton (3).hasKeyboardFocus (false); }));
    EXPECT_TRUE (type ("Return", [&] { return testAccess (*main).onboarding == nullptr; }));
    EXPECT_EQ (SettingsFile::read ("onboardingDone"), juce::var (true));
    EXPECT_EQ (LanguageManager::getInstance().getLanguage(), 2);

    // Nothing under the card was pressed (the texts follow the language).
    LanguageManager::getInstance().setLanguagePreference (2);
    EXPECT_EQ (buttonStates (*main, nullptr).joinIntoString ("\n"), before.joinIntoString ("\n"));
    EXPECT_FALSE (e.deck1.playing.load() || e.deck2.playing.load() || e.recorder.recording.load());
}

// Return continues from the card wherever the keys are on it: the card
// itself, or after a round of Tab that ended on Continuar.
TEST_F (OverlayKeys, ReturnContinuesFromTheCardItselfAndAfterAnyRoundOfTab)
{
    for (const int tabs : { 0, 8 })
    {
        SCOPED_TRACE (tabs);
        open ("{\"language\": \"en\"}");
        ASSERT_NE (testAccess (*main).onboarding, nullptr);
        auto& card = *testAccess (*main).onboarding;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return card.hasKeyboardFocus (true); }, 20000)) << nameOf (focused());
        const auto before = buttonStates (*main, &card);

        for (int i = 0; i < tabs; ++i)
        {
            auto& expected = card.getButton (i % 4);
            ASSERT_TRUE (type ("Tab", [&] { return expected.hasKeyboardFocus (false); })) << nameOf (focused());
        }
        EXPECT_TRUE (type ("Return", [&] { return testAccess (*main).onboarding == nullptr; }));
        EXPECT_EQ (SettingsFile::read ("onboardingDone"), juce::var (true));
        EXPECT_EQ (buttonStates (*main, nullptr).joinIntoString ("\n"), before.joinIntoString ("\n"));
        TearDown();
    }
}

// With the saved-take notice shown, Tab and Shift+Tab lead only to its OK,
// and Return or Space close it: no second take starts, nothing under it is
// pressed, and the deck keys still reach the decks meanwhile. Keys that sat
// on the REC button under it (reached with Tab before the take ended) move
// off it when the notice shows.
TEST_F (OverlayKeys, TabAndReturnOrSpaceCloseTheSavedTakeNoticeAndPressNothingUnderIt)
{
    open ("{\"language\": \"en\", \"onboardingDone\": true}");
    auto& e = testAccess (*main).engine;
    e.setRecordingDirectory (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("takes"));
    auto& notice = testAccess (*main).recordingNotice;
    auto& rec = testAccess (testAccess (*main).topBar).recButton;

    struct Case
    {
        const char* key;
        bool tabToRecFirst;
    };
    for (const auto& c : { Case { "Return", false }, Case { "space", false }, Case { "Return", true }, Case { "space", true } })
    {
        SCOPED_TRACE (juce::String (c.key) + (c.tabToRecFirst ? ", REC had the keys" : ""));
        main->grabKeyboardFocus();
        if (c.tabToRecFirst)
            for (int i = 0; i < 40 && ! rec.hasKeyboardFocus (false); ++i)
            {
                auto* was = focused();
                ASSERT_TRUE (type ("Tab", [&] { return focused() != was; })) << nameOf (focused());
            }

        ASSERT_TRUE (type ("ctrl+r", [&] { return e.recorder.recording.load(); }));
        runMessageLoopFor (200);
        ASSERT_TRUE (type ("ctrl+r", [&] { return ! e.recorder.recording.load(); }));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return notice.isShowing(); }, 20000));
        EXPECT_FALSE (rec.hasKeyboardFocus (false)) << "the button under the notice kept the keys";

        // Tab, as many times as pressed, and Shift+Tab: the notice's OK.
        auto& ok = notice.getOkButton();
        for (auto* key : { "Tab", "Tab", "Tab", "shift+Tab", "Tab" })
        {
            ASSERT_TRUE (type (key, [&] { return ok.hasKeyboardFocus (false); })) << key << ": " << nameOf (focused());
            runMessageLoopFor (30);
            EXPECT_TRUE (ok.hasKeyboardFocus (false)) << key << " left the notice for " << nameOf (focused());
        }
        // The deck keys still reach the decks from there.
        ASSERT_TRUE (type ("x", [&] { return e.mixer.crossfader.load() < -0.99f; }));
        ASSERT_TRUE (type ("c", [&] { return std::abs (e.mixer.crossfader.load()) < 0.01f; }));
        EXPECT_TRUE (notice.isShowing());

        EXPECT_TRUE (type (c.key, [&] { return ! notice.isShowing(); })) << c.key << " left the notice open";
        // x afterwards shows that every key before it has been handled.
        ASSERT_TRUE (type ("x", [&] { return e.mixer.crossfader.load() < -0.99f; }));
        EXPECT_FALSE (e.recorder.recording.load()) << c.key << " started a second take";
        EXPECT_FALSE (rec.hasKeyboardFocus (false));
    }
}

// With nothing shown over the window, Tab goes round its controls from the
// last back to the first, never on to the window itself, which shows
// nothing when it has the keys.
TEST_F (OverlayKeys, TabGoesRoundTheWindowsControlsWithoutAStopOnTheWindow)
{
    open ("{\"language\": \"en\", \"onboardingDone\": true}");
    main->grabKeyboardFocus();
    juce::Array<juce::Component*> stops;
    for (int i = 0; i < 400; ++i)
    {
        auto* was = focused();
        ASSERT_TRUE (type ("Tab", [&] { return focused() != was; })) << i;
        auto* now = focused();
        ASSERT_NE (now, main);
        ASSERT_NE (now, &testAccess (*main).library) << "a stop on the library's bare panel";
        if (stops.contains (now))
        {
            EXPECT_EQ (now, stops.getFirst()) << "the round does not lead back to the first stop";
            break;
        }
        stops.add (now);
    }
    ASSERT_GT (stops.size(), 5);
    // And backwards from the first to the last.
    EXPECT_TRUE (type ("shift+Tab", [&] { return stops.getLast()->hasKeyboardFocus (false); })) << nameOf (focused());
}
