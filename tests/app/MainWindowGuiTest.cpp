// The main window as a user meets it under a virtual display without a window
// manager: the window is activated the way a window manager would do it (the
// server moves the input focus to it) and keys come from outside the process
// through xdotool; mouse presses and file drops go through the window's peer.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "support/WindowEvents.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace windowevents;

namespace
{
    // An empty string removes the settings file rather than writing an empty one, which is how the
    // first-start tests get a home with no saved choices. Either way the language manager reloads
    // afterwards, because it is a single instance that would otherwise keep the language an
    // earlier test left in it.
    void writeSettings (const juce::String& json)
    {
        if (json.isEmpty())
            getSettingsFile().deleteFile();
        else
            getSettingsFile().replaceWithText (json);
        LanguageManager::getInstance().loadFromSettings();
    }

    // Every test must call open or openNormal first: until then window is empty and main is null.
    struct WindowFixture : public ::testing::Test
    {
        std::unique_ptr<DravikApplication::MainWindow> window;
        // Not owned: it points into the window's content, so it is only valid while window is
        // alive.
        MainComponent* main = nullptr;

        // The settings are written before the window is built, so the window starts from them. For
        // example, an empty string leaves the onboarding chooser up.
        void open (const juce::String& settings)
        {
            writeSettings (settings);
            window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            // A failing ASSERT here returns only from open, not from the test, so the test body
            // still runs after it.
            ASSERT_NE (main, nullptr);
            ASSERT_TRUE (waitUntilShowing (*window));
        }

        // English, with onboarding marked done, so no chooser covers the main view and keys reach
        // the decks directly.
        void openNormal() { open ("{\"language\": \"en\", \"onboardingDone\": true}"); }

        // Activates the window as a window manager would and types the keys
        // into it.
        void activateAndType (const juce::StringArray& keys, const std::function<bool()>& done)
        {
            // The id is used twice: once to move the server's focus and once as the target of the
            // keys.
            const auto id = windowId (*window);
            // --sync makes xdotool wait until the focus has really moved, so the keys cannot
            // arrive before the window is active.
            juce::StringArray args { "windowfocus", "--sync", id };
            if (! keys.isEmpty())
            {
                // For keys { "2", "Return" } the command becomes: windowfocus --sync <id> key
                // --window <id> 2 Return.
                args.addArray (juce::StringArray { "key", "--window", id });
                args.addArray (keys);
            }
            xdotool (args);
            // The result of the wait is not checked here; each caller checks the state it expects
            // afterwards, which also covers the timeout of 20000 ms.
            runMessageLoopUntil (done, 20000);
        }

        // Activates the window (the server's input focus on it), so that
        // presses inside it move the keyboard focus as they do for a user.
        void activate()
        {
            // As in open, a failed assertion returns only from this helper.
            ASSERT_TRUE (windowevents::activate (*window));
        }

        void TearDown() override
        {
            // The window is destroyed before the message loop runs for 20 ms, so messages it
            // posted while closing are handled within this test.
            window.reset();
            runMessageLoopFor (20);
        }
    };

    // Each RGB channel is compared on its own and alpha is ignored. With a tolerance of 40, (10,
    // 20, 30) is near (40, 20, 30); with 8 it is not.
    bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }
}

//==============================================================================
TEST_F (WindowFixture, AnActivatedWindowTakesTheShortcutsEveryTime)
{
    openNormal();
    // loadFile returning true only means the load started; it finishes in the background, hence
    // the wait on loaded and not loading below.
    ASSERT_TRUE (testAccess (*main).deckA.loadFile (deckfixtures::makeTrack()));
    auto& deck = testAccess (*main).engine.deck1;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000)) << "the background load";

    // q toggles playback, so the wait ends as soon as deck A plays.
    activateAndType ({ "q" }, [&] { return deck.playing.load(); });
    EXPECT_TRUE (deck.playing.load()) << "q after the window was activated plays deck A";
    // The true argument also counts a child of the main view holding the focus.
    EXPECT_TRUE (main->hasKeyboardFocus (true));

    // Another window takes the focus; activating this one again hands it on again.
    juce::DocumentWindow other ("Other", juce::Colours::black, 0, true);
    other.setBounds (10, 10, 200, 100);
    other.setVisible (true);
    ASSERT_TRUE (waitUntilShowing (other));
    // The server's focus moves to the other window, as a user's click on it would do.
    xdotool ({ "windowfocus", "--sync", windowId (other) });
    // The focus must have left before the second activation; otherwise the second q would not show
    // that activating hands the keys on again.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! main->hasKeyboardFocus (true); }, 20000));

    // The same q toggles once more, so this time the wait is for the deck to stop.
    activateAndType ({ "q" }, [&] { return ! deck.playing.load(); });
    EXPECT_FALSE (deck.playing.load()) << "q after the second activation pauses deck A";
}

TEST_F (WindowFixture, OnAFirstStartTheActivatedWindowGivesTheKeysToTheChooser)
{
    ::setenv ("LC_ALL", "", 1);
    ::setenv ("LC_MESSAGES", "", 1);
    ::setenv ("LANG", "es_ES.UTF-8", 1);
    // With the settings removed, the window opens with the onboarding chooser.
    open ({});
    ASSERT_NE (testAccess (*main).onboarding, nullptr);

    // The wait ends only when the chooser is gone, that is, after Return.
    activateAndType ({ "2", "Return" }, [&] { return testAccess (*main).onboarding == nullptr; });
    EXPECT_EQ (LanguageManager::getInstance().getLanguage(), 1) << "2 chose English";
    EXPECT_EQ (SettingsFile::readString ("language"), "en");
    EXPECT_EQ (SettingsFile::read ("onboardingDone"), juce::var (true)) << "Return finished";
    // The chooser removal is confirmed before the focus check, which needs the chooser to be out
    // of the way.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).onboarding == nullptr; }, 20000));
    // false: the main view itself holds the focus, not one of its children.
    EXPECT_TRUE (main->hasKeyboardFocus (false)) << "the main view has the keys once the chooser is gone";
}

TEST_F (WindowFixture, AChoiceRedrawsTheWholeCardInTheNewLanguage)
{
    ::setenv ("LC_ALL", "", 1);
    ::setenv ("LANG", "es_ES.UTF-8", 1);
    // The LANG of es_ES with LC_ALL emptied decides the language the chooser starts in.
    open ({});
    ASSERT_NE (testAccess (*main).onboarding, nullptr);
    auto& chooser = *testAccess (*main).onboarding;
    // cardBounds is computed from the chooser's size, so the probes below line up with the card as
    // it is drawn.
    const auto card = OnboardingComponent::cardBounds (chooser.getWidth(), chooser.getHeight());

    // The heading with the subtitle, and the footer: texts that change with
    // the language and lie outside the three language cards.
    RepaintProbe texts, footer;
    // The areas are measured from the card: 34 px in from each side. For a card at x = 100 with
    // width 600, the probes run from x = 134 over 532 px.
    texts.cover (chooser, { card.getX() + 34, card.getY() + 94, card.getWidth() - 68, 56 });
    footer.cover (chooser, { card.getX() + 34, card.getBottom() - 30, card.getWidth() - 68, 16 });
    ASSERT_TRUE (settle (texts));
    // The footer's count is cleared by hand, so only repaints caused by the language change count.
    footer.paints = 0;

    // "3" selects the third card, language index 2.
    activateAndType ({ "3" }, [&] { return LanguageManager::getInstance().getLanguage() == 2; });
    ASSERT_EQ (LanguageManager::getInstance().getLanguage(), 2);
    runMessageLoopUntil ([&] { return texts.paints > 0 && footer.paints > 0; }, 20000);
    EXPECT_GT (texts.paints, 0) << "heading and subtitle redrawn in Portuguese";
    EXPECT_GT (footer.paints, 0) << "footer redrawn in Portuguese";
}

//==============================================================================
TEST_F (WindowFixture, ARightClickOrCtrlClickOnlyClearsAHotCue)
{
    openNormal();
    auto& view = testAccess (*main).deckA;
    auto& deck = testAccess (*main).engine.deck1;
    ASSERT_TRUE (view.loadFile (deckfixtures::makeTrack()));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000)) << "the background load";
    // Gives the deck view time to pick up the finished load before any snapshot is taken.
    runMessageLoopFor (100);
    auto& button = testAccess (view).hotCueButtons[0];

    // The flag of cue 1 in the overview, just right of its line.
    auto flagShown = [&]
    {
        const auto image = testAccess (view).overview.createComponentSnapshot (testAccess (view).overview.getLocalBounds());
        // The cue's share of the track maps to x in the overview. With the cue at 5 s, a 20 s
        // track and an overview 800 px wide: x = 200, and the pixel read is (204, 1).
        const int x = (int) (deck.getHotCuePosition (0) / deck.durationSeconds.load() * testAccess (view).overview.getWidth());
        // The tolerance of 40 per channel allows for antialiasing at the flag's edge.
        return near (image.getPixelAt (x + 4, 1), juce::Colour (255, 51, 75), 40);
    };
    auto setCueAtFiveSeconds = [&]
    {
        auto& overview = testAccess (view).overview;
        // A click at a quarter of the overview's width, on row 14, seeks to 5 s, which the wait
        // below confirms to within 0.1 s.
        clickThroughPeer (*window, overview, {}, juce::Point<int> (overview.getWidth() / 4, 14));
        runMessageLoopUntil ([&] { return std::abs (deck.getCurrentPosition() - 5.0) <= 0.1; }, 20000);
        // A plain left click on an unset cue button sets the cue at the current position.
        clickThroughPeer (*window, button, {});
        return runMessageLoopUntil ([&] { return deck.isHotCueSet (0); }, 20000);
    };
    // Compares with the button's unset background colour.
    auto showsUnset = [&] { return button.getBackgroundColour() == juce::Colour (24, 26, 32); };

    const juce::ModifierKeys rightButton (juce::ModifierKeys::rightButtonModifier),
                            ctrlClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

    // Three cases: right click without focus, ctrl-click without focus, and right click with
    // focus. In the last case the main view is not given the focus, so the button keeps what the
    // setting click left it.
    for (auto [mods, hadFocus] : { std::pair { rightButton, false }, std::pair { ctrlClick, false },
                                   std::pair { rightButton, true } })
    {
        const auto label = juce::String (mods == rightButton ? "right click" : "ctrl-click")
                           + (hadFocus ? " on a focused button" : " on a button without focus");
        ASSERT_TRUE (setCueAtFiveSeconds()) << label;
        EXPECT_NEAR (deck.getHotCuePosition (0), 5.0, 0.1) << label;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! showsUnset(); }, 20000));
        EXPECT_TRUE (flagShown()) << label;

        // Activates the window before grabbing the focus, because grabKeyboardFocus only takes
        // effect on the active window.
        activate();
        if (! hadFocus)
        {
            main->grabKeyboardFocus();
            ASSERT_FALSE (button.hasKeyboardFocus (false));
        }
        activate();
        // Press and release go separately, so the focus can be checked after a full click with no
        // message loop in between.
        pressThroughPeer (*window, button, mods, button.getLocalBounds().getCentre());
        releaseThroughPeer (*window, button, button.getLocalBounds().getCentre());
        EXPECT_FALSE (button.hasKeyboardFocus (false)) << label << ": the keys stay with the window";
        // Checked at once after the release: the clearing happens within the event handling, not
        // later.
        EXPECT_FALSE (deck.isHotCueSet (0)) << label << ": the cue is cleared, not moved";
        EXPECT_TRUE (runMessageLoopUntil (showsUnset, 20000)) << label;
        EXPECT_FALSE (flagShown()) << label;
        // The button must not stay drawn as pressed after a press it ignored as a click.
        EXPECT_FALSE (button.isDown());
    }

    // On a cue that is not set, a right click does nothing at all.
    main->grabKeyboardFocus();
    // Cue 1 was cleared in the last pass of the loop, so this click lands on an unset cue.
    clickThroughPeer (*window, button, rightButton);
    runMessageLoopFor (120);
    // Lets deferred handling run, so anything the click posted would have shown before the checks.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_FALSE (deck.isHotCueSet (0));
    // A right click must not fall through to playing the deck either.
    EXPECT_FALSE (deck.playing.load());
}

TEST_F (WindowFixture, ARightClickOrCtrlClickOnASamplerPadNeverPlaysIt)
{
    openNormal();
    // The top bar's sampler button is clicked through the peer to show the sampler panel.
    clickThroughPeer (*window, testAccess (testAccess (*main).topBar).smpButton, {});
    ASSERT_TRUE (testAccess (*main).samplerVisible);
    ASSERT_TRUE (testAccess (*main).samplerPanel.isShowing());

    auto& panel = testAccess (*main).samplerPanel;
    const auto sample = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pad.wav");
    ASSERT_TRUE (testaudio::writeSineWav (sample, 44100.0, 2, 44100, 440.0));
    // pendingPad selects the pad that sampleChosen loads into; calling sampleChosen directly skips
    // the file chooser.
    testAccess (panel).pendingPad = 0;
    panel.sampleChosen (sample);
    ASSERT_TRUE (testAccess (*main).engine.sampler.isPadLoaded (0));
    auto& pad = *testAccess (panel).padButtons[0];
    auto& playing = testAccess (*main).engine.sampler.pads[0].playing;

    for (auto mods : { juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
                       juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier) })
    {
        activate();
        main->grabKeyboardFocus();
        pressThroughPeer (*window, pad, mods, pad.getLocalBounds().getCentre());
        EXPECT_FALSE (pad.hasKeyboardFocus (false)) << "the keys stay with the window";
        // The press alone has already opened the pad's context menu, so the release below only
        // matters for playback.
        EXPECT_EQ (testAccess (panel).menuPressPad, 0) << "the press opened the pad's menu";
        releaseThroughPeer (*window, pad, pad.getLocalBounds().getCentre());
        runMessageLoopFor (100);
        ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
        EXPECT_FALSE (playing.load()) << mods.getRawFlags();
        // dismissAllActiveMenus returns true only if some menu was open and got closed.
        EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), true) << "the menu is open";
        runMessageLoopFor (100);
        ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
        EXPECT_FALSE (playing.load()) << "dismissing the menu plays nothing";
    }

    // After both modified presses, an ordinary click is the control showing the pad can still
    // play.
    clickThroughPeer (*window, pad, {});
    runMessageLoopUntil ([&] { return playing.load(); }, 20000);
    EXPECT_TRUE (playing.load()) << "an ordinary click plays it";
}

//==============================================================================
TEST_F (WindowFixture, ALoadPlaysAtPitchZeroAndShowsTheTracksOwnTempo)
{
    openNormal();
    auto& view = testAccess (*main).deckA;
    auto& deck = testAccess (*main).engine.deck1;
    runMessageLoopFor (100);   // the fader's start-up notification

    // The pitch fader pulled to +4 % on the empty deck.
    auto& fader = testAccess (view).pitchSlider;
    // The fader is vertical: the point lies in its middle column, at the height where the value
    // 4.0 sits.
    const juce::Point<int> at (fader.getWidth() / 2, juce::roundToInt (fader.getPositionOfValue (4.0)));
    clickThroughPeer (*window, fader, {}, at);
    // 0.11 allows for the rounding of the click position to a whole pixel.
    ASSERT_NEAR (deck.pitchPercent.load(), 4.0f, 0.11f);
    runMessageLoopFor (100);
    ASSERT_NEAR (fader.getValue(), 4.0, 0.11);

    const auto track = deckfixtures::makeTrack();
    // The track reaches the deck as a file dropped on it, the way a user loads it.
    ASSERT_TRUE (dropFilesThroughPeer (*window, view, { track.getFullPathName() }));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000)) << "the background load";
    runMessageLoopFor (100);
    ASSERT_TRUE (deck.loaded.load());
    ASSERT_EQ (deck.loadedFile, track);
    runMessageLoopFor (300);   // several refreshes and any pending notification

    // Exact comparisons: the load must reset the pitch to zero, not just bring it close.
    EXPECT_EQ (deck.pitchPercent.load(), 0.0f);
    EXPECT_EQ (fader.getValue(), 0.0);
    EXPECT_EQ (testAccess (view).pitchLabel.getText(), "+0.0%");
    EXPECT_GT (deck.baseBpm.load(), 0.0);
    EXPECT_DOUBLE_EQ (deck.currentBpm.load(), deck.baseBpm.load());
    // A String with one decimal, as the labels show it. A base tempo of 128 reads "128.0".
    EXPECT_EQ (testAccess (view).tempoLabel.getText(), juce::String (deck.baseBpm.load(), 1));
    EXPECT_EQ (testAccess (view).bpmLabel.getText(), juce::String (deck.baseBpm.load(), 1));
    EXPECT_DOUBLE_EQ (testAccess (testAccess (view).jogWheel).bpm, deck.baseBpm.load());
}

TEST_F (WindowFixture, TheScrollingWaveformShowsAStoppedDeckAfterALoadAndASeek)
{
    openNormal();
    auto& waveform = testAccess (testAccess (testAccess (*main).mixerView).centerColumn).verticalWaveform;
    auto& view = testAccess (*main).deckA;
    RepaintProbe probe;
    probe.cover (waveform, waveform.getLocalBounds());
    // The probe is settled first, so any later repaint comes from the load or the seek.
    ASSERT_TRUE (settle (probe)) << "nothing redraws the waveform while both decks are empty";

    ASSERT_TRUE (dropFilesThroughPeer (*window, view, { deckfixtures::makeTrack().getFullPathName() }));
    // The deck stays stopped after the drop, so any redraw comes from the load itself, not from
    // playback.
    ASSERT_FALSE (testAccess (*main).engine.deck1.playing.load());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.paints > 0; }, 20000)) << "redrawn after the load";

    // The curves of deck 1 are in the left half, above the playhead, once
    // the load is in (the first redraw can come while it still runs, the
    // longer the slower the machine).
    const auto curvePixels = [&]
    {
        const auto image = waveform.createComponentSnapshot (waveform.getLocalBounds());
        int pixels = 0;
        // Scans every second row of the upper half, less 4 rows, and the left half of each row.
        // For a 400x600 image, that means rows 0 to 294 and x below 200.
        for (int y = 0; y < image.getHeight() / 2 - 4; y += 2)
            for (int x = 0; x < image.getWidth() / 2; ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.3f)
                    ++pixels;
        return pixels;
    };
    auto& deck = testAccess (*main).engine.deck1;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load(); }, 20000)) << "the background load";
    int pixels = 0;
    // pixels is kept outside the lambda so the failure message can show the last count.
    EXPECT_TRUE (runMessageLoopUntil ([&] { pixels = curvePixels(); return pixels > 100; }, 20000)) << pixels << " curve pixels";

    ASSERT_TRUE (settle (probe)) << "a stopped deck is drawn once, not at 60 Hz";
    // Half the overview's width on the 20 s track seeks to 10 s, which the next check expects
    // within 0.2 s.
    clickThroughPeer (*window, testAccess (view).overview, {}, juce::Point<int> (testAccess (view).overview.getWidth() / 2, 14));
    EXPECT_NEAR (testAccess (*main).engine.deck1.getCurrentPosition(), 10.0, 0.2);
    EXPECT_TRUE (runMessageLoopUntil ([&] { return probe.paints > 0; }, 20000)) << "redrawn after the seek";
}

TEST_F (WindowFixture, TempoBlendDrawsItsOnStateInItsOwnColours)
{
    openNormal();
    auto& column = testAccess (testAccess (*main).mixerView).centerColumn;
    auto& button = testAccess (column).tempoBlendButton;

    // The engine's flag, read directly, so the check does not depend on the button's drawing.
    auto& blend = testAccess (*main).engine.tempoBlendEnabled;
    clickThroughPeer (*window, button, {});
    runMessageLoopUntil ([&] { return blend.load(); }, 20000);
    ASSERT_TRUE (blend.load());
    // The button's toggle state must follow the engine's flag, since the colours below are drawn
    // from it.
    ASSERT_TRUE (button.getToggleState());

    // Pointer elsewhere and the keys with the main view: the plain on state.
    if (auto* peer = window->getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, { 5.0f, 300.0f }, {},
                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                juce::Time::currentTimeMillis());
    // Gives the focus to the main view so the button is drawn without any focus outline.
    main->grabKeyboardFocus();
    runMessageLoopFor (100);

    // The snapshot covers exactly the button's bounds within the column, so (0, 0) is the button's
    // corner.
    const auto image = column.createComponentSnapshot (button.getBounds());
    const auto band = juce::Colour (18, 20, 26);
    // The expected fill is the column's band colour moved 25 % toward the accent blue, the blue
    // first scaled to 90 % saturation.
    const auto expectedFill = band.interpolatedWith (juce::Colour (37, 99, 235).withMultipliedSaturation (0.9f), 0.25f);
    // Read 4 px in from the left edge, at mid-height: inside the fill, clear of the caption.
    const auto fill = image.getPixelAt (4, image.getHeight() / 2);
    EXPECT_TRUE (near (fill, expectedFill, 8)) << fill.toDisplayString (false) << " instead of "
                                               << expectedFill.toDisplayString (false);

    // The caption in light blue, not in the framework's white.
    juce::Colour brightest;
    // Finds the brightest pixel in the button, which is taken to be the caption's ink.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getBrightness() > brightest.getBrightness())
                brightest = image.getPixelAt (x, y);
    // A white caption would have nearly equal red and blue; light blue needs blue above red by
    // more than 50.
    EXPECT_GT (brightest.getBlue(), brightest.getRed() + 50) << brightest.toDisplayString (false);

    // Off again: the off colours.
    clickThroughPeer (*window, button, {});
    runMessageLoopUntil ([&] { return ! blend.load(); }, 20000);
    ASSERT_FALSE (blend.load());
}

//==============================================================================
namespace
{
    // The deck's header (title over artist) as the window draws it.
    juce::Image deckHeader (MainComponent& main, DeckComponent& view)
    {
        // The union of the title's and artist's areas in the main component's coordinates, so the
        // snapshot includes both as drawn together.
        auto& title = testAccess (view).titleLabel;
        auto& artist = testAccess (view).artistLabel;
        const auto area = main.getLocalArea (&title, title.getLocalBounds())
                              .getUnion (main.getLocalArea (&artist, artist.getLocalBounds()));
        return main.createComponentSnapshot (area);
    }

    // The part of an image (in a label's place inside the header) from x
    // to the end of the label.
    juce::Rectangle<int> placeIn (MainComponent& main, DeckComponent& view, juce::Label& label, int fromX, int width)
    {
        auto& title = testAccess (view).titleLabel;
        // Offsets are measured from the title label's top-left corner, the corner the header
        // snapshot starts at when the title stands over the artist.
        const auto origin = main.getLocalPoint (&title, juce::Point<int>());
        const auto at = main.getLocalPoint (&label, juce::Point<int> (fromX, 0)) - origin;
        // The rectangle is as tall as the label and width pixels wide, starting at fromX within
        // the label.
        return { at.x, at.y, width, label.getHeight() };
    }

    int pixelsThatDiffer (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> r)
    {
        int n = 0;
        // The rectangle must lie inside both images. A pixel counts when any channel differs by
        // more than 40.
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (! near (a.getPixelAt (x, y), b.getPixelAt (x, y), 40))
                    ++n;
        return n;
    }

    // Pixels of a light text colour on the dark deck.
    int inkIn (const juce::Image& image, juce::Rectangle<int> r)
    {
        int n = 0;
        for (int y = r.getY(); y < r.getBottom(); ++y)
            for (int x = r.getX(); x < r.getRight(); ++x)
                if (image.getPixelAt (x, y).getBrightness() > 0.45f)
                    ++n;
        return n;
    }
}

TEST_F (WindowFixture, EmojiInATitleAndArtistAreDrawnFromAFallbackFaceNotAsEmptyBoxes)
{
    // Without a fallback font that has emoji outlines, both loads would draw boxes and the
    // comparison would mean nothing.
    if (! juce::Font::findAllTypefaceNames().contains ("Symbola"))
        GTEST_SKIP() << "no fallback font with emoji outlines (Symbola) is installed";

    openNormal();
    auto& view = testAccess (*main).deckA;
    auto& deck = testAccess (*main).engine.deck1;

    // The same names, once with emoji and once with a code point that no
    // installed font has (which draws the missing-glyph box).
    const auto fire = juce::String::charToString (0x1F525), headphones = juce::String::charToString (0x1F3A7);
    const auto nowhere = juce::String::charToString (0x10FFFD);
    // The same tail follows each title mark in both loads, so only the marks differ between the
    // two images.
    const auto rest = juce::String::fromUTF8 (" Caf\xc3\xa9 \xc3\x91" "and\xc3\xba 372");

    auto loadAndDraw = [&] (const juce::String& artistMark, const juce::String& titleMark)
    {
        // The file name is "DJ <artist mark> - <title mark><tail>.wav"; the checks below expect
        // the deck to split it at " - " into artist and title.
        const auto track = deckfixtures::makeTrack ("DJ " + artistMark + " - " + titleMark + rest + ".wav");
        EXPECT_TRUE (dropFilesThroughPeer (*window, view, { track.getFullPathName() }));
        // loadedFile must match too, because on the second load the deck is already loaded with
        // the first track.
        EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.loaded.load() && ! deck.loading.load() && deck.loadedFile == track; }, 20000))
            << "the background load";
        EXPECT_TRUE (runMessageLoopUntil ([&] { return view.getTitleText() == titleMark + rest; }, 20000)) << view.getTitleText();
        // Extra time so the labels have repainted with the new text before the snapshot.
        runMessageLoopFor (300);
        EXPECT_EQ (view.getTitleText(), titleMark + rest);
        EXPECT_EQ (view.getArtistText(), "DJ " + artistMark);
        return deckHeader (*main, view);
    };

    const auto boxes = loadAndDraw (nowhere, nowhere);
    const auto emoji = loadAndDraw (headphones, fire);
    // The two snapshots must cover the same area, so a given pixel means the same place in both.
    ASSERT_EQ (boxes.getBounds(), emoji.getBounds());

    // Optional: when the variable names a directory, both headers are saved as PNG files for
    // inspection.
    if (auto dir = juce::SystemStats::getEnvironmentVariable ("DRAVIK_SNAPSHOT_DIR", {}); dir.isNotEmpty())
    {
        juce::File (dir).createDirectory();
        for (auto [name, image] : { std::pair { "deck-title-emoji.png", emoji }, std::pair { "deck-title-box.png", boxes } })
        {
            juce::FileOutputStream out (juce::File (dir).getChildFile (name));
            // A FileOutputStream on an existing file starts at its end, so the position is reset
            // and the file truncated to overwrite it.
            out.setPosition (0);
            out.truncate();
            juce::PNGImageFormat().writeImageToStream (image, out);
        }
    }

    // The title's first place: the emoji against the box, with ink of its own.
    auto& titleLabel = testAccess (view).titleLabel;
    const auto titleFont = titleLabel.getFont();
    const int left = titleLabel.getBorderSize().getLeft();
    // The wider of the two marks, plus 1 px for rounding, so both glyphs lie fully inside the
    // compared area.
    const int titleWidth = juce::roundToInt (juce::jmax (titleFont.getStringWidthFloat (fire), titleFont.getStringWidthFloat (nowhere))) + 1;
    const auto titlePlace = placeIn (*main, view, titleLabel, left, titleWidth);
    EXPECT_GT (pixelsThatDiffer (boxes, emoji, titlePlace), 15) << "the title's emoji draws as the box";
    EXPECT_GT (inkIn (emoji, titlePlace), 15) << "the title's emoji has no ink";

    // The artist's last place, after the same "DJ ".
    auto& artistLabel = testAccess (view).artistLabel;
    const auto artistFont = artistLabel.getFont();
    // Starts 1 px before the end of "DJ ", to catch the mark's left edge.
    const int from = artistLabel.getBorderSize().getLeft() + juce::roundToInt (artistFont.getStringWidthFloat ("DJ ")) - 1;
    // 2 px extra on the artist's side, for the 1 px started early and for rounding.
    const int artistWidth = juce::roundToInt (juce::jmax (artistFont.getStringWidthFloat (headphones), artistFont.getStringWidthFloat (nowhere))) + 2;
    const auto artistPlace = placeIn (*main, view, artistLabel, from, artistWidth);
    EXPECT_GT (pixelsThatDiffer (boxes, emoji, artistPlace), 10) << "the artist's emoji draws as the box";
    EXPECT_GT (inkIn (emoji, artistPlace), 10) << "the artist's emoji has no ink";

    // What comes before the marks is drawn the same either way.
    const auto before = placeIn (*main, view, artistLabel, 0, from);
    EXPECT_EQ (pixelsThatDiffer (boxes, emoji, before), 0);
}
