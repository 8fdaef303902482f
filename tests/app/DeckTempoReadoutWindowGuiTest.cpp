// The decks' tempo readouts in the real top-level window: two decks the tempo
// blend matched read the tempo they play, the same figure on both, and the
// output beats at it; a deck that is loading shows none of the figures of the
// track it leaves, and shows them again only when the load fails.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "engine/analysis/AnalysisFixtures.h"
#include "support/DeckFixtures.h"
#include "support/EngineTestAccess.h"
#include "support/FakeDevice.h"
#include "support/MainWindowFixture.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    constexpr double deviceRate = 48000.0;
    constexpr int blockFrames = 512;

    // The click track is cached in the temp folder under its BPM to three decimals (for example
    // readout_clicks_123.500.wav) and written only when absent, at 44.1 kHz for 40 s, the same
    // samples on both channels.
    juce::File clickFile (double bpm)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("readout_clicks_" + juce::String (bpm, 3) + ".wav");
        if (! file.existsAsFile())
        {
            // 60/bpm is the seconds per beat: 0.5 s at 120.
            const auto samples = fixtures::clickTrain (44100.0, 40.0, 60.0 / bpm);
            fixtures::writeAudioFile (file, { samples, samples }, 44100.0);
        }
        return file;
    }

    // The tempo of a recorded click train: where each click starts (a step
    // many times larger than the noise floor's, at least 0.2 s after the
    // last), numbered by the beats between them, fitted by a straight line.
    double tempoHeard (const std::vector<float>& out, double rate)
    {
        // The largest step between neighbouring samples sets the threshold, so onsets are found
        // whatever the output's level.
        float largest = 0.0f;
        for (size_t i = 1; i < out.size(); ++i)
            largest = juce::jmax (largest, std::abs (out[i] - out[i - 1]));
        std::vector<double> at;
        // A click onset is a step above 30% of the largest; steps within 0.2 s of the last onset
        // (9600 samples at 48 kHz) belong to the same click. A beat at 121.75 BPM lasts about 0.49
        // s, well past that.
        for (size_t i = 1; i < out.size(); ++i)
            if (std::abs (out[i] - out[i - 1]) > 0.3f * largest && (at.empty() || (double) i - at.back() > 0.2 * rate))
                at.push_back ((double) i);
        // Fewer than eight onsets give 0, which the test's comparisons then fail.
        if (at.size() < 8)
            return 0.0;

        std::vector<double> gaps;
        for (size_t i = 1; i < at.size(); ++i)
            gaps.push_back (at[i] - at[i - 1]);
        // The median gap between onsets, found with nth_element, is not moved by a missed click (a
        // double gap) or a stray one.
        std::nth_element (gaps.begin(), gaps.begin() + (std::ptrdiff_t) (gaps.size() / 2), gaps.end());
        const double gap = gaps[gaps.size() / 2];

        double sk = 0.0, st = 0.0, skk = 0.0, skt = 0.0;
        const double n = (double) at.size();
        for (const double t : at)
        {
            // Each onset is numbered by whole beats from the first, so a missed click does not
            // shift the rest: an onset 47310 samples after the first, with a gap of 23655, is beat
            // 2.
            const double k = std::round ((t - at.front()) / gap);
            sk += k; st += t; skk += k * k; skt += k * t;
        }
        // The least-squares slope of sample position against beat number gives samples per beat:
        // 23655.4 samples at 48 kHz is 60 × 48000 / 23655.4 ≈ 121.75 BPM.
        const double samplesPerBeat = (n * skt - sk * st) / (n * skk - sk * sk);
        return 60.0 * rate / samplesPerBeat;
    }

    struct ReadoutWindow : public MainWindowFixture
    {
        FakeDevice device { 2, blockFrames, deviceRate };

        void SetUp() override
        {
            // The engine is prepared with the fake 2-channel, 512-frame, 48 kHz device, so
            // render() can drive its audio callback directly with blocks of that size.
            ASSERT_NO_FATAL_FAILURE (createMainWindow());
            // No sound card here: the test renders the engine's blocks itself.
            engine().audioDeviceAboutToStart (&device);
            ASSERT_TRUE (waitUntilShowing (*window));
        }

        // Each deck gets up to 20 s for any load still running to end before it is paused, and
        // both decks are handled before the window closes.
        void TearDown() override
        {
            if (main != nullptr)
            {
                for (auto* deck : { &engine().deck1, &engine().deck2 })
                {
                    runMessageLoopUntil ([deck] { return ! deck->loading.load(); }, 20000);
                    deck->pause();
                }
            }
            closeMainWindow();
        }

        AudioEngine& engine() { return testAccess (*main).engine; }

        // Activates the window and types the key until it has had its effect.
        bool type (const juce::String& key, const std::function<bool()>& done)
        {
            // Up to four tries, each focusing the window, typing the key and waiting up to 5 s for
            // done; when done already holds, nothing is typed and true comes back at once.
            const auto id = windowId (*window);
            for (int attempt = 0; attempt < 4 && ! done(); ++attempt)
            {
                xdotool ({ "windowfocus", "--sync", id, "key", "--window", id, key });
                runMessageLoopUntil (done, 5000);
            }
            return done();
        }

        // The wait asks for loadedFile to equal the dropped file, so the loaded flag of the track
        // already on the deck cannot end it early; a drop the peer refuses returns false without
        // waiting.
        bool dropAndWait (DeckComponent& view, DeckPlayer& deck, const juce::File& file)
        {
            if (! dropFilesThroughPeer (*window, view, { file.getFullPathName() }))
                return false;
            return runMessageLoopUntil ([&] { return ! deck.loading.load() && deck.loaded.load() && deck.loadedFile == file; }, 20000);
        }

        // Runs the engine's callback block by block for the given seconds (12 s at 48 kHz is
        // 576000 frames, 1125 blocks) and keeps only the left channel. Before each block both
        // decks get up to 2 s to have 1024 frames read ahead, so the output does not depend on how
        // fast the files are read.
        std::vector<float> render (double seconds)
        {
            juce::AudioBuffer<float> block (2, blockFrames);
            std::vector<float> out;
            const juce::AudioIODeviceCallbackContext context {};
            for (int done = 0; done < (int) (seconds * deviceRate); done += blockFrames)
            {
                engine().deck1.waitForReadAhead (blockFrames * 2, 2000);
                engine().deck2.waitForReadAhead (blockFrames * 2, 2000);
                float* outs[] = { block.getWritePointer (0), block.getWritePointer (1) };
                engine().audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, blockFrames, context);
                out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + blockFrames);
            }
            return out;
        }
    };
}

TEST_F (ReadoutWindow, DecksTheTempoBlendMatchedReadTheTempoTheyPlay)
{
    // Tracks at 123.5 (a whole 123 or 124 in the library) and 120: with the
    // crossfader in the middle both play at 121.75 and both readouts say so.
    auto& viewA = testAccess (*main).deckA;
    auto& viewB = testAccess (*main).deckB;
    auto& deck1 = engine().deck1;
    auto& deck2 = engine().deck2;
    ASSERT_TRUE (dropAndWait (viewA, deck1, clickFile (123.5)));
    ASSERT_TRUE (dropAndWait (viewB, deck2, clickFile (120.0)));
    // The library rounds 123.5 to a whole BPM, so deck 1's base tempo differs from deck 2's by 3.5
    // or 4, not 3.5 exactly.
    ASSERT_NE (deck1.baseBpm.load(), 123.5) << "the library keeps a whole BPM";
    ASSERT_EQ (deck2.baseBpm.load(), 120.0);

    auto& centre = testAccess (testAccess (*main).mixerView).centerColumn;
    clickThroughPeer (*window, testAccess (centre).tempoBlendButton, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine().tempoBlendEnabled.load(); }, 5000)) << "TEMPO BLEND";

    clickThroughPeer (*window, testAccess (viewA).playButton, {});
    clickThroughPeer (*window, testAccess (viewB).playButton, {});
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck1.playing.load() && deck2.playing.load(); }, 5000)) << "both decks play";

    // From the left end to the middle: the decks meet halfway and deck 2
    // falls in on deck 1's beats.
    ASSERT_TRUE (type ("x", [&] { return engine().mixer.crossfader.load() == -1.0f; }));
    // type() only counts the key as taken once the crossfader is exactly 0.0, and before that
    // exactly -1.0, so each move is confirmed before the next.
    ASSERT_TRUE (type ("c", [&] { return engine().mixer.crossfader.load() == 0.0f; }));

    auto& tempoA = testAccess (viewA).tempoLabel;
    auto& tempoB = testAccess (viewB).tempoLabel;
    // One decimal, as the labels show it: 121.75 may read 121.7 or 121.8, which the 0.051 margin
    // below allows.
    const auto shown = [] (double bpm) { return juce::String (bpm, 1); };
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        return tempoA.getText() == shown (deck1.playedBpm()) && tempoB.getText() == shown (deck2.playedBpm());
    }, 5000)) << tempoA.getText() << " and " << tempoB.getText();

    EXPECT_EQ (tempoA.getText(), tempoB.getText());
    EXPECT_EQ (testAccess (viewA).bpmLabel.getText(), tempoA.getText());
    EXPECT_EQ (testAccess (viewB).bpmLabel.getText(), tempoB.getText());
    EXPECT_NEAR (tempoA.getText().getDoubleValue(), 121.75, 0.051);

    // What the output plays, both decks together on one beat.
    const double heard = tempoHeard (render (12.0), deviceRate);
    EXPECT_NEAR (heard, tempoA.getText().getDoubleValue(), 0.1) << "BPM heard";
    EXPECT_NEAR (heard, 121.75, 0.02) << "BPM heard";
    ::testing::Test::RecordProperty ("heard", juce::String (heard, 4).toStdString());
    ::testing::Test::RecordProperty ("shown", tempoA.getText().toStdString());
}

TEST_F (ReadoutWindow, ALoadingDeckShowsNoneOfTheFiguresOfTheTrackItLeaves)
{
    auto& view = testAccess (*main).deckA;
    auto& deck = engine().deck1;
    // A manual-reset event, signalled at first so the old track's load passes; each case resets
    // it, holding the load at loadJobStarts until it is signalled (at most 30 s).
    const auto gate = std::make_shared<juce::WaitableEvent> (true);
    gate->signal();
    testAccess (deck).setTestPoint ([gate] (DeckPlayer::TestAccess::TestPoint point)
    {
        if (point == DeckPlayer::TestAccess::TestPoint::loadJobStarts)
            gate->wait (30000);
    });

    auto& key = testAccess (view).keyLabel;
    auto& bpm = testAccess (view).bpmLabel;
    auto& tempo = testAccess (view).tempoLabel;
    auto& pitch = testAccess (view).pitchLabel;
    auto& time = testAccess (view).timeLabel;
    auto& jog = testAccess (view).jogWheel;
    auto& slider = testAccess (view).pitchSlider;
    // The order is fixed and indexed below: 0 key, 1 BPM, 2 tempo, 3 pitch, 4 time, 5 the jog
    // wheel's BPM.
    auto figures = [&]
    {
        return juce::StringArray { key.getText(), bpm.getText(), tempo.getText(), pitch.getText(), time.getText(),
                                   juce::String (jog.getBpm(), 1) };
    };

    // The track the deck leaves, at a pitch set on its fader.
    const auto old = deckfixtures::makeTrack ("Readout_Old - Track.wav");
    ASSERT_TRUE (dropAndWait (view, deck, old));
    // A click a quarter of the way down the fader moves the pitch, which the next wait requires to
    // be above +1%.
    clickThroughPeer (*window, slider, {}, juce::Point<int> (slider.getWidth() / 2, slider.getHeight() / 4));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.pitchPercent.load() > 1.0f && pitch.getText() != "+0.0%"; }, 5000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return tempo.getText() == juce::String (deck.playedBpm(), 1); }, 5000));
    // Had the old track no key, its "--" would equal the loading readout and the comparisons below
    // would prove nothing.
    ASSERT_NE (key.getText(), "--") << "the old track has a key to leave behind";
    const auto oldFigures = figures();
    const auto oldKeyColour = key.findColour (juce::Label::textColourId);

    struct Case { const char* what; juce::File file; bool goesIn; };
    // A text file with a .wav name, so the load starts and then fails.
    const auto notAudio = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Readout_Not_Audio.wav");
    notAudio.replaceWithText ("not a sound file");
    // The failing case runs first, while the old track is still on the deck, so it can check that
    // the old figures come back; the second case then replaces the track.
    const Case cases[] {
        { "a load that fails", notAudio, false },
        { "a load that goes in", clickFile (123.5), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        gate->reset();
        ASSERT_TRUE (dropFilesThroughPeer (*window, view, { c.file.getFullPathName() }));
        ASSERT_TRUE (deck.loading.load()) << "the load is held at its start";
        runMessageLoopFor (150);   // a few refreshes of the readouts

        // Even while held, the title already shows the new file's name with underscores as spaces.
        EXPECT_EQ (testAccess (view).titleLabel.getText(), c.file.getFileNameWithoutExtension().replace ("_", " "));
        const auto during = figures();
        EXPECT_EQ (key.getText(), "--");
        EXPECT_EQ (bpm.getText(), "--");
        EXPECT_EQ (tempo.getText(), "--");
        EXPECT_EQ (pitch.getText(), "--");
        EXPECT_EQ (jog.getBpm(), 0.0) << "the platter's label";
        // All six figures must differ from the old ones, the time readout included, which has no
        // fixed value checked above.
        for (int i = 0; i < oldFigures.size(); ++i)
            EXPECT_NE (during[i], oldFigures[i]) << "figure " << i << " of the old track still shows";
        EXPECT_NE (key.findColour (juce::Label::textColourId), oldKeyColour) << "the old key's colour";

        gate->signal();
        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! deck.loading.load(); }, 20000));
        runMessageLoopFor (100);
        if (c.goesIn)
        {
            ASSERT_EQ (deck.loadedFile, c.file);
            EXPECT_EQ (key.getText(), deck.getKeyText());
            EXPECT_EQ (tempo.getText(), juce::String (deck.playedBpm(), 1));
            EXPECT_EQ (bpm.getText(), tempo.getText());
            // The new track plays at its own 123.5 with pitch back at +0.0%, since the old fader
            // setting is not carried over.
            EXPECT_NEAR (tempo.getText().getDoubleValue(), 123.5, 0.051) << "the new track's own tempo";
            EXPECT_EQ (pitch.getText(), "+0.0%");
            EXPECT_EQ (jog.getBpm(), deck.baseBpm.load());
        }
        else
        {
            // Nothing changed on the deck: its figures are back as they were.
            EXPECT_EQ (deck.loadedFile, old);
            // After the failed load every figure but the time readout must equal what the old
            // track showed, and its key colour must return too.
            EXPECT_EQ (figures()[0], oldFigures[0]);
            EXPECT_EQ (bpm.getText(), oldFigures[1]);
            EXPECT_EQ (tempo.getText(), oldFigures[2]);
            EXPECT_EQ (pitch.getText(), oldFigures[3]);
            EXPECT_EQ (jog.getBpm(), oldFigures[5].getDoubleValue());
            EXPECT_EQ (key.findColour (juce::Label::textColourId), oldKeyColour);
        }
    }
}
