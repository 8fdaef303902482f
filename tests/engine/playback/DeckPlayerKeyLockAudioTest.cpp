// What a key-locked deck sounds like where the stretcher has to start again:
// a jump to a cue, key lock switched while playing, a scratch that turns and
// a platter released; and the position it shows against what is heard.
#include "engine/playback/DeckTestSetup.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    constexpr double fileRate = 44100.0, period = 0.5, firstClick = 0.05;
    constexpr float clickLevel = 0.8f;

    // A click every half second (a decaying 2 kHz burst that starts at full level)
    // over a quiet 220 Hz tone, so that a gap shows as well as a moved beat.
    juce::File clickFile (bool withTone)
    {
        auto f = DeckRig::tempFile (withTone ? "keylock-clicks-tone.wav" : "keylock-clicks.wav");
        if (! f.existsAsFile())
            testaudio::writeWav (f, fileRate, 2, (int) (fileRate * 30.0), [withTone] (int, int i)
            {
                const double t = i / fileRate;
                const int j = (int) std::lround (std::fmod (t - firstClick + period, period) * fileRate);
                float v = withTone ? 0.2f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t) : 0.0f;
                if (t >= firstClick && j < 200)
                    v += clickLevel * (float) (std::exp (-j / 40.0) * std::cos (2.0 * juce::MathConstants<double>::pi * 2000.0 * j / fileRate));
                return v;
            }, 32);
        return f;
    }

    double nearestClick (double seconds)
    {
        return firstClick + period * std::round ((seconds - firstClick) / period);
    }

    // Renders blocks and notes, for every click heard, the output frame where
    // it starts and where the deck said it was at the start of that block.
    struct Heard { juce::int64 frame; double shownSeconds; int offset; float peak; };

    struct Listener
    {
        explicit Listener (DeckRig& r) : rig (r) {}

        DeckRig& rig;
        double speed = 1.0;
        float threshold = 0.3f;
        juce::int64 frames = 0, lastOnset = -1000000;
        std::vector<Heard> clicks;
        std::vector<double> windowRms;   // 10 ms windows

        void play (double seconds)
        {
            juce::AudioBuffer<float> block (2, rig.blockSize);
            const auto total = (juce::int64) (seconds * rig.rate);
            for (juce::int64 done = 0; done < total; done += rig.blockSize)
            {
                const double shown = rig.deck.getCurrentPosition();
                rig.renderBlock (block, 0, rig.blockSize);
                const float* l = block.getReadPointer (0);
                for (int j = 0; j < rig.blockSize; ++j)
                {
                    if (std::abs (l[j]) > threshold && frames + j - lastOnset > (juce::int64) (0.2 * rig.rate))
                    {
                        // The click is where its burst peaks (its first frame in the file).
                        lastOnset = frames + j;
                        int at = j;
                        for (int k = j; k < juce::jmin (rig.blockSize, j + 96); ++k)
                            if (std::abs (l[k]) > std::abs (l[at]))
                                at = k;
                        clicks.push_back ({ frames + at, shown, at, std::abs (l[at]) });
                    }
                }
                const int window = (int) (rig.rate * 0.01);
                for (int w = 0; w + window <= rig.blockSize; w += window)
                    windowRms.push_back (measure::rms (l + w, (size_t) window));
                frames += rig.blockSize;
            }
        }

        // Seconds between the click's file time and the position the deck
        // showed for that output frame.
        double shownError (const Heard& h) const
        {
            const double shown = h.shownSeconds + h.offset * speed / rig.rate;
            return shown - nearestClick (shown);
        }

        // A phase vocoder places a lone transient only to within a fraction of
        // its hop: each click may be off by up to a millisecond under key
        // lock; on average they must be within half of one.
        void expectShownIsHeard (const std::string& what) const
        {
            double sum = 0.0;
            for (const auto& h : clicks)
            {
                EXPECT_NEAR (shownError (h), 0.0, 0.001) << what;
                sum += shownError (h);
            }
            if (! clicks.empty())
            {
                EXPECT_NEAR (sum / (double) clicks.size(), 0.0, 0.0005) << what;
            }
        }
    };
}

TEST (DeckPlayerKeyLock, ShownPositionIsTheFrameHeardAtEverySpeed)
{
    // Two key-locked decks at different speeds must agree on where they are:
    // the position shown is the frame being heard, within half a millisecond,
    // key lock on or off, at every speed of the pitch range.
    for (bool keyLock : { true, false })
    {
        for (float pitch : { -8.0f, -3.0f, 0.0f, 4.0f, 8.0f })
        {
            DeckRig rig (48000.0, 512);
            rig.deck.keyLock = keyLock;
            ASSERT_TRUE (rig.deck.loadFile (clickFile (false)));
            rig.deck.setPitchPercent (pitch);
            rig.deck.setPosition (2.2);
            rig.deck.play();
            Listener ear { rig };
            ear.speed = 1.0 + (double) (pitch / 100.0f);
            ear.play (0.3);
            ear.clicks.clear();
            ear.play (3.0);
            ASSERT_GE (ear.clicks.size(), 5u) << keyLock << " " << pitch;
            ear.expectShownIsHeard ("key lock " + std::to_string (keyLock) + " pitch " + std::to_string (pitch));
        }
    }
}

TEST (DeckPlayerKeyLock, AJumpToACueIsHeardAtOnceWithItsAttack)
{
    // A cue set exactly on a click, jumped to from between two clicks of a
    // playing deck: the click comes out with the first frame of the next
    // block, at the level it has in normal play, at the exact sample.
    for (float pitch : { 0.0f, 6.0f })
    {
        DeckRig rig (48000.0, 512);
        ASSERT_TRUE (rig.loadAndPlay (clickFile (false), true, 2.2, 0.0));
        rig.deck.setPitchPercent (pitch);
        Listener ear { rig };
        ear.speed = 1.0 + (double) (pitch / 100.0f);
        ear.play (1.0);
        ASSERT_FALSE (ear.clicks.empty());
        const float normalPeak = ear.clicks.back().peak;

        rig.deck.setHotCue (0, 6.05);
        rig.deck.jumpToHotCue (0);
        EXPECT_NEAR (rig.deck.getCurrentPosition(), 6.05, 1.0 / fileRate);
        const auto jumpFrame = ear.frames;
        ear.play (0.2);
        ASSERT_FALSE (ear.clicks.empty());
        const auto& cue = ear.clicks.back();
        EXPECT_LE (cue.frame - jumpFrame, (juce::int64) (0.0005 * rig.rate)) << "heard at once, pitch " << pitch;
        EXPECT_GT (measure::toDb (cue.peak / normalPeak), -1.0) << "attack intact, pitch " << pitch;
        EXPECT_NEAR (ear.shownError (cue), 0.0, 0.001);
    }
}

TEST (DeckPlayerKeyLock, SwitchingKeyLockWhilePlayingKeepsTheBeatAndLeavesNoGap)
{
    DeckRig rig (48000.0, 512);
    ASSERT_TRUE (rig.loadAndPlay (clickFile (true), false, 3.3, 0.0));
    rig.deck.setPitchPercent (6.0f);
    Listener ear { rig };
    ear.speed = 1.06;
    ear.play (1.2);
    for (bool keyLock : { true, false, true })
    {
        rig.deck.keyLock = keyLock;
        rig.deck.updatePlaybackRatio();
        ear.play (1.3);
    }

    // Every interval between clicks is one beat at 1.06 (to the stretcher's
    // placement of a transient): nothing moved, at any of the switches.
    const double beatFrames = period / ear.speed * rig.rate;
    ASSERT_GE (ear.clicks.size(), 10u);
    for (size_t i = 1; i < ear.clicks.size(); ++i)
        EXPECT_NEAR ((double) (ear.clicks[i].frame - ear.clicks[i - 1].frame), beatFrames, 0.001 * rig.rate) << i;
    ear.expectShownIsHeard ("after the switches");
    for (size_t w = 0; w < ear.windowRms.size(); ++w)
        ASSERT_GT (ear.windowRms[w], 0.05) << "gap at " << w * 10 << " ms";
}

TEST (DeckPlayerKeyLock, AScratchThatTurnsAndAReleaseLeaveNoGap)
{
    DeckRig rig (48000.0, 512);
    ASSERT_TRUE (rig.loadAndPlay (clickFile (true), true, 4.0, 0.5));
    Listener ear { rig };

    // Forwards, backwards, forwards again, then let go: every stretch of
    // 10 ms carries sound (the tone), at the turns and after the release.
    struct Move { float velocity; double seconds; };
    rig.deck.startScratch();
    for (const auto& m : { Move { 0.5f, 0.3 }, Move { -0.4f, 0.15 }, Move { 0.6f, 0.3 } })
    {
        rig.deck.jogVelocity = m.velocity;
        ear.play (m.seconds);
    }
    rig.deck.endScratch();
    ear.clicks.clear();
    ear.play (1.5);

    for (size_t w = 0; w < ear.windowRms.size(); ++w)
        ASSERT_GT (ear.windowRms[w], 0.03) << "gap at " << w * 10 << " ms";

    // After the release the beat runs on from where the hand left it, and
    // the position shown is what is heard.
    ASSERT_GE (ear.clicks.size(), 2u);
    ear.expectShownIsHeard ("after the release");
}
