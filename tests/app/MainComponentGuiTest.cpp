/*
 * Builds MainComponent on its own, without putting it on the desktop, and reaches its private
 * parts through testAccess. The settings file and the language are written first, because the
 * component reads onboardingDone and the language while it is being built. Most tests use the
 * fixture, which starts from English with onboarding done, the FX strip shown and the sampler
 * hidden. From that start they drive callbacks, keyPressed and setSize, then check the bounds,
 * visibility, engine atomics and label text that result. Two further groups cover the first run,
 * where there are no settings, and the environment hooks that act after a delay.
 */
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "preferences/SettingsModalComponent.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace
{
    // Writes the settings, then reloads LanguageManager from them, so the language in the JSON is
    // in force before any MainComponent built afterwards reads it.
    void writeSettings (const juce::String& json)
    {
        getSettingsFile().replaceWithText (json);
        LanguageManager::getInstance().loadFromSettings();
    }

    // The character defaults to 0. The tests that press plain letters pass the character as well,
    // while the modified presses leave it out.
    juce::KeyPress press (int code, juce::ModifierKeys mods = {}, juce::juce_wchar character = 0)
    {
        return juce::KeyPress (code, mods, character);
    }

    // Holds one rectangle for each region. A hidden strip is recorded as an empty rectangle, so a
    // case can write {} for it.
    struct Layout
    {
        R topBar, library, fx, sampler, deckA, mixer, deckB;
    };

    // Reports a hidden strip as R() instead of the bounds it kept from an earlier layout, so an
    // expected layout only describes what is visible.
    Layout layoutOf (MainComponent& mc)
    {
        return { testAccess (mc).topBar.getBounds(), testAccess (mc).library.getBounds(),
                 testAccess (mc).fxPanel.isVisible() ? testAccess (mc).fxPanel.getBounds() : R(),
                 testAccess (mc).samplerPanel.isVisible() ? testAccess (mc).samplerPanel.getBounds() : R(),
                 testAccess (mc).deckA.getBounds(), testAccess (mc).mixerView.getBounds(), testAccess (mc).deckB.getBounds() };
    }

    // Compares region by region, so a failure names the region that moved; the label tells which
    // strip combination failed.
    void expectLayout (const Layout& actual, const Layout& expected, const std::string& label)
    {
        EXPECT_EQ (actual.topBar, expected.topBar) << label;
        EXPECT_EQ (actual.library, expected.library) << label;
        EXPECT_EQ (actual.fx, expected.fx) << label;
        EXPECT_EQ (actual.sampler, expected.sampler) << label;
        EXPECT_EQ (actual.deckA, expected.deckA) << label;
        EXPECT_EQ (actual.mixer, expected.mixer) << label;
        EXPECT_EQ (actual.deckB, expected.deckB) << label;
    }
}

class MainComponentTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // With onboardingDone set, no onboarding overlay covers the window, and English fixes the
        // expected label text.
        writeSettings ("{\"language\": \"en\", \"onboardingDone\": true}");
        main = std::make_unique<MainComponent>();
    }

    // Flips the strips through the top bar's click callbacks, so the same state change and
    // relayout happen as on a real click. Each call toggles, so it clicks only when the current
    // state differs from the one wanted.
    void setStrips (bool fx, bool sampler)
    {
        if (testAccess (*main).fxPanelVisible != fx)
            testAccess (*main).topBar.onFxClicked();
        if (testAccess (*main).samplerVisible != sampler)
            testAccess (*main).topBar.onSamplerClicked();
    }

    // Rebuilt for each test, in SetUp, after the settings are written.
    std::unique_ptr<MainComponent> main;
};

TEST_F (MainComponentTest, StartsAt1360x860WithTheFxStripShown)
{
    EXPECT_EQ (main->getWidth(), 1360);
    EXPECT_EQ (main->getHeight(), 860);
    EXPECT_EQ (testAccess (*main).onboarding, nullptr);
    EXPECT_TRUE (testAccess (*main).fxPanelVisible);
    EXPECT_FALSE (testAccess (*main).samplerVisible);
    // These two colours mark a strip button as on and off; later tests and the snapshot check the
    // same values.
    EXPECT_EQ (testAccess (testAccess (*main).topBar).fxButton.getBackgroundColour(), juce::Colour (30, 41, 59)) << "FX shown as on";
    EXPECT_EQ (testAccess (testAccess (*main).topBar).smpButton.getBackgroundColour(), juce::Colour (24, 26, 32)) << "SMP shown as off";
    EXPECT_TRUE (main->getWantsKeyboardFocus());

    // Back to front: FX panel, sampler panel, top bar, deck A, mixer, deck B,
    // library, and the recording notice over them all.
    std::vector<juce::Component*> expected { &testAccess (*main).fxPanel, &testAccess (*main).samplerPanel, &testAccess (*main).topBar, &testAccess (*main).deckA,
                                             &testAccess (*main).mixerView, &testAccess (*main).deckB, &testAccess (*main).library,
                                             &testAccess (*main).recordingNotice };
    // The count is checked first, so the index loop below never asks for a child that is not
    // there.
    ASSERT_EQ (main->getNumChildComponents(), (int) expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ (main->getChildComponent ((int) i), expected[i]) << i;
}

TEST_F (MainComponentTest, LayoutAt1360x860InAllFourStripCombinations)
{
    const R top (0, 0, 1360, 40);
    // In the first case the top bar is 40 high and the decks start at 44 and take 471, ending at
    // 515. The FX strip follows 6 lower, from 521 to 571, and the library fills 573 to 860. Across
    // the width, 6 + 453 + 6 + 430 + 6 + 453 + 6 makes 1360.
    const std::tuple<bool, bool, Layout> cases[] = {
        { true, false, { top, { 0, 573, 1360, 287 }, { 6, 521, 1348, 50 }, {},
                         { 6, 44, 453, 471 }, { 465, 44, 430, 471 }, { 901, 44, 453, 471 } } },
        { true, true, { top, { 0, 573, 1360, 287 }, { 6, 521, 1348, 50 }, { 6, 445, 1348, 72 },
                        { 6, 44, 453, 395 }, { 465, 44, 430, 395 }, { 901, 44, 453, 395 } } },
        { false, false, { top, { 0, 524, 1360, 336 }, {}, {},
                          { 6, 44, 453, 476 }, { 465, 44, 430, 476 }, { 901, 44, 453, 476 } } },
        { false, true, { top, { 0, 524, 1360, 336 }, {}, { 6, 450, 1348, 72 },
                         { 6, 44, 453, 400 }, { 465, 44, 430, 400 }, { 901, 44, 453, 400 } } },
    };
    // setStrips works from whatever the previous case left, so the cases may come in any order.
    for (auto& [fx, sampler, expected] : cases)
    {
        setStrips (fx, sampler);
        EXPECT_EQ (testAccess (*main).fxPanel.isVisible(), fx);
        EXPECT_EQ (testAccess (*main).samplerPanel.isVisible(), sampler);
        expectLayout (layoutOf (*main), expected, "fx " + std::to_string (fx) + " sampler " + std::to_string (sampler));
    }
}

TEST_F (MainComponentTest, LayoutAtTheMinimumSize)
{
    // The window's smallest size (where every control keeps a usable size:
    // MainWindowSizeGuiTest).
    ASSERT_EQ (DravikApplication::MainWindow::minimumWidth, 1228);
    // The layout numbers below depend on these two minimums, so a change to them fails here first.
    ASSERT_EQ (DravikApplication::MainWindow::minimumHeight, 648);
    // At the minimum width and a 1366x768 laptop's height, the library keeps
    // its full share; the shorter heights down to the minimum are
    // MainWindowSizeGuiTest's.
    main->setSize (1228, 765);
    // At 1228 the mixer keeps its 430 and each deck shrinks to 387: 6 + 387 + 6 + 430 + 6 + 387 +
    // 6 makes 1228.
    const R top (0, 0, 1228, 40);
    auto decks = [] (int height) -> std::array<R, 3>
    {
        return { R (6, 44, 387, height), R (399, 44, 430, height), R (835, 44, 387, height) };
    };
    // In the first case the decks run from 44 for 409, to 453; FX takes 459 to 509, and the
    // library runs from 511 to 765, so its height is 254.
    const std::tuple<bool, bool, R, R, R, int> cases[] = {
        // Six rows of tracks take a pixel more than the library's share.
        { true, false, { 0, 511, 1228, 254 }, { 6, 459, 1216, 50 }, {}, 409 },
        // With the sampler the library gives up height so that the decks keep 370.
        { true, true, { 0, 548, 1228, 217 }, { 6, 496, 1216, 50 }, { 6, 420, 1216, 72 }, 370 },
        { false, false, { 0, 468, 1228, 297 }, {}, {}, 420 },
        { false, true, { 0, 494, 1228, 271 }, {}, { 6, 420, 1216, 72 }, 370 },
    };
    for (auto& [fx, sampler, library, fxBounds, samplerBounds, deckHeight] : cases)
    {
        setStrips (fx, sampler);
        const auto d = decks (deckHeight);
        expectLayout (layoutOf (*main), { top, library, fxBounds, samplerBounds, d[0], d[1], d[2] },
                      "min fx " + std::to_string (fx) + " sampler " + std::to_string (sampler));
    }

    // At the smallest window (a 1280x720 screen) the library shows six rows
    // with the sampler closed; the decks lay themselves out lower for it but
    // keep their least height. With the sampler open the decks come first.
    main->setSize (1228, 648);
    // The strips are again reached by toggling from the previous state. Each combination is
    // checked against lower bounds, because at this height the exact pixels may shift.
    for (auto [fx, sampler] : { std::pair { true, false }, std::pair { false, false }, std::pair { true, true }, std::pair { false, true } })
    {
        SCOPED_TRACE ("fx " + std::to_string (fx) + " sampler " + std::to_string (sampler));
        setStrips (fx, sampler);
        const int library = testAccess (*main).library.getHeight();
        // With the sampler closed, the library must fit at least its guaranteed number of rows.
        // With the sampler open, the library drops to its least height so that the decks keep
        // theirs.
        if (! sampler)
            EXPECT_GE (library, LibraryComponent::heightShowingRows (LibraryComponent::rowsShownAtLeast));
        else
            EXPECT_EQ (library, MainComponent::leastLibraryHeight);
        EXPECT_GE (testAccess (*main).deckA.getHeight(), MainComponent::leastDeckHeight);
    }
}

TEST_F (MainComponentTest, LibraryHeightIsClampedTo480)
{
    // A window 1600 high would give the library more than 480 under the plain share, so this shows
    // the cap.
    main->setSize (1600, 1600);
    EXPECT_EQ (testAccess (*main).library.getHeight(), 480);
}

TEST_F (MainComponentTest, MaximisedDeckFillsTheWindowAndHidesEverythingElse)
{
    // Both strips are opened first, so the Esc restore below can show that each comes back.
    setStrips (true, true);
    // Index 1 is deck B. The first press on a deck maximises it in view mode 1.
    main->cycleViewMode (1);
    EXPECT_EQ (testAccess (*main).maximisedDeck, 1);
    EXPECT_EQ (testAccess (*main).deckB.getBounds(), R (0, 0, 1360, 860));
    EXPECT_TRUE (testAccess (*main).deckB.isVisible());
    for (juce::Component* c : std::initializer_list<juce::Component*> { &testAccess (*main).topBar, &testAccess (*main).library, &testAccess (*main).mixerView,
                                                                        &testAccess (*main).fxPanel, &testAccess (*main).samplerPanel, &testAccess (*main).deckA })
        EXPECT_FALSE (c->isVisible());

    // Resizing while a deck is maximised keeps that deck filling the whole new size.
    main->setSize (1000, 700);
    EXPECT_EQ (testAccess (*main).deckB.getBounds(), R (0, 0, 1000, 700));

    // Esc restores the normal layout with both strips as they were.
    EXPECT_TRUE (main->keyPressed (press (juce::KeyPress::escapeKey)));
    for (juce::Component* c : std::initializer_list<juce::Component*> { &testAccess (*main).topBar, &testAccess (*main).library, &testAccess (*main).mixerView,
                                                                        &testAccess (*main).fxPanel, &testAccess (*main).samplerPanel, &testAccess (*main).deckA, &testAccess (*main).deckB })
        EXPECT_TRUE (c->isVisible());
    // The normal layout puts the decks at 44, just under the 40-pixel top bar.
    EXPECT_EQ (testAccess (*main).deckA.getBounds().getY(), 44);
}

TEST_F (MainComponentTest, ViewModesCycleAcrossBothDecks)
{
    // Each step gives the deck pressed, then the expected view mode, video deck, maximised deck
    // and the two decks' video display modes. Pressing the same deck goes 1, 2, then back to 0;
    // pressing the other deck hands over at mode 1.
    struct Step { int deck, viewMode, videoDeck, maximised, modeA, modeB; };
    const Step steps[] = {
        { 0, 1, 0, 0, 1, 0 },      // A: deck grande
        { 0, 2, 0, 0, 2, 0 },      // A: solo video
        { 0, 0, -1, -1, 0, 0 },    // A: back to normal
        { 1, 1, 1, 1, 0, 1 },      // B: deck grande
        { 0, 1, 0, 0, 1, 0 },      // A takes over at once, B back to normal
        { 1, 1, 1, 1, 0, 1 },
        { 1, 2, 1, 1, 0, 2 },
        { 1, 0, -1, -1, 0, 0 },
    };
    // The state carries from step to step, so each step's expectations rely on the steps before
    // it.
    for (const auto& s : steps)
    {
        main->cycleViewMode (s.deck);
        EXPECT_EQ (testAccess (*main).viewMode, s.viewMode);
        EXPECT_EQ (testAccess (*main).videoDeck, s.videoDeck);
        EXPECT_EQ (testAccess (*main).maximisedDeck, s.maximised);
        EXPECT_EQ (testAccess (*main).deckA.getVideoDisplayMode(), s.modeA);
        EXPECT_EQ (testAccess (*main).deckB.getVideoDisplayMode(), s.modeB);
    }
    // The last step returns to normal, so the library shows again.
    EXPECT_TRUE (testAccess (*main).library.isVisible());

    // The deck views' video buttons are wired to the cycle.
    testAccess (*main).deckB.onVideoClicked (1);
    EXPECT_EQ (testAccess (*main).maximisedDeck, 1);
}

TEST_F (MainComponentTest, EscapeActsOnlyWhileADeckIsMaximised)
{
    // A false return leaves Esc unconsumed, so it can reach other handlers while nothing is
    // maximised.
    EXPECT_FALSE (main->keyPressed (press (juce::KeyPress::escapeKey)));

    main->cycleViewMode (1);
    // The second press on the same deck moves it from view mode 1 to 2.
    main->cycleViewMode (1);   // B: solo video
    EXPECT_TRUE (main->keyPressed (press (juce::KeyPress::escapeKey)));
    EXPECT_EQ (testAccess (*main).viewMode, 0);
    EXPECT_EQ (testAccess (*main).videoDeck, -1);
    EXPECT_EQ (testAccess (*main).maximisedDeck, -1);
    EXPECT_EQ (testAccess (*main).deckA.getVideoDisplayMode(), 0);
    EXPECT_EQ (testAccess (*main).deckB.getVideoDisplayMode(), 0);
    // After the restore, nothing is maximised, so Esc goes back to being unhandled.
    EXPECT_FALSE (main->keyPressed (press (juce::KeyPress::escapeKey)));
}

TEST_F (MainComponentTest, CrossfaderKeysActOnlyWithoutModifiers)
{
    const juce::ModifierKeys none, shift (juce::ModifierKeys::shiftModifier),
                            ctrl (juce::ModifierKeys::ctrlModifier), alt (juce::ModifierKeys::altModifier);
    // Shows the crossfader position each key sets: x gives -1, c gives 0 and v gives 1. Upper-case
    // X also gives -1.
    const std::pair<int, float> keys[] = { { 'x', -1.0f }, { 'c', 0.0f }, { 'v', 1.0f }, { 'X', -1.0f } };

    for (auto [code, position] : keys)
    {
        for (auto mods : { shift, ctrl, alt })
        {
            // The value is reset to 0.5 before each press; no key sets it, so any change made by a
            // press shows.
            testAccess (*main).engine.setCrossfader (0.5f);
            EXPECT_FALSE (main->keyPressed (press (code, mods))) << (char) code << " " << mods.getRawFlags();
            EXPECT_EQ (testAccess (*main).engine.crossfader.load(), 0.5f);
        }
        testAccess (*main).engine.setCrossfader (0.5f);
        EXPECT_TRUE (main->keyPressed (press (code, none, (juce::juce_wchar) code)));
        EXPECT_EQ (testAccess (*main).engine.crossfader.load(), position) << (char) code;
        // Both the engine's value and the mixer's copy are checked, so a key that set only one of
        // them fails.
        EXPECT_EQ (testAccess (*main).engine.mixer.crossfader.load(), position);
    }
}

TEST_F (MainComponentTest, DeckKeysPlayAndCueOnlyWithoutModifiers)
{
    // The decks are marked as loaded directly, so play and cue act with no file behind them.
    testAccess (*main).engine.deck1.loaded = true;
    testAccess (*main).engine.deck2.loaded = true;

    EXPECT_FALSE (main->keyPressed (press ('q', juce::ModifierKeys::shiftModifier)));
    EXPECT_FALSE (main->keyPressed (press ('q', juce::ModifierKeys::ctrlModifier)));
    EXPECT_FALSE (testAccess (*main).engine.deck1.playing.load());

    // q starts and stops deck A only; p and o do the same for deck B.
    EXPECT_TRUE (main->keyPressed (press ('q', {}, 'q')));
    EXPECT_TRUE (testAccess (*main).engine.deck1.playing.load());
    EXPECT_FALSE (testAccess (*main).engine.deck2.playing.load());
    EXPECT_TRUE (main->keyPressed (press ('q', {}, 'q')));
    EXPECT_FALSE (testAccess (*main).engine.deck1.playing.load());

    EXPECT_TRUE (main->keyPressed (press ('p', {}, 'p')));
    EXPECT_TRUE (testAccess (*main).engine.deck2.playing.load());
    EXPECT_FALSE (main->keyPressed (press ('o', juce::ModifierKeys::altModifier)));
    EXPECT_TRUE (testAccess (*main).engine.deck2.playing.load());
    EXPECT_TRUE (main->keyPressed (press ('o', {}, 'o')));
    EXPECT_FALSE (testAccess (*main).engine.deck2.playing.load()) << "cue returns to the cue point and stops";

    EXPECT_TRUE (main->keyPressed (press ('q', {}, 'q')));
    // Once q has started deck A, w cues deck A, which stops it.
    EXPECT_TRUE (main->keyPressed (press ('w', {}, 'w')));
    EXPECT_FALSE (testAccess (*main).engine.deck1.playing.load());

    // Letters outside the deck and crossfader sets, digits, space and return all go unhandled.
    for (int other : { (int) 'a', (int) 'z', (int) '1', juce::KeyPress::spaceKey, juce::KeyPress::returnKey })
        EXPECT_FALSE (main->keyPressed (press (other, {}, (juce::juce_wchar) other))) << other;
}

TEST_F (MainComponentTest, CtrlRTogglesRecordingWithAnyOtherModifiers)
{
    int toggles = 0;
    // Replacing the callback counts the toggles without starting the real recorder.
    testAccess (*main).topBar.onRecordClicked = [&] { ++toggles; };
    const juce::ModifierKeys ctrl (juce::ModifierKeys::ctrlModifier),
                            ctrlShift (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier),
                            ctrlAlt (juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier);
    // Ctrl+R toggles even with shift or alt also held, while r alone and shift+r do not.
    EXPECT_TRUE (main->keyPressed (press ('r', ctrl)));
    EXPECT_TRUE (main->keyPressed (press ('R', ctrlShift)));
    EXPECT_TRUE (main->keyPressed (press ('r', ctrlAlt)));
    EXPECT_EQ (toggles, 3);

    EXPECT_FALSE (main->keyPressed (press ('r', {}, 'r')));
    EXPECT_FALSE (main->keyPressed (press ('r', juce::ModifierKeys::shiftModifier)));
    EXPECT_EQ (toggles, 3);
}

TEST_F (MainComponentTest, TopBarFollowsTheRecorderAndLeavesRecordingWhenItStopsByItself)
{
    // The recorder's fields are set directly. The top bar picks them up on its own timer, so the
    // check waits on the message loop; 125 seconds reads as 02:05.
    testAccess (*main).engine.recorder.elapsedSeconds = 125.0;
    testAccess (*main).engine.recorder.recording = true;
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).topBar.isRecording(); }, 20000));
    EXPECT_EQ (testAccess (testAccess (*main).topBar).recButton.getText(), "02:05");

    // The device went away and the engine stopped the recorder.
    testAccess (*main).engine.recorder.recording = false;
    // Clearing the flag stands for the engine stopping by itself, and the top bar must leave its
    // recording state without a click.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! testAccess (*main).topBar.isRecording(); }, 20000));
    EXPECT_EQ (testAccess (testAccess (*main).topBar).recButton.getText(), "REC");
}

TEST_F (MainComponentTest, StoppingARecordingShowsWhereItWasSaved)
{
    // The message shows in the window, not in a dialog of its own.
    auto findAlert = [this] () -> RecordingNotice*
    {
        auto& notice = testAccess (*main).recordingNotice;
        return notice.isVisible() ? &notice : nullptr;
    };

    // Language preference 2 gives English and 3 gives Portuguese. The title and the closing
    // sentence follow the language; the introductory sentence is the same in both cases.
    const std::tuple<int, const char*, const char*, const char*> cases[] = {
        { 2, "Recording Saved", "Mix session successfully saved to:\n\n", "\n\nYou can open the folder from Preferences > General." },
        { 3, "Gravação Salva", "Mix session successfully saved to:\n\n", "\n\nVocê pode abrir a pasta em Preferências > Geral." },
    };
    for (auto [preference, title, intro, outro] : cases)
    {
        LanguageManager::getInstance().setLanguagePreference (preference);
        // This starts a real recording, into the default recordings folder.
        main->toggleRecording();
        ASSERT_TRUE (testAccess (*main).engine.recorder.recording.load());
        EXPECT_TRUE (testAccess (*main).topBar.isRecording());
        EXPECT_EQ (findAlert(), nullptr);

        // The file is copied before stopping, so its path can be compared with the notice's text.
        const auto file = testAccess (*main).engine.recorder.currentFile;
        main->toggleRecording();
        EXPECT_FALSE (testAccess (*main).engine.recorder.recording.load());
        EXPECT_FALSE (testAccess (*main).topBar.isRecording());
        EXPECT_EQ (testAccess (testAccess (*main).topBar).recButton.getText(), "REC");
        EXPECT_TRUE (file.existsAsFile());

        auto* alert = findAlert();
        ASSERT_NE (alert, nullptr);
        // The description is the title, then a full stop and space, then the intro, the saved path
        // and the outro.
        EXPECT_EQ (alert->getDescription(), juce::String::fromUTF8 (title) + ". " + juce::String::fromUTF8 (intro)
                                                + file.getFullPathName() + juce::String::fromUTF8 (outro));
        EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0) << "a dialog of its own";
        // Dismissing may hide the notice later, so the loop waits for it to go before the next
        // language case.
        alert->dismiss();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return findAlert() == nullptr; }, 20000));
    }
}

TEST_F (MainComponentTest, ARecordingThatCannotStartLeavesRecOffAndSaysSo)
{
    // A plain file where the recordings folder should be.
    const auto folder = AudioEngine::getDefaultRecordingDirectory();
    folder.deleteRecursively();
    folder.getParentDirectory().createDirectory();
    // A plain file takes the folder's path, so creating the recording file there has to fail.
    ASSERT_TRUE (folder.replaceWithText ("not a folder"));

    main->toggleRecording();
    EXPECT_FALSE (testAccess (*main).engine.recorder.recording.load());
    EXPECT_FALSE (testAccess (*main).topBar.isRecording());
    auto* alert = &testAccess (*main).recordingNotice;
    ASSERT_TRUE (alert->isVisible());
    EXPECT_EQ (juce::TopLevelWindow::getNumTopLevelWindows(), 0) << "a dialog of its own";
    EXPECT_EQ (alert->getDescription(), "Recording Not Started. The recording could not start: the file could not be created in:\n\n"
                                            + folder.getFullPathName());
    // The failed start leaves the plain file's text as it was.
    EXPECT_EQ (folder.loadFileAsString(), "not a folder");
    alert->dismiss();
    EXPECT_FALSE (alert->isVisible());
}

TEST_F (MainComponentTest, StripTogglesFlipStateButtonAndLayout)
{
    // From the fixture's start one FX click hides the strip, and the library grows to 336, its
    // height with no strips shown.
    testAccess (*main).topBar.onFxClicked();
    EXPECT_FALSE (testAccess (*main).fxPanelVisible);
    EXPECT_FALSE (testAccess (*main).fxPanel.isVisible());
    EXPECT_EQ (testAccess (testAccess (*main).topBar).fxButton.getBackgroundColour(), juce::Colour (24, 26, 32));
    EXPECT_EQ (testAccess (*main).library.getHeight(), 336);

    testAccess (*main).topBar.onSamplerClicked();
    EXPECT_TRUE (testAccess (*main).samplerVisible);
    EXPECT_TRUE (testAccess (*main).samplerPanel.isVisible());
    EXPECT_EQ (testAccess (testAccess (*main).topBar).smpButton.getBackgroundColour(), juce::Colour (30, 41, 59));
}

TEST_F (MainComponentTest, LanguageSwitchRelabelsTheRegisteredViews)
{
    EXPECT_EQ (testAccess (testAccess (*main).topBar).deckBadge.getText(), "2 Decks");
    // Preference 1 gives the Spanish labels and 3 gives the Portuguese ones; the views already
    // built relabel at once.
    LanguageManager::getInstance().setLanguagePreference (1);
    EXPECT_EQ (testAccess (testAccess (*main).topBar).deckBadge.getText(), "2 Bandejas");
    EXPECT_EQ (testAccess (testAccess (*main).topBar).fxButton.getTooltip(), "Panel de Efectos (FX)");
    LanguageManager::getInstance().setLanguagePreference (3);
    EXPECT_EQ (testAccess (testAccess (*main).topBar).fxButton.getTooltip(), "Painel de Efeitos (FX)");
}

TEST_F (MainComponentTest, PreferencesOpenOnceAndSwitchTabs)
{
    // generalTab is tab 0, as the next checks show.
    main->openSettings (SettingsModalComponent::generalTab);
    ASSERT_NE (testAccess (*main).settingsWindow, nullptr);
    auto* window = testAccess (*main).settingsWindow.getComponent();
    auto* settings = dynamic_cast<SettingsModalComponent*> (window->getContentComponent());
    ASSERT_NE (settings, nullptr);
    EXPECT_EQ (settings->getCurrentTab(), 0);
    EXPECT_EQ (window->getName(), "Dravik Preferences");
    EXPECT_EQ (window->getBackgroundColour(), juce::Colour (26, 29, 38));

    // The update button opens tab 9 in the same window; the settings button goes back to 0, and
    // the library's request to 6.
    testAccess (*main).topBar.onUpdateClicked();
    EXPECT_EQ (testAccess (*main).settingsWindow.getComponent(), window) << "no second dialog";
    EXPECT_EQ (settings->getCurrentTab(), 9);
    testAccess (*main).topBar.onSettingsClicked();
    EXPECT_EQ (settings->getCurrentTab(), 0);
    testAccess (*main).library.onOpenSettings (6);
    EXPECT_EQ (settings->getCurrentTab(), 6);

    // The dialog's callbacks reach the top bar; onClose closes and deletes it.
    settings->onUpdateAvailabilityChanged (true);
    EXPECT_TRUE (testAccess (testAccess (*main).topBar).updateButton.isVisible());
    settings->onUpdateAvailabilityChanged (false);
    EXPECT_FALSE (testAccess (testAccess (*main).topBar).updateButton.isVisible());

    // onClose deletes the window later, so the test waits for the pointer to read null.
    settings->onClose();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).settingsWindow == nullptr; }, 20000));

    // After a close, openSettings builds a new window instead of keeping a dangling one.
    main->openSettings (2);
    ASSERT_NE (testAccess (*main).settingsWindow, nullptr);
    EXPECT_NE (testAccess (*main).settingsWindow.getComponent(), nullptr);
    testAccess (*main).settingsWindow->closeButtonPressed();
    runMessageLoopUntil ([&] { return testAccess (*main).settingsWindow == nullptr; }, 20000);
}

TEST_F (MainComponentTest, PortugueseTitleForThePreferences)
{
    LanguageManager::getInstance().setLanguagePreference (3);
    main->openSettings (0);
    ASSERT_NE (testAccess (*main).settingsWindow, nullptr);
    // The title follows the language chosen before the window is built.
    EXPECT_EQ (testAccess (*main).settingsWindow->getName(), juce::String::fromUTF8 ("Preferências do Dravik"));
    testAccess (*main).settingsWindow->closeButtonPressed();
    runMessageLoopUntil ([&] { return testAccess (*main).settingsWindow == nullptr; }, 20000);
}

TEST_F (MainComponentTest, MidiPlayAndCueCallbacksDriveTheDecks)
{
    // Deck B is marked loaded so that the MIDI play command can start it.
    testAccess (*main).engine.deck2.loaded = true;
    testAccess (*main).midiManager.onPlayPause (1);
    EXPECT_TRUE (testAccess (*main).engine.deck2.playing.load());
    testAccess (*main).midiManager.onCue (1);
    EXPECT_FALSE (testAccess (*main).engine.deck2.playing.load());
    testAccess (*main).midiManager.onPlayPause (7);   // any index but 0 is deck B
    EXPECT_TRUE (testAccess (*main).engine.deck2.playing.load());
}

TEST_F (MainComponentTest, SnapshotShowsTheDarkLayout)
{
    // The snapshot renders the component itself, so the pixels can be read without a window on
    // screen.
    const auto image = main->createComponentSnapshot (main->getLocalBounds(), true, 1.0f);
    ASSERT_EQ (image.getWidth(), 1360);
    // A difference of up to 2 per channel is allowed, for rounding while drawing.
    auto expectPixel = [&] (int x, int y, juce::Colour expected, const char* what)
    {
        const auto c = image.getPixelAt (x, y);
        EXPECT_NEAR (c.getRed(), expected.getRed(), 2) << what;
        EXPECT_NEAR (c.getGreen(), expected.getGreen(), 2) << what;
        EXPECT_NEAR (c.getBlue(), expected.getBlue(), 2) << what;
    };
    expectPixel (400, 20, juce::Colour (15, 17, 21), "top bar");
    expectPixel (400, 39, juce::Colour (32, 35, 44), "top bar's bottom line");
    // In the fixture's layout, x 462 falls in the 6-pixel gap between deck A, which ends at 459,
    // and the mixer, which starts at 465.
    expectPixel (462, 200, juce::Colour (12, 13, 16), "window background between deck A and the mixer");
    expectPixel (10, 244, juce::Colour (15, 17, 22), "deck A panel, left of its pitch column");
    expectPixel (700, 700, juce::Colour (12, 13, 18), "library");
    expectPixel (100, 12, juce::Colour (30, 41, 59), "FX button on");
    expectPixel (30, 28, juce::Colour (24, 26, 32), "REC button off");
}

TEST (MainComponentFirstRun, OnboardingCoversTheWindowTakesKeysAndNeverShowsAgain)
{
    ::setenv ("LC_ALL", "", 1);
    ::setenv ("LANG", "es_ES.UTF-8", 1);
    // With no settings file, onboardingDone is missing, so the overlay is built.
    getSettingsFile().deleteFile();
    LanguageManager::getInstance().loadFromSettings();

    auto main = std::make_unique<MainComponent>();
    ASSERT_NE (testAccess (*main).onboarding, nullptr);
    EXPECT_EQ (testAccess (*main).onboarding->getBounds(), R (0, 0, 1360, 860));
    EXPECT_EQ (main->getChildComponent (main->getNumChildComponents() - 1), testAccess (*main).onboarding.get()) << "in front";
    EXPECT_EQ (testAccess (testAccess (*main).topBar).deckBadge.getText(), "2 Bandejas");

    // Keys typed into the real window after it is activated: MainWindowGuiTest.

    // Keys reach the chooser first; the keypad's 2 chooses English and relabels.
    EXPECT_TRUE (main->keyPressed (press (juce::KeyPress::numberPad2)));
    // After the English choice the language reads 1, while setLanguagePreference used 2 for
    // English in the tests above.
    EXPECT_EQ (LanguageManager::getInstance().getLanguage(), 1);
    EXPECT_EQ (testAccess (testAccess (*main).topBar).deckBadge.getText(), "2 Decks");

    // Keys it does not take go on to the shortcuts.
    testAccess (*main).engine.setCrossfader (0.0f);
    // The crossfader was set to 0 first, so reading 1.0 shows that v reached the shortcut.
    EXPECT_TRUE (main->keyPressed (press ('v', {}, 'v')));
    EXPECT_EQ (testAccess (*main).engine.crossfader.load(), 1.0f);

    // Return finishes: onboardingDone is stored and the chooser goes once
    // its own key handler has returned.
    EXPECT_TRUE (main->keyPressed (press (juce::KeyPress::returnKey)));
    // Right after Return the overlay still exists; it goes later, once its own key handler has
    // returned.
    EXPECT_NE (testAccess (*main).onboarding, nullptr) << "deleted asynchronously";
    EXPECT_EQ (SettingsFile::read ("onboardingDone"), juce::var (true));
    EXPECT_EQ (SettingsFile::readString ("language"), "en");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).onboarding == nullptr; }, 20000));
    // Once the overlay has gone, the layout is the fixture's first case again: FX shown, sampler
    // hidden.
    EXPECT_EQ (testAccess (*main).deckA.getBounds(), R (6, 44, 453, 471));

    main.reset();
    // A second component reads the stored onboardingDone and the English choice, so neither the
    // overlay nor Spanish comes back.
    auto second = std::make_unique<MainComponent>();
    EXPECT_EQ (testAccess (*second).onboarding, nullptr);
    EXPECT_EQ (LanguageManager::getInstance().getLanguage(), 1);
}

TEST (MainComponentTestHooks, ViewHookPutsDeckAIntoTheClampedMode)
{
    writeSettings ("{\"language\": \"en\", \"onboardingDone\": true}");
    ::setenv ("DRAVIK_TEST_VIEW", "7", 1);
    auto soloVideo = std::make_unique<MainComponent>();
    const auto made = juce::Time::getMillisecondCounterHiRes();
    // Two seconds after it was made, timed from then: a busy machine may
    // take a while over the windows made after it.
    runMessageLoopUntil ([&] { return juce::Time::getMillisecondCounterHiRes() - made >= 2000.0; }, 20000);
    // The early check is only judged when the loop ended before 2400 ms, because a late pass could
    // legitimately see the hook already applied.
    const bool early = juce::Time::getMillisecondCounterHiRes() - made < 2400.0;
    const int maximisedEarly = testAccess (*soloVideo).maximisedDeck;
    if (early)
    {
        EXPECT_EQ (maximisedEarly, -1) << "not before 2500 ms";
    }
    ::setenv ("DRAVIK_TEST_VIEW", "text", 1);
    auto deckGrande = std::make_unique<MainComponent>();
    ::unsetenv ("DRAVIK_TEST_VIEW");
    // With the variable unset, the component gets no hook and stays unmaximised.
    auto untouched = std::make_unique<MainComponent>();

    // Both hooked components maximise deck 0, which is deck A.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*soloVideo).maximisedDeck == 0 && testAccess (*deckGrande).maximisedDeck == 0; }, 20000));
    EXPECT_EQ (testAccess (*soloVideo).viewMode, 2);
    EXPECT_EQ (testAccess (*soloVideo).deckA.getVideoDisplayMode(), 2);
    EXPECT_EQ (testAccess (*deckGrande).viewMode, 1);
    EXPECT_EQ (testAccess (*untouched).maximisedDeck, -1);

    // A hook whose component is gone does nothing.
    ::setenv ("DRAVIK_TEST_VIEW", "1", 1);
    // This component is built with a hook and deleted before the hook's time arrives.
    auto gone = std::make_unique<MainComponent>();
    ::unsetenv ("DRAVIK_TEST_VIEW");
    gone.reset();
    // 2700 ms is past the hook's time, so the hook comes due after its component is gone.
    runMessageLoopFor (2700);
}

TEST (MainComponentTestHooks, VideoThenAudioHookGeneratesTheDemoTracksAfterItsDelay)
{
    writeSettings ("{\"language\": \"en\", \"onboardingDone\": true}");
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-test-audio");
    // The folder is deleted first, so any demo tracks found later were made by the hook.
    folder.deleteRecursively();

    ::setenv ("DRAVIK_TEST_VIDEO_THEN_AUDIO", "400", 1);
    // The clock is read before construction, so the time taken building the component counts
    // toward the delay.
    const auto built = juce::Time::getMillisecondCounter();
    auto main = std::make_unique<MainComponent>();
    ::unsetenv ("DRAVIK_TEST_VIDEO_THEN_AUDIO");

    // Judged only while the delay has surely not passed: a busy machine may
    // take longer than it to build the component and run the loop.
    runMessageLoopFor (150);
    // The counter is unsigned, and so is the subtraction; the check only runs while less than 400
    // ms have passed.
    if (juce::Time::getMillisecondCounter() - built < 400u)
    {
        EXPECT_FALSE (folder.exists()) << "nothing before the delay";
    }

    // Deck A holds the first demo track by name, whatever order the folder lists.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (*main).engine.deck1.loaded.load(); }, 60000));
    EXPECT_EQ (testAccess (*main).engine.deck1.loadedFile, folder.getChildFile ("Dravik_Latin_Tech_Groove.wav"));
    EXPECT_EQ (testAccess (*main).deckA.getTitleText(), "Dravik Latin Tech Groove");
    // The second demo track is also written to the folder, though deck A holds only the first.
    EXPECT_TRUE (folder.getChildFile ("Sunset_Beach_House_Mix.wav").existsAsFile());
}
