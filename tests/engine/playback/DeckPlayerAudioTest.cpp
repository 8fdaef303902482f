/*
 * Drives a DeckRig through loading, playback, transport, hot cues, loops, pitch and key lock.
 * Results are checked two ways: by the position the deck reports, and by measuring the frequency,
 * level and gaps of the rendered tone. Each test builds its own rig and writes its audio to
 * temporary files through sineFile or the shared test writers. rig.render and rig.advance pull
 * blocks from the deck, so a change in shown position over a known number of device frames gives
 * the playback speed.
 */
#include "engine/analysis/AnalysisFixtures.h"
#include "engine/playback/DeckTestSetup.h"
#include "engine/analysis/KeyAnalysis.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // Writes a half-amplitude sine to a temporary file. The frame count is rounded from seconds
    // times rate, so 3.0 s at 44100 Hz is 132300 frames. A failed write is only an EXPECT failure,
    // so the test carries on and the later load fails.
    juce::File sineFile (const juce::String& name, double rate, double seconds, double frequency, int channels = 2)
    {
        auto f = DeckRig::tempFile (name);
        EXPECT_TRUE (testaudio::writeSineWav (f, rate, channels, (int) std::lround (seconds * rate), frequency, 0.5f));
        return f;
    }

    // Measures only channel 0 and leaves out the first skip frames, so the start of playback does
    // not bend the estimate; at 48 kHz, a skip of 12000 drops 0.25 s.
    double frequencyOf (const juce::AudioBuffer<float>& b, double rate, int skip)
    {
        return measure::toneFrequency (b.getReadPointer (0) + skip, (size_t) (b.getNumSamples() - skip), rate);
    }
}

TEST (DeckPlayer, PlaysAFileAtItsOwnSpeedOnADeviceOfAnotherRateAndStopsAtTheEnd)
{
    // 44.1 kHz file, 48 kHz device: one second of output is one second of file,
    // the tone keeps its frequency, and the deck stops on the last frame.
    for (bool keyLock : { false, true })
    {
        DeckRig rig (48000.0, 512);
        rig.deck.keyLock = keyLock;
        ASSERT_TRUE (rig.deck.loadFile (sineFile ("a441.wav", 44100.0, 3.0, 1000.0)));
        EXPECT_DOUBLE_EQ (rig.deck.durationSeconds.load(), 3.0);
        rig.deck.play();

        // The position shown is the frame heard, key lock or not.
        rig.render (1024);
        // 1024 device frames at 48 kHz are 21.33 ms of file time at speed 1. The tolerance is four
        // file frames, about 91 µs.
        EXPECT_NEAR (rig.deck.getCurrentPosition(), 1024.0 / 48000.0, 4.0 / 44100.0) << keyLock;
        auto out = rig.render (48000 - 1024);
        EXPECT_NEAR (rig.deck.getCurrentPosition(), 1.0, 4.0 / 44100.0) << keyLock;   // the resampler reads a few frames ahead
        // The tone is measured from 0.25 s into the rendered second. Key lock is allowed 5 cents
        // of error, plain resampling only 1.
        EXPECT_NEAR (measure::cents (frequencyOf (out, 48000.0, 12000), 1000.0), 0.0, keyLock ? 5.0 : 1.0);

        // Exactly: the read position advances one file second per device second.
        const double before = rig.deck.getCurrentPosition();
        rig.advance (1.0);
        // One device second must move the position by one file second, give or take a single 44.1
        // kHz frame.
        EXPECT_NEAR (rig.deck.getCurrentPosition() - before, 1.0, 1.0 / 44100.0 + 1e-9) << keyLock;

        // By now 1 + 1 + 1.2 s have been rendered from a 3.0 s file, so the deck must have stopped
        // with the position held exactly at the end.
        rig.advance (1.2);
        EXPECT_FALSE (rig.deck.playing.load()) << keyLock;
        EXPECT_NEAR (rig.deck.getCurrentPosition(), 3.0, 1e-9) << "the heard position reached the end";
    }
}

TEST (DeckPlayer, EndOfTrackLeavesThePositionAtTheEnd)
{
    DeckRig rig;
    // After loadAndPlay the deck is expected to have run off the end of the 1 s file.
    ASSERT_TRUE (rig.loadAndPlay (sineFile ("end.wav", 44100.0, 1.0, 500.0), false, 0.0, 1.5));
    EXPECT_FALSE (rig.deck.playing.load());
    EXPECT_DOUBLE_EQ (rig.deck.getCurrentPosition(), 1.0);
    const auto out = rig.render (2048);
    EXPECT_EQ (measure::peak (out.getReadPointer (0), 2048), 0.0) << "a stopped deck is silent";
}

TEST (DeckPlayer, PitchAndBendLawsWithTheirClamps)
{
    struct Case { float pitch, bend; double speed; };
    // The expected speeds match 1 + pitch/100 + bend, held between 0.2 and 2.0. For example, -8 %
    // with bend 0.02 gives 0.94; +50 % with bend 1 would give 2.5 and expects 2.0; -90 % would
    // give 0.1 and expects 0.2.
    const Case cases[] = { { 0.0f, 0.0f, 1.0 }, { 8.0f, 0.0f, 1.08 }, { -8.0f, 0.02f, 0.94 },
                           { 50.0f, 1.0f, 2.0 }, { -90.0f, 0.0f, 0.2 }, { 0.0f, -5.0f, 0.2 } };
    for (const auto& c : cases)
    {
        DeckRig rig (48000.0, 512);
        rig.deck.keyLock = false;
        ASSERT_TRUE (rig.deck.loadFile (sineFile ("pitch.wav", 48000.0, 6.0, 400.0)));
        rig.deck.setPitchPercent (c.pitch);
        rig.deck.setPitchBend (c.bend);
        rig.deck.play();
        rig.advance (0.5);
        const double before = rig.deck.getCurrentPosition();
        // 48000 frames are one device second here, so the position difference is the speed itself.
        const auto out = rig.render (48000);
        EXPECT_NEAR (rig.deck.getCurrentPosition() - before, c.speed, 1e-3) << c.pitch << " " << c.bend;
        // Key lock is off, so the 400 Hz tone must come out at 400 × speed.
        EXPECT_NEAR (measure::cents (frequencyOf (out, 48000.0, 0), 400.0 * c.speed), 0.0, 2.0) << c.pitch << " " << c.bend;
    }
}

TEST (DeckPlayer, CurrentBpmFollowsThePitchButNotTheBend)
{
    DeckRig rig;
    auto file = DeckRig::tempFile ("click120.wav");
    ASSERT_TRUE (fixtures::writeAudioFile (file, { fixtures::clickTrain (44100.0, 20.0, 0.5) }, 44100.0));

    // The pitch is set before the load, so the 120 BPM found by analysis shows up as 120 × 1.05 =
    // 126 straight after loading.
    rig.deck.setPitchPercent (5.0f);
    ASSERT_TRUE (rig.deck.loadFile (file));
    EXPECT_DOUBLE_EQ (rig.deck.baseBpm.load(), 120.0);
    EXPECT_NEAR (rig.deck.currentBpm.load(), 126.0, 1e-9);

    rig.deck.setPitchPercent (-10.0f);
    // At -10 % the tempo is 120 × 0.9 = 108. The bend set next must leave it there.
    EXPECT_NEAR (rig.deck.currentBpm.load(), 108.0, 1e-4);
    rig.deck.setPitchBend (0.3f);
    EXPECT_NEAR (rig.deck.currentBpm.load(), 108.0, 1e-4);
    EXPECT_EQ (rig.deck.pitchPercent.load(), -10.0f) << "pitch, bend and key lock survive a load";

    // Playing at 1.05 after a load with the fader at +5 %.
    rig.deck.setPitchBend (0.0f);
    rig.deck.setPitchPercent (5.0f);
    rig.deck.keyLock = false;
    rig.deck.updatePlaybackRatio();
    rig.deck.play();
    rig.advance (0.2);
    const double before = rig.deck.getCurrentPosition();
    rig.advance (2.0);
    // Two device seconds at 1.05 cover 2.1 s of file.
    EXPECT_NEAR (rig.deck.getCurrentPosition() - before, 2.1, 2e-3);
}

TEST (DeckPlayer, LoadReadsTitleArtistKeyAndCurvesAndResetsCuesAndLoop)
{
    DeckRig rig;
    auto file = sineFile ("My Track.wav", 44100.0, 2.0, 440.0);
    rig.deck.setHotCue (1, 1.5);
    rig.deck.setLoop (0.5, 1.0, true);
    ASSERT_TRUE (rig.deck.loadFile (file));
    EXPECT_EQ (rig.deck.getTitle(), "My Track");
    EXPECT_EQ (rig.deck.getArtist(), "Artista Local");
    EXPECT_TRUE (rig.deck.loaded.load());
    EXPECT_FALSE (rig.deck.playing.load());
    // Even a 2 s file yields 8000 points in each of the three waveform curves.
    EXPECT_EQ (rig.deck.waveformPeak.size(), 8000u);
    EXPECT_EQ (rig.deck.waveformBody.size(), 8000u);
    EXPECT_EQ (rig.deck.waveformTransient.size(), 8000u);
    // The load clears hot cues and disables the loop, but leaves the loop points as they were.
    EXPECT_FALSE (rig.deck.isHotCueSet (1));
    EXPECT_FALSE (rig.deck.loopEnabled.load());
    EXPECT_EQ (rig.deck.loopStartSeconds.load(), 0.5) << "loop points keep their values";
    EXPECT_EQ (rig.deck.getCurrentPosition(), 0.0);
    EXPECT_EQ (rig.deck.getKeyColour(), keyToColour (rig.deck.getKeyText()));
}

TEST (DeckPlayer, AFailedLoadChangesNothingAndTheDeckKeepsPlaying)
{
    DeckRig rig;
    ASSERT_TRUE (rig.loadAndPlay (sineFile ("good.wav", 48000.0, 4.0, 300.0), false, 0.0, 0.5));

    auto garbage = DeckRig::tempFile ("garbage.wav");
    garbage.replaceWithText ("this is not audio");
    const juce::File missing = DeckRig::tempFile ("missing.wav");
    const juce::File folder = DeckRig::tempFile ("folder.wav");
    folder.createDirectory();

    // Three kinds of bad input: a text file with a .wav name, a path that does not exist, and a
    // directory.
    for (const auto& bad : { garbage, missing, folder })
    {
        const double before = rig.deck.getCurrentPosition();
        EXPECT_FALSE (rig.deck.loadFile (bad)) << bad.getFullPathName();
        EXPECT_TRUE (rig.deck.playing.load());
        EXPECT_EQ (rig.deck.getTitle(), "good");
        EXPECT_EQ (rig.deck.loadedFile.getFileName(), "good.wav");
        const auto out = rig.render (4800);
        // The old track goes on at speed 1: 4800 frames are expected to move it 0.1 s. An RMS
        // above 0.3 holds for a 0.5-amplitude sine, whose RMS is about 0.354.
        EXPECT_NEAR (rig.deck.getCurrentPosition() - before, 0.1, 1e-3);
        EXPECT_GT (measure::rms (out.getReadPointer (0), 4800), 0.3);
    }
}

TEST (DeckPlayer, TransportAndSeeks)
{
    DeckRig rig;
    rig.deck.keyLock = false;
    // On a deck with nothing loaded, returnToCue and play do nothing, and the position stays at 0.
    rig.deck.returnToCue();   // nothing on an empty deck
    rig.deck.play();
    EXPECT_FALSE (rig.deck.playing.load());
    EXPECT_EQ (rig.deck.getCurrentPosition(), 0.0);

    ASSERT_TRUE (rig.deck.loadFile (sineFile ("seek.wav", 44100.0, 5.0, 300.0)));
    rig.deck.setPosition (2.0);
    // Relative seeks are clamped to the track: 2.0 - 5.0 stops at 0.0, and 4.0 + 5.0 stops at the
    // 5.0 s duration.
    rig.deck.seekRelative (-5.0);
    EXPECT_EQ (rig.deck.getCurrentPosition(), 0.0);

    rig.deck.setPosition (4.0);
    rig.deck.seekRelative (5.0);
    EXPECT_DOUBLE_EQ (rig.deck.getCurrentPosition(), 5.0);
    rig.deck.play();
    rig.render (512);
    // A deck sitting exactly at the end stops on the next rendered block instead of playing.
    EXPECT_FALSE (rig.deck.playing.load()) << "the next block stops a deck at the end";

    rig.deck.setPosition (1.0);
    rig.deck.play();
    rig.advance (0.1);
    // With no cue point set, returnToCue stops the deck and puts it back at 0.0.
    rig.deck.returnToCue();
    EXPECT_FALSE (rig.deck.playing.load());
    EXPECT_EQ (rig.deck.getCurrentPosition(), 0.0);

    rig.deck.setPosition (2.5);
    rig.deck.play();
    rig.deck.pause();
    // pause keeps the position to within one file frame, while stop returns it to 0.0.
    EXPECT_NEAR (rig.deck.getCurrentPosition(), 2.5, 1.0 / 44100.0);
    rig.deck.play();
    rig.deck.stop();
    EXPECT_FALSE (rig.deck.playing.load());
    EXPECT_EQ (rig.deck.getCurrentPosition(), 0.0);
}

TEST (DeckPlayer, HotCuesSetJumpAndClear)
{
    DeckRig rig;
    rig.deck.keyLock = false;
    // Indices -1 and 4 are out of range. Setting, clearing and jumping with them must have no
    // effect, and the queries must answer false and 0.0.
    for (int bad : { -1, 4 })
    {
        rig.deck.setHotCue (bad, 1.0);
        EXPECT_FALSE (rig.deck.isHotCueSet (bad));
        EXPECT_EQ (rig.deck.getHotCuePosition (bad), 0.0);
        rig.deck.clearHotCue (bad);
        rig.deck.jumpToHotCue (bad);
    }

    ASSERT_TRUE (rig.deck.loadFile (sineFile ("cues.wav", 44100.0, 5.0, 300.0)));
    rig.deck.jumpToHotCue (2);   // not set: nothing
    EXPECT_FALSE (rig.deck.playing.load());

    rig.deck.setHotCue (2, 3.25);
    EXPECT_TRUE (rig.deck.isHotCueSet (2));
    rig.deck.jumpToHotCue (2);
    EXPECT_TRUE (rig.deck.playing.load()) << "a jump on a stopped, loaded deck starts it";
    EXPECT_NEAR (rig.deck.getCurrentPosition(), 3.25, 1.0 / 44100.0);
    rig.advance (0.25);
    EXPECT_NEAR (rig.deck.getCurrentPosition(), 3.5, 1e-3);

    rig.deck.clearHotCue (2);
    EXPECT_FALSE (rig.deck.isHotCueSet (2));
    // Clearing keeps the stored position but disables the cue. The later jump is ignored, so the
    // deck plays on past 3.5 instead of going back to 3.25.
    EXPECT_EQ (rig.deck.getHotCuePosition (2), 3.25) << "the position stays";
    rig.deck.jumpToHotCue (2);
    EXPECT_GT (rig.deck.getCurrentPosition(), 3.45);
}

TEST (DeckPlayer, LoopJumpsBackWithinOneBlockAndKeepsItsExactLength)
{
    for (bool keyLock : { false, true })
    {
        DeckRig rig;
        rig.deck.keyLock = keyLock;
        const double blockSeconds = 512.0 / rig.rate;
        ASSERT_TRUE (rig.deck.loadFile (sineFile ("loop.wav", 44100.0, 5.0, 300.0)));
        // A loop from 1.0 s lasting 0.5 s, entered from 0.9 s, so the deck plays into it.
        rig.deck.setLoop (1.0, 0.5, true);
        rig.deck.setPosition (0.9);
        rig.deck.play();

        std::vector<int> jumpBlocks;
        double previous = rig.deck.getCurrentPosition();
        juce::AudioBuffer<float> block (2, 512);
        for (int b = 0; b < 300; ++b)
        {
            rig.renderBlock (block, 0, 512);
            const double now = rig.deck.getCurrentPosition();
            EXPECT_LT (now, 1.5 + blockSeconds) << "the block that passes the loop end jumps back";
            // A position that moves backwards marks the block in which the loop wrapped.
            if (now < previous)
            {
                jumpBlocks.push_back (b);
                // Under key lock the wrap reaches the ear somewhere inside a
                // block, so the block's end can be up to one more block on.
                EXPECT_NEAR (now, 1.0, (keyLock ? 2 : 1) * blockSeconds + 1e-4) << "back at the loop start";
            }
            previous = now;
        }
        // At least five wraps are needed to time four whole turns.
        ASSERT_GE (jumpBlocks.size(), 5u) << keyLock;

        // Four turns of a 0.5 s loop take 2 s of output to within a block:
        // the overshoot is carried, and a key-locked deck plays on without a
        // gap at the wrap.
        const double fourTurns = (jumpBlocks[4] - jumpBlocks[0]) * blockSeconds;
        // The output between the first and fifth wrap must be 2.0 s to within one block, so no
        // turn gains or loses the overshoot past the loop end.
        EXPECT_NEAR (fourTurns, 4 * 0.5, blockSeconds) << keyLock;

        if (keyLock)
        {
            // No silent stretch at the wraps: the tone runs on unbroken.
            const auto out = rig.render ((int) (2.0 * rig.rate));
            // Windows of 480 frames. Each must keep the tone's level, so no stretch at a wrap is
            // silent.
            for (int start = 0; start + 480 <= out.getNumSamples(); start += 480)
                ASSERT_GT (measure::rms (out.getReadPointer (0) + start, 480), 0.1) << "gap at " << start;
        }

        rig.deck.exitLoop();
        rig.advance (1.0);
        // Once the loop is left, a second of play must carry the deck past the old loop end.
        EXPECT_GT (rig.deck.getCurrentPosition(), 1.5);
    }
}

TEST (DeckPlayer, RelativeMovesOfAKeyLockedDeckMoveByExactlyTheStepWithoutAGap)
{
    DeckRig rig;
    ASSERT_TRUE (rig.loadAndPlay (sineFile ("nudge.wav", 44100.0, 8.0, 300.0), true, 2.0, 0.5));
    const double before = rig.deck.getCurrentPosition();
    rig.deck.seekRelative (0.0);
    EXPECT_NEAR (rig.deck.getCurrentPosition(), before, 1e-4) << "a move by nothing moves nothing";
    // What is already inside the stretcher is still heard: the move reaches
    // the ear (and the shown position) once that has played.
    rig.deck.seekRelative (0.25);
    rig.deck.seekRelative (-0.1);
    rig.advance (0.25);
    // The two moves add up to +0.25 - 0.1 = +0.15 s. On top of the 0.25 s played, the expected
    // position is before + 0.4.
    EXPECT_NEAR (rig.deck.getCurrentPosition(), before + 0.25 + 0.15, 1e-4);

    const auto out = rig.render ((int) (0.5 * rig.rate));
    for (int start = 0; start + 480 <= out.getNumSamples(); start += 480)
        ASSERT_GT (measure::rms (out.getReadPointer (0) + start, 480), 0.1) << "gap at " << start;
}

TEST (DeckPlayer, KeyLockKeepsThePitchAndVarispeedMovesIt)
{
    // A 440 Hz tone at +8 % and -8 %: within 5 cents of 440 with key lock,
    // moved by the speed ratio without.
    DeckRig rig (48000.0, 512);
    ASSERT_TRUE (rig.deck.loadFile (sineFile ("tone.wav", 44100.0, 8.0, 440.0)));
    for (float pitch : { 8.0f, -8.0f })
    {
        for (bool keyLock : { true, false })
        {
            rig.deck.keyLock = keyLock;
            rig.deck.setPitchPercent (pitch);
            rig.deck.setPosition (0.5);
            rig.deck.play();
            const auto out = rig.render (96000);
            // Without key lock the tone moves with the speed: 440 × 1.08 = 475.2 Hz and 440 × 0.92
            // = 404.8 Hz. With key lock it stays at 440 Hz.
            const double expected = keyLock ? 440.0 : 440.0 * (1.0 + pitch / 100.0);
            EXPECT_NEAR (measure::cents (frequencyOf (out, 48000.0, 9600), expected), 0.0, 5.0)
                << "pitch " << pitch << " key lock " << keyLock;
            EXPECT_GT (measure::rms (out.getReadPointer (0) + 9600, 96000 - 9600), 0.3);
        }
    }
}

TEST (DeckPlayer, KeyLockKeepsExactTempoOverTenMinutes)
{
    // Ten minutes of output at 1.06 under key lock, a click every half second
    // of the file: the clicks come out every 0.5 / 1.06 s, with no drift over
    // the whole run (within a millisecond end to end). A low device rate keeps
    // the render quick; the pull arithmetic is the same at any rate.
    const double deviceRate = 32000.0, fileRate = 16000.0, seconds = 600.0;
    const float pitch = 6.0f;
    auto file = DeckRig::tempFile ("long-clicks.wav");
    // A 16 kHz file with a short burst every 8000 samples, that is every 0.5 s, decaying and
    // alternating in sign. It lasts 650 s, so 600 s at 1.06 (636 s of file) never reaches its end.
    ASSERT_TRUE (testaudio::writeWav (file, fileRate, 1, (int) (fileRate * 650.0), [] (int, int i)
    {
        const int j = i % 8000;
        return j < 48 ? 0.8f * (float) std::exp (-j / 12.0) * (j % 2 == 0 ? 1.0f : -1.0f) : 0.0f;
    }, 16));

    DeckRig rig (deviceRate, 512);
    rig.deck.keyLock = true;
    ASSERT_TRUE (rig.deck.loadFile (file));
    rig.deck.setPitchPercent (pitch);
    rig.deck.play();

    // Onsets: the first sample above 0.2 at least 0.2 s after the last one.
    std::vector<double> onsets;
    juce::AudioBuffer<float> block (2, 512);
    const auto total = (juce::int64) (seconds * deviceRate);
    // Starting one second before frame 0 lets a click at the very first frame count as an onset.
    juce::int64 lastOnset = -(juce::int64) deviceRate;
    for (juce::int64 done = 0; done < total; done += 512)
    {
        rig.renderBlock (block, 0, 512);
        const float* l = block.getReadPointer (0);
        for (int j = 0; j < 512; ++j)
            if (std::abs (l[j]) > 0.2f && done + j - lastOnset > (juce::int64) (0.2 * deviceRate))
            {
                lastOnset = done + j;
                onsets.push_back ((double) lastOnset);
            }
    }
    EXPECT_TRUE (rig.deck.playing.load());

    const double speed = 1.0 + (double) (pitch / 100.0f);
    // At 32 kHz the period is 0.5 / 1.06 × 32000 ≈ 15094.3 frames, and 600 s should hold about
    // 1272 clicks.
    const double period = 0.5 / speed * deviceRate;
    const double expectedCount = seconds / (0.5 / speed);
    ASSERT_NEAR ((double) onsets.size(), expectedCount, 2.0) << "every click is heard once";
    for (size_t i = 1; i < onsets.size(); ++i)
        ASSERT_NEAR (onsets[i] - onsets[i - 1], period, 0.002 * deviceRate) << "click " << i;

    // The least-squares period over all clicks, times their number: the drift.
    const double n = (double) onsets.size();
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (size_t i = 0; i < onsets.size(); ++i)
    {
        sx += (double) i; sy += onsets[i]; sxx += (double) i * (double) i; sxy += (double) i * onsets[i];
    }
    // The least-squares slope of onset frame against click index is the mean period. Its error
    // times the number of clicks gives the drift accumulated over the run, in frames, and dividing
    // by the rate gives seconds.
    const double fitted = (n * sxy - sx * sy) / (n * sxx - sx * sx);
    EXPECT_NEAR ((fitted - period) * n / deviceRate, 0.0, 0.001) << "seconds of drift over ten minutes";
}
