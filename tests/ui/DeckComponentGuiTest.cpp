/*
 * Drives one deck view through its layout, text formats, languages, hot cues, loop length, pitch
 * readouts, engine sync, nudge, buttons, drops and track loading, checking both the widgets and
 * the player's atomics. DeckFixture builds an AudioEngine and a DeckComponent bound to deck 1, and
 * each of its tests starts in English. The tests reach private parts through testAccess and never
 * run the view's timer: they call timerCallback by hand wherever engine state must reach the
 * widgets. setLanguage rewrites the settings file and reloads the LanguageManager, so it has to
 * run before any text is read. The layout test instead builds a whole MainComponent and walks its
 * view modes.
 */
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "engine/analysis/AnalysisFixtures.h"
#include "support/DeckFixtures.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace
{
    // Overwrites the whole settings file with only the language and onboardingDone, so any other
    // stored setting is lost, and then reloads LanguageManager so that views built afterwards pick
    // up that language.
    void setLanguage (const char* code)
    {
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + code + "\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
    }

    // Lists the 24 controls that the layout and visibility checks cover: seven labels, the slider,
    // overview and jog wheel, nine transport, loop and nudge buttons, the hot-cue label and the
    // four hot-cue buttons.
    std::vector<juce::Component*> controlsOf (DeckComponent& d)
    {
        return { &testAccess (d).titleLabel, &testAccess (d).artistLabel, &testAccess (d).timeLabel, &testAccess (d).keyLabel, &testAccess (d).bpmLabel, &testAccess (d).tempoLabel, &testAccess (d).pitchLabel,
                 &testAccess (d).pitchSlider, &testAccess (d).overview, &testAccess (d).jogWheel, &testAccess (d).syncButton, &testAccess (d).keyButton, &testAccess (d).playButton, &testAccess (d).cueButton,
                 &testAccess (d).loopHalveButton, &testAccess (d).loopButton, &testAccess (d).loopDoubleButton, &testAccess (d).nudgeDownButton, &testAccess (d).nudgeUpButton,
                 &testAccess (d).hotCueLabel, &testAccess (d).hotCueButtons[0], &testAccess (d).hotCueButtons[1], &testAccess (d).hotCueButtons[2], &testAccess (d).hotCueButtons[3] };
    }

    // SetUp picks English before every test. The members are constructed in order, so the engine
    // exists before the view that takes engine.deck1, and the view is destroyed first.
    struct DeckFixture : public ::testing::Test
    {
        void SetUp() override { setLanguage ("en"); }

        AudioEngine engine;
        // Index 0 is what makes the empty title read "Deck 1".
        DeckComponent view { 0, engine.deck1, engine, juce::Colour (0, 180, 216) };
        DeckPlayer& deck = engine.deck1;

        // Decks 1 and 2 with click tracks at the given tempi, the tempo blend on and
        // the crossfader all the way to deck 2: deck 1 (the view's) follows deck 2.
        ::testing::AssertionResult blendFullyIntoDeck2 (double bpm1, double bpm2)
        {
            // Writes a 20 s stereo click train at 44.1 kHz, one click every 60 / bpm seconds (130
            // BPM gives 0.4615 s), so that the analysis has a known tempo to find.
            auto clicks = [] (double bpm)
            {
                const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                      .getChildFile ("clicks_" + juce::String (bpm, 0) + ".wav");
                const auto samples = fixtures::clickTrain (44100.0, 20.0, 60.0 / bpm);
                fixtures::writeAudioFile (file, { samples, samples }, 44100.0);
                return file;
            };
            // Returning an AssertionFailure instead of asserting lets the caller's ASSERT_TRUE
            // print the reason.
            if (! deckfixtures::loadTrack (engine.deck1, clicks (bpm1)) || ! deckfixtures::loadTrack (engine.deck2, clicks (bpm2)))
                return ::testing::AssertionFailure() << "the click tracks did not load";
            // Exact equality is needed because the expected pitches are derived from these tempi,
            // for example 130 / 115 = 1.1304, which is +13.04 %.
            if (engine.deck1.baseBpm.load() != bpm1 || engine.deck2.baseBpm.load() != bpm2)
                return ::testing::AssertionFailure() << "tempi " << engine.deck1.baseBpm.load() << " and " << engine.deck2.baseBpm.load();
            runMessageLoopFor (30);   // the fader's start-up notification

            // With the blend on and the crossfader at 1.0, deck 1 takes deck 2's tempo. One manual
            // tick copies the result into the labels and the slider.
            engine.setTempoBlendEnabled (true);
            engine.setCrossfader (1.0f);
            testAccess (view).timerCallback();
            return ::testing::AssertionSuccess();
        }
    };
}

TEST (DeckComponentLayout, BothDecksInTheMainWindowAndEveryViewMode)
{
    setLanguage ("en");
    MainComponent main;
    auto& a = testAccess (main).deckA;
    auto& b = testAccess (main).deckB;
    // In the main window each deck is 453 by 471. Most positions below are derived from these two
    // numbers.
    ASSERT_EQ (a.getBounds().getWidth(), 453);
    ASSERT_EQ (a.getHeight(), 471);

    EXPECT_EQ (testAccess (a).titleLabel.getBounds(), R (60, 6, 199, 22));
    EXPECT_EQ (testAccess (a).artistLabel.getBounds(), R (60, 28, 199, 22));
    EXPECT_EQ (testAccess (a).timeLabel.getBounds(), R (259, 6, 72, 44));
    EXPECT_EQ (testAccess (a).keyLabel.getBounds(), R (333, 15, 64, 26));
    EXPECT_EQ (testAccess (a).bpmLabel.getBounds(), R (399, 6, 46, 44));
    EXPECT_EQ (testAccess (a).overview.getBounds(), R (8, 56, 437, 28));
    EXPECT_EQ (testAccess (a).playButton.getBounds(), R (10, 395, 136, 36));
    EXPECT_EQ (testAccess (a).cueButton.getBounds(), R (158, 395, 136, 36));
    EXPECT_EQ (testAccess (a).loopHalveButton.getBounds(), R (306, 395, 28, 36));
    EXPECT_EQ (testAccess (a).loopButton.getBounds(), R (334, 395, 81, 36));
    EXPECT_EQ (testAccess (a).loopDoubleButton.getBounds(), R (415, 395, 28, 36));
    EXPECT_EQ (testAccess (a).hotCueLabel.getBounds(), R (10, 437, 58, 28));
    // The hot-cue buttons are 84 wide with a 10 px gap, so each x is 76 + 94 * i.
    const int cueX[] = { 76, 170, 264, 358 };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (testAccess (a).hotCueButtons[(size_t) i].getBounds(), R (cueX[i], 437, 84, 28));
        EXPECT_EQ (testAccess (b).hotCueButtons[(size_t) i].getBounds(), R (cueX[i], 437, 84, 28));
    }
    EXPECT_EQ (testAccess (a).syncButton.getBounds(), R (12, 90, 50, 22));
    EXPECT_EQ (testAccess (a).keyButton.getBounds(), R (12, 116, 50, 22));
    EXPECT_EQ (testAccess (a).tempoLabel.getBounds(), R (8, 142, 58, 16));
    EXPECT_EQ (testAccess (a).pitchLabel.getBounds(), R (8, 158, 58, 14));
    EXPECT_EQ (testAccess (a).pitchSlider.getBounds(), R (8, 176, 58, 185));
    EXPECT_EQ (testAccess (a).nudgeDownButton.getBounds(), R (10, 365, 24, 22));
    EXPECT_EQ (testAccess (a).nudgeUpButton.getBounds(), R (40, 365, 24, 22));
    // The jog wheel starts at 78, right of the 8 + 58 pitch column plus a 12 px gap, and ends 8 px
    // from the edge: 453 - 78 - 8 = 367.
    EXPECT_EQ (testAccess (a).jogWheel.getBounds(), R (78, 90, 367, 297));

    EXPECT_EQ (b.getWidth(), 453);
    // Deck B mirrors deck A: the sync button sits at 453 - 12 - 50 = 391, the slider at 453 - 8 -
    // 58 = 387, and the jog wheel moves to x 8.
    EXPECT_EQ (testAccess (b).syncButton.getBounds(), R (391, 90, 50, 22));
    EXPECT_EQ (testAccess (b).pitchSlider.getBounds(), R (387, 176, 58, 185));
    EXPECT_EQ (testAccess (b).jogWheel.getBounds(), R (8, 90, 367, 297));
    EXPECT_EQ (testAccess (b).overview.getBounds(), R (8, 56, 437, 28));

    // Mode 1: deck A fills the window with its controls.
    main.cycleViewMode (0);
    // In mode 1 the deck grows by 907 in width and 389 in height. Widths grow by 907 (title 199
    // becomes 1106, jog 367 becomes 1274) and heights by 389 (slider 185 becomes 574, jog 297
    // becomes 686). The bottom rows keep their distance from the bottom edge: 471 - 76 = 395
    // becomes 860 - 76 = 784.
    ASSERT_EQ (a.getBounds(), R (0, 0, 1360, 860));
    EXPECT_EQ (testAccess (a).titleLabel.getBounds(), R (60, 6, 1106, 22));
    EXPECT_EQ (testAccess (a).overview.getBounds(), R (8, 56, 1344, 28));
    EXPECT_EQ (testAccess (a).playButton.getBounds(), R (10, 784, 438, 36));
    EXPECT_EQ (testAccess (a).hotCueButtons[0].getBounds().getY(), 826);
    EXPECT_EQ (testAccess (a).pitchSlider.getBounds(), R (8, 176, 58, 574));
    EXPECT_EQ (testAccess (a).jogWheel.getBounds(), R (78, 90, 1274, 686));
    for (auto* c : controlsOf (a))
        EXPECT_TRUE (c->isVisible());

    // Mode 2: only the panel.
    main.cycleViewMode (0);
    // The second cycle puts the deck in display mode 2, where every listed control is hidden.
    EXPECT_EQ (a.getVideoDisplayMode(), 2);
    for (auto* c : controlsOf (a))
        EXPECT_FALSE (c->isVisible());

    // Back to normal: everything shown again at the first layout.
    main.cycleViewMode (0);
    // A third cycle comes back to mode 0 and to the 453-wide layout, so cycling wraps after three
    // modes.
    EXPECT_EQ (a.getVideoDisplayMode(), 0);
    EXPECT_EQ (testAccess (a).jogWheel.getBounds(), R (78, 90, 367, 297));
    for (auto* c : controlsOf (a))
        EXPECT_TRUE (c->isVisible());

    // Mode 1 for deck B mirrors its pitch column.
    main.cycleViewMode (1);
    EXPECT_EQ (b.getBounds(), R (0, 0, 1360, 860));
    // The mirrored slider in mode 1 sits at 1360 - 8 - 58 = 1294.
    EXPECT_EQ (testAccess (b).pitchSlider.getBounds(), R (1294, 176, 58, 574));
    EXPECT_EQ (testAccess (b).jogWheel.getBounds(), R (8, 90, 1274, 686));
}

// Sizes down to zero must not drive any control's width or height below zero.
TEST_F (DeckFixture, SmallDecksHaveNoNegativeSizes)
{
    for (auto size : { R (0, 0, 200, 100), R (0, 0, 30, 20), R (0, 0, 0, 0) })
    {
        view.setBounds (size);
        for (auto* c : controlsOf (view))
            EXPECT_TRUE (c->getWidth() >= 0 && c->getHeight() >= 0) << size.toString();
    }
}

TEST (DeckComponentFormats, TimeAndPitchTexts)
{
    // The arguments are the length and the position; past the end the time clamps to zero. 3600 -
    // 0.05 = 3599.95 shows as 59:59.9, so tenths are truncated rather than rounded up to 60:00.0.
    EXPECT_EQ (DeckComponent::remainingTimeText (195.27, 0.0), "-03:15.2");
    EXPECT_EQ (DeckComponent::remainingTimeText (195.27, 300.0), "-00:00.0");
    EXPECT_EQ (DeckComponent::remainingTimeText (3600.0, 0.05), "-59:59.9");
    // The pitch is rounded to one decimal (7.96 shows as +8.0) and always carries a sign, even at
    // zero.
    EXPECT_EQ (DeckComponent::pitchText (0.0f), "+0.0%");
    EXPECT_EQ (DeckComponent::pitchText (-3.5f), "-3.5%");
    EXPECT_EQ (DeckComponent::pitchText (7.96f), "+8.0%");
}

TEST (DeckComponentFormats, NamesFromTags)
{
    juce::String title, artist;
    // With an empty artist tag, "Artist - Title" is split at the separator and underscores become
    // spaces.
    DeckComponent::displayNames ("Some_Artist - Big_Tune", "", title, artist);
    EXPECT_EQ (artist, "Some Artist");
    EXPECT_EQ (title, "Big Tune");
    // The artist "Local Artist" is handled like an empty one and the split wins. A real artist tag
    // is kept, and then the title stays whole.
    DeckComponent::displayNames ("DJ X - Y", "Local Artist", title, artist);
    EXPECT_EQ (artist, "DJ X");
    DeckComponent::displayNames ("DJ X - Y", "Real", title, artist);
    EXPECT_EQ (artist, "Real");
    EXPECT_EQ (title, "DJ X - Y");
    // Nothing before the separator means no split: the title is kept as it is and the artist stays
    // empty.
    DeckComponent::displayNames (" - Y", "", title, artist);
    EXPECT_EQ (title, " - Y") << "no artist before the separator";
    EXPECT_EQ (artist, "");
}

// The texts of an empty deck, before any track is loaded.
TEST_F (DeckFixture, EmptyDeckTextsInTheThreeLanguages)
{
    EXPECT_EQ (testAccess (view).titleLabel.getText(), "Deck 1");
    EXPECT_EQ (testAccess (view).artistLabel.getText(), "No track loaded");
    EXPECT_EQ (testAccess (view).timeLabel.getText(), "00:00.0");
    EXPECT_EQ (testAccess (view).keyLabel.getText(), "--");
    EXPECT_EQ (testAccess (view).loopButton.getText(), "4");
    EXPECT_EQ (testAccess (view).keyButton.getTooltip(), "Key Lock: pitch keeps key");

    // Preference 1 gives the Spanish texts and 3 the Portuguese ones. The labels follow at once,
    // while the tooltip stays as it was set when the view was built.
    LanguageManager::getInstance().setLanguagePreference (1);
    EXPECT_EQ (testAccess (view).titleLabel.getText(), "Bandeja 1");
    EXPECT_EQ (testAccess (view).artistLabel.getText(), "Sin pista cargada");
    LanguageManager::getInstance().setLanguagePreference (3);
    EXPECT_EQ (testAccess (view).titleLabel.getText(), "Deck 1");
    EXPECT_EQ (testAccess (view).artistLabel.getText(), "Nenhuma faixa carregada");
    EXPECT_EQ (testAccess (view).keyButton.getTooltip(), "Key Lock: pitch keeps key") << "the tooltip keeps its first language";
}

TEST_F (DeckFixture, HotCuesFollowThePlayer)
{
    // On an empty deck every hot-cue button is disabled, and a click does nothing.
    for (auto& b : testAccess (view).hotCueButtons)
        EXPECT_FALSE (b.isEnabled());
    testAccess (view).hotCueClicked (0);
    EXPECT_FALSE (deck.isHotCueSet (0)) << "an empty deck ignores hot cues";

    ASSERT_TRUE (deckfixtures::loadTrack (deck, deckfixtures::makeTrack()));
    // refreshHotCueButtons is called by hand, so the buttons are enabled without waiting for a
    // tick.
    view.refreshHotCueButtons();
    EXPECT_TRUE (testAccess (view).hotCueButtons[0].isEnabled());
    EXPECT_EQ (testAccess (view).hotCueButtons[0].getBackgroundColour(), juce::Colour (24, 26, 32));

    testAccess (view).hotCueRightClicked (2);
    EXPECT_FALSE (deck.isHotCueSet (2)) << "right click on an unset cue";

    // A left click on an unset cue sets it at the current position and colours the button. A left
    // click on a set cue jumps to it and starts playback even from pause. A right click clears
    // only a cue that is set.
    testAccess (view).hotCueClicked (1);
    EXPECT_TRUE (deck.isHotCueSet (1));
    EXPECT_EQ (testAccess (view).hotCueButtons[1].getBackgroundColour(), juce::Colour (245, 158, 11));
    EXPECT_EQ (testAccess (view).hotCueButtons[1].getTextColour(), juce::Colours::black);

    deck.pause();
    testAccess (view).hotCueClicked (1);
    EXPECT_TRUE (deck.playing.load()) << "a set cue jumps and plays even from pause";
    deck.pause();

    // A cue set directly on the player, not through the view, has to appear after at most three
    // timer ticks.
    deck.setHotCue (3, 1.0);   // as MIDI would
    for (int tick = 0; tick < 3; ++tick)
        testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).hotCueButtons[3].getBackgroundColour(), juce::Colour (245, 158, 11)) << "within three ticks";

    testAccess (view).hotCueRightClicked (1);
    EXPECT_FALSE (deck.isHotCueSet (1));
    EXPECT_EQ (testAccess (view).hotCueButtons[1].getBackgroundColour(), juce::Colour (24, 26, 32));
}

TEST_F (DeckFixture, LoopBeatsStayWithin1And32AndRestartALiveLoop)
{
    testAccess (view).toggleLoop();
    EXPECT_FALSE (deck.loopEnabled.load()) << "no tempo on an empty deck: no loop";

    // The length is clamped to the range 1 to 32. Starting from 4, four halvings give 2, 1, 1, 1,
    // and seven doublings give 2, 4, 8, 16, 32, 32, 32.
    for (int i = 0; i < 4; ++i)
        testAccess (view).changeLoopBeats (false);
    EXPECT_EQ (testAccess (view).loopBeats, 1);
    EXPECT_EQ (testAccess (view).loopButton.getText(), "1");
    for (int i = 0; i < 7; ++i)
        testAccess (view).changeLoopBeats (true);
    EXPECT_EQ (testAccess (view).loopBeats, 32);
    EXPECT_EQ (testAccess (view).loopButton.getText(), "32");

    // A 120 BPM track at +6 %: the loop counts beats of the file, which the
    // pitch does not shorten.
    const auto clicks = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("clicks_120.wav");
    const auto samples = fixtures::clickTrain (44100.0, 20.0, 0.5);
    fixtures::writeAudioFile (clicks, { samples, samples }, 44100.0);
    ASSERT_TRUE (deckfixtures::loadTrack (deck, clicks));
    ASSERT_EQ (deck.baseBpm.load(), 120.0);
    deck.setPitchPercent (6.0f);
    // Halving from 32 gives 16 while the loop is off, so only the button text changes.
    testAccess (view).changeLoopBeats (false);
    EXPECT_FALSE (deck.loopEnabled.load()) << "with the loop off only the text changes";

    testAccess (view).toggleLoop();
    ASSERT_TRUE (deck.loopEnabled.load());
    // 16 beats at 120 BPM are 16 * 0.5 = 8 s of file. The pitch of +6 % does not make this 8 /
    // 1.06 = 7.55 s.
    EXPECT_NEAR (deck.loopLengthSeconds.load(), 16 * 0.5, 1.0e-3);
    EXPECT_EQ (testAccess (view).loopButton.getBackgroundColour(), juce::Colour (37, 99, 235));
    // Halving a live loop resizes it to 4 s and restarts it at the current play position.
    testAccess (view).changeLoopBeats (false);
    EXPECT_NEAR (deck.loopLengthSeconds.load(), 8 * 0.5, 0.5e-3);
    EXPECT_DOUBLE_EQ (deck.loopStartSeconds.load(), deck.getCurrentPosition());
    testAccess (view).toggleLoop();
    EXPECT_FALSE (deck.loopEnabled.load());
    EXPECT_EQ (testAccess (view).loopButton.getBackgroundColour(), juce::Colour (24, 27, 35));
}

// Two numbers are read here: the deck's own pitchPercent, which the blend sets, and the slider's
// value, which stays clamped to its range.
TEST_F (DeckFixture, ThePitchReadoutTellsTheTempoBlendsPitchBeyondTheFadersRange)
{
    // A 115 BPM track blended into a 130 BPM one plays 13 % fast, beyond the
    // fader's 8 %: the pitch readout tells the pitch the deck plays at and
    // agrees with the tempo readout, while the fader rests at its end.
    ASSERT_TRUE (blendFullyIntoDeck2 (115.0, 130.0));
    EXPECT_NEAR (deck.pitchPercent.load(), 13.04f, 0.01f);
    EXPECT_EQ (testAccess (view).pitchLabel.getText(), "+13.0%");
    EXPECT_EQ (testAccess (view).tempoLabel.getText(), "130.0");
    EXPECT_EQ (testAccess (view).bpmLabel.getText(), "130.0");
    // The fader shows its end stop at 8 while the deck plays 13 % fast, and deck 2 itself is left
    // untouched by the blend.
    EXPECT_EQ (testAccess (view).pitchSlider.getValue(), 8.0);
    EXPECT_EQ (engine.deck2.pitchPercent.load(), 0.0f);

    // Back within the fader's range, fader and readout meet again.
    engine.setCrossfader (-0.6f);
    testAccess (view).timerCallback();
    // A blended tempo of 118 over the track's 115 is 1.026, or +2.6 %, which is within the fader's
    // range, so the slider follows to within 0.03.
    EXPECT_EQ (testAccess (view).pitchLabel.getText(), "+2.6%");
    EXPECT_EQ (testAccess (view).tempoLabel.getText(), "118.0");
    EXPECT_NEAR (testAccess (view).pitchSlider.getValue(), 2.6, 0.03);
}

// The readouts show the speed the player actually applies, while pitchPercent keeps the value that
// was asked for.
TEST_F (DeckFixture, ThePitchReadoutTellsThePitchPlayedWhereTheSpeedLimitHoldsTheDeck)
{
    // A 75 BPM track blended into a 160 BPM one would need +113.3 %; the deck
    // plays at most twice its speed: +100.0 % at 150 BPM is what is heard.
    ASSERT_TRUE (blendFullyIntoDeck2 (75.0, 160.0));
    // 160 / 75 = 2.133 is the +113.3 % asked for. Capped at twice the speed, the deck plays +100
    // %, which is 150 BPM.
    EXPECT_NEAR (deck.pitchPercent.load(), 113.3f, 0.1f);
    EXPECT_EQ (testAccess (view).pitchLabel.getText(), "+100.0%");
    EXPECT_EQ (testAccess (view).tempoLabel.getText(), "150.0");
    EXPECT_EQ (testAccess (view).bpmLabel.getText(), "150.0");

    // At the other end of the speed range, a fifth of the speed.
    deck.setPitchPercent (-90.0f);
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).pitchLabel.getText(), "-80.0%");
    EXPECT_EQ (testAccess (view).tempoLabel.getText(), "15.0");

    // Within the limit the readout is the fader's value again.
    engine.setCrossfader (0.6f);
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).pitchLabel.getText(), DeckComponent::pitchText (deck.pitchPercent.load()));
    // currentBpm is the base tempo times (1 + pitch / 100) once no limit applies.
    EXPECT_NEAR (deck.currentBpm.load(), 75.0 * (1.0 + deck.pitchPercent.load() / 100.0), 1.0e-3);
}

TEST_F (DeckFixture, EngineChangesShowWithinATickAndAHeldFaderStays)
{
    ASSERT_TRUE (deckfixtures::loadTrack (deck, deckfixtures::makeTrack()));
    runMessageLoopFor (30);   // the fader's start-up notification

    // The slider's range follows pitchRangePercent symmetrically on the next tick: 16 sets the
    // maximum to 16, and 50 sets the minimum to -50.
    deck.pitchRangePercent = 16.0f;
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).pitchSlider.getMaximum(), 16.0);
    deck.pitchRangePercent = 50.0f;
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).pitchSlider.getMinimum(), -50.0);

    // Pitch, playing state and loop state are written to the player directly, and a single tick
    // has to bring all of them into the widgets.
    deck.setPitchPercent (-3.5f);
    deck.playing = true;
    deck.loopEnabled = true;
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).pitchSlider.getValue(), -3.5);
    EXPECT_EQ (testAccess (view).pitchLabel.getText(), "-3.5%");
    EXPECT_EQ (testAccess (view).playButton.getText(), "PAUSE");
    EXPECT_EQ (testAccess (view).playButton.getBackgroundColour(), juce::Colour (30, 215, 96));
    EXPECT_EQ (testAccess (view).loopButton.getBackgroundColour(), juce::Colour (37, 99, 235));
    EXPECT_EQ (testAccess (view).bpmLabel.getText(), juce::String (deck.currentBpm.load(), 1));
    EXPECT_TRUE (testAccess (view).timeLabel.getText().startsWith ("-00:"));
    deck.playing = false;
    deck.loopEnabled = false;
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).playButton.getText(), "PLAY");

    // pressThroughPeer needs a real desktop peer, so the view is sized, put on the desktop and
    // made visible first. It is taken off the desktop at the end.
    view.setBounds (0, 0, 453, 471);
    view.addToDesktop (0);
    view.setVisible (true);
    deckfixtures::pressThroughPeer (view, testAccess (view).pitchSlider, true);
    ASSERT_TRUE (testAccess (view).pitchSlider.isMouseButtonDown());
    // While the mouse holds the slider, ticks must not move it. The engine's 6 % is applied on the
    // first tick after the release.
    const double held = testAccess (view).pitchSlider.getValue();
    deck.pitchPercent = 6.0f;
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).pitchSlider.getValue(), held);
    deckfixtures::pressThroughPeer (view, testAccess (view).pitchSlider, false);
    testAccess (view).timerCallback();
    EXPECT_EQ (testAccess (view).pitchSlider.getValue(), 6.0);
    view.removeFromDesktop();
}

TEST_F (DeckFixture, NudgeBendsFor150MsThenExactlyZero)
{
    // A nudge bends by 0.04 and then returns to exactly 0.0, not to a value the jog wheel set in
    // the meantime.
    testAccess (view).nudge (0.04f);
    EXPECT_FLOAT_EQ (deck.pitchBend.load(), 0.04f);
    deck.setPitchBend (0.07f);   // the jog wheel meanwhile
    EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.pitchBend.load() == 0.0f; }, 20000));
    // The down button bends by the same amount the other way, and also ends at 0.
    testAccess (view).nudgeDownButton.triggerClick();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.pitchBend.load() == -0.04f; }, 20000));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.pitchBend.load() == 0.0f; }, 20000));
}

TEST_F (DeckFixture, KeyAndSyncButtons)
{
    // The button's first state is taken from the player's key lock. A click turns the lock off on
    // the player, and the colour follows.
    EXPECT_TRUE (testAccess (view).keyButton.getToggleState()) << "from the player's key lock";
    EXPECT_EQ (testAccess (view).keyButton.getBackgroundColour(), juce::Colour (20, 60, 45));
    testAccess (view).keyButton.triggerClick();
    runMessageLoopUntil ([&] { return ! deck.keyLock.load(); }, 20000);
    EXPECT_FALSE (deck.keyLock.load());
    EXPECT_EQ (testAccess (view).keyButton.getBackgroundColour(), juce::Colour (24, 27, 36));

    testAccess (view).syncButton.triggerClick();
    runMessageLoopUntil ([&] { return testAccess (view).syncButton.getToggleState(); }, 20000);
    EXPECT_EQ (testAccess (view).syncButton.getBackgroundColour(), juce::Colour (37, 99, 235));
}

TEST (DeckComponentDrops, AcceptedExtensionsFirstExistingFileAndYouTubeDescriptions)
{
    // Extensions are matched ignoring case. .opus, .txt and a path with no extension are refused.
    for (auto [path, accepted] : { std::pair<const char*, bool> { "/m/a.wav", true }, { "/m/TRACK.MP3", true },
                                   { "/m/a.Flac", true }, { "/m/a.aif", true }, { "/m/a.AIFF", true }, { "/m/a.m4a", true },
                                   { "/m/a.ogg", true }, { "/m/a.aac", true }, { "/m/a.opus", false }, { "/m/a.txt", false },
                                   { "/m/folder", false } })
        EXPECT_EQ (DeckComponent::isAcceptedAudioPath (path), accepted) << path;

    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory);
    const auto second = dir.getChildFile ("second.wav");
    // The file only needs to exist, not to hold audio. Missing paths and directories are skipped
    // in order, so the second existing entry is returned.
    second.replaceWithText ("x");
    EXPECT_EQ (DeckComponent::firstExistingFile ({ dir.getChildFile ("gone.wav").getFullPathName(), dir.getFullPathName(),
                                                   second.getFullPathName(), "/x/third.wav" }), second);

    // A bare id gets the fallback title "YouTube (id)", the channel "YouTube" and a duration of
    // 180 s shown as 3:00.
    auto r = DeckComponent::parseYouTubeDescription ("abcdefghijk");
    EXPECT_EQ (r.videoId, "abcdefghijk");
    EXPECT_EQ (r.title, "YouTube (abcdefghijk)");
    EXPECT_EQ (r.channel, "YouTube");
    EXPECT_EQ (r.durationSeconds, 180);
    EXPECT_EQ (r.durationText, "3:00");

    // The tab-separated fields are id, title, channel, thumbnail, seconds and duration text. Empty
    // title and channel fields fall back to the defaults, but an empty duration field gives 0 and
    // an empty text.
    r = DeckComponent::parseYouTubeDescription ("id\t\t\thttps://t/x.jpg\t\t");
    EXPECT_EQ (r.title, "YouTube (id)");
    EXPECT_EQ (r.channel, "YouTube");
    EXPECT_EQ (r.thumbnailUrl, "https://t/x.jpg");
    EXPECT_EQ (r.durationSeconds, 0) << "present but empty";
    EXPECT_EQ (r.durationText, "");

    // When seconds and text are given, both are taken as written.
    r = DeckComponent::parseYouTubeDescription ("id\tT\tC\tu\t245\t4:05");
    EXPECT_EQ (r.title, "T");
    EXPECT_EQ (r.durationSeconds, 245);
    EXPECT_EQ (r.durationText, "4:05");
}

TEST_F (DeckFixture, DragVeilHidesAndRestoresTheJogWheel)
{
    view.setBounds (0, 0, 453, 471);
    // The view is interested when any one of the dragged paths has an accepted extension.
    EXPECT_FALSE (view.isInterestedInFileDrag ({ "/a/b.txt", "/a/c" }));
    EXPECT_TRUE (view.isInterestedInFileDrag ({ "/a/b.txt", "/a/TRACK.MP3" }));

    view.fileDragEnter ({ "/a/x.wav" }, 10, 10);
    EXPECT_TRUE (testAccess (view).dragOver);
    EXPECT_FALSE (testAccess (view).jogWheel.isVisible());
    // 226, 235 is the centre of the 453 by 471 view, which the veil's box has to cover while the
    // jog wheel is hidden.
    const auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_NE (image.getPixelAt (226, 235), juce::Colour (17, 18, 21)) << "the veil's box covers the centre";
    view.fileDragExit ({ "/a/x.wav" });
    EXPECT_FALSE (testAccess (view).dragOver);
    EXPECT_TRUE (testAccess (view).jogWheel.isVisible());

    // A dragged text is taken as a file path. "YT:abc" names no file, so nothing loads, but the
    // veil is cleared after the drop.
    const juce::var text ("YT:abc");
    juce::DragAndDropTarget::SourceDetails details (text, nullptr, {});
    EXPECT_TRUE (view.isInterestedInDragSource (details));
    view.itemDragEnter (details);
    view.itemDropped (details);
    EXPECT_FALSE (testAccess (view).dragOver);
    EXPECT_TRUE (testAccess (view).jogWheel.isVisible());
    EXPECT_FALSE (deck.loaded.load()) << "YT:abc is a file path that does not exist";
    EXPECT_FALSE (view.isInterestedInDragSource ({ juce::var (""), nullptr, {} }));
}

TEST_F (DeckFixture, LoadFileReportsTheTracksOwnTempo)
{
    // A load that fails leaves the labels as they were.
    EXPECT_FALSE (view.loadFile (juce::File ("/nonexistent/file.wav")));
    EXPECT_EQ (testAccess (view).titleLabel.getText(), "Deck 1") << "a failed load changes nothing";

    const auto file = deckfixtures::makeTrack();
    // The deck starts at +8 % so that the test can see a new track reset the pitch to 0.
    deck.setPitchPercent (8.0f);

    juce::File reported;
    double reportedBpm = -1.0;
    juce::String bpmShown;
    double currentAtLoad = 0.0;
    // The callback records what it is given, and also the BPM label and currentBpm at the moment
    // it runs. This checks that the label is already up to date when the callback fires.
    view.onTrackLoaded = [&] (const juce::File& f, double bpm)
    {
        reported = f;
        reportedBpm = bpm;
        bpmShown = testAccess (view).bpmLabel.getText();
        currentAtLoad = deck.currentBpm.load();
    };
    ASSERT_TRUE (view.loadFile (file)) << "the fixture track must load";
    // loadFile returns before the analysis finishes, so the test runs the message loop until the
    // callback reports the file.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return reported == file; }, 10000)) << "the load finishes in the background";
    EXPECT_EQ (reported, file);
    EXPECT_GT (deck.baseBpm.load(), 0.0);
    EXPECT_EQ (reportedBpm, deck.baseBpm.load());
    EXPECT_EQ (deck.pitchPercent.load(), 0.0f) << "a new track starts at pitch 0";
    EXPECT_EQ (testAccess (view).tempoLabel.getText(), juce::String (deck.baseBpm.load(), 1));
    EXPECT_EQ (testAccess (view).artistLabel.getText(), "Test Artist");
    EXPECT_EQ (testAccess (view).titleLabel.getText(), "Some Title");
    EXPECT_EQ (bpmShown, juce::String (currentAtLoad, 1));
    EXPECT_NE (testAccess (view).keyLabel.getText(), "--");
    for (auto& b : testAccess (view).hotCueButtons)
        EXPECT_TRUE (b.isEnabled());
}
