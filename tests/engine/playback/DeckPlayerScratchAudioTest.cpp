#include "engine/playback/DeckTestSetup.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // A slow ramp: every frame's value tells where in the file it came from.
    constexpr double rampRate = 48000.0, rampSeconds = 20.0;
    float rampValue (int frame) { return (float) frame / (float) (rampRate * rampSeconds); }

    juce::File rampFile()
    {
        auto f = DeckRig::tempFile ("ramp.wav");
        if (! f.existsAsFile())
            testaudio::writeWav (f, rampRate, 2, (int) (rampRate * rampSeconds),
                                 [] (int, int i) { return rampValue (i); }, 32);
        return f;
    }

    juce::File sineFile()
    {
        auto f = DeckRig::tempFile ("scratch-sine.wav");
        if (! f.existsAsFile())
            testaudio::writeSineWav (f, 48000.0, 2, 48000 * 20, 440.0, 0.5f);
        return f;
    }
}

TEST (DeckPlayerScratch, BackwardsReadsTheHistoryAtTheHandsRate)
{
    // Velocity -1 on 480-frame blocks at 48 kHz: 864 ring frames per block
    // (1.8 x 480), the file position 0.018 s back per block; -10 is held to 4 x 480.
    struct Case { float velocity; double framesPerBlock; };
    for (const auto& c : { Case { -1.0f, 864.0 }, Case { -10.0f, 1920.0 }, Case { -0.5f, 432.0 } })
    {
        DeckRig rig (48000.0, 480);
        ASSERT_TRUE (rig.loadAndPlay (rampFile(), false, 5.0, 1.0));
        const double before = rig.deck.getCurrentPosition();

        rig.deck.startScratch();
        rig.deck.jogVelocity = c.velocity;
        juce::AudioBuffer<float> out (2, 480 * 4);
        for (int b = 0; b < 4; ++b)
            rig.renderBlock (out, b * 480, 480);

        const double perBlock = c.framesPerBlock / 48000.0;
        EXPECT_NEAR (rig.deck.getCurrentPosition(), before - 4 * perBlock, 1.0 / 48000.0) << c.velocity;

        // The output runs back through what was heard: one ramp step per ring frame.
        const float* l = out.getReadPointer (0);
        const double slope = c.framesPerBlock / 479.0 / (rampRate * rampSeconds);
        for (int j = 70; j < 370; j += 50)
            EXPECT_NEAR ((l[j] - l[j + 100]) / 100.0, slope, slope * 0.01) << c.velocity << " at " << j;
        EXPECT_NEAR ((l[480 * 3 + 100] - l[480 * 3 + 200]) / 100.0, slope, slope * 0.01);
        EXPECT_NEAR (l[479], (float) (before * rampRate - c.framesPerBlock) / (float) (rampRate * rampSeconds), 2e-5)
            << "starts from the newest frame heard";
        rig.deck.endScratch();
    }
}

TEST (DeckPlayerScratch, DeadBandIsSilentAndTheRingEdgeIsSilent)
{
    DeckRig rig (48000.0, 480);
    ASSERT_TRUE (rig.loadAndPlay (sineFile(), false));
    rig.advance (0.05);   // 2400 frames of history

    rig.deck.startScratch();
    rig.deck.jogVelocity = 0.002f;
    auto out = rig.render (480 * 3);
    EXPECT_LT (measure::peak (out.getReadPointer (0) + 64, 480 * 3 - 64), 1e-6) << "a still platter is silent";

    // Backwards past the oldest frame: silence until the direction changes.
    rig.deck.jogVelocity = -4.0f;
    out = rig.render (480 * 10);
    EXPECT_LT (measure::peak (out.getReadPointer (0) + 480 * 6, 480 * 4), 1e-6);
    rig.deck.endScratch();
}

TEST (DeckPlayerScratch, ForwardsFollowsTheVelocity)
{
    for (bool keyLock : { false, true })
    {
        struct Case { float velocity; double speed; };
        for (const auto& c : { Case { 0.5f, 0.9 }, Case { 1.0f, 1.8 }, Case { 0.01f, 0.02 }, Case { 5.0f, 4.0 } })
        {
            DeckRig rig (48000.0, 512);
            ASSERT_TRUE (rig.loadAndPlay (sineFile(), keyLock, 0.0, 0.5));
            rig.deck.startScratch();
            rig.deck.jogVelocity = c.velocity;
            rig.render (512);
            const double before = rig.deck.getCurrentPosition();
            const auto out = rig.render (512 * 40);
            EXPECT_NEAR (rig.deck.getCurrentPosition() - before, c.speed * 512 * 40 / 48000.0, 2.0 / 48000.0)
                << c.velocity << " key lock " << keyLock;
            if (! keyLock && c.speed >= 0.5)
            {
                EXPECT_NEAR (measure::cents (measure::toneFrequency (out.getReadPointer (0), (size_t) out.getNumSamples(), 48000.0),
                                             440.0 * c.speed), 0.0, 5.0);
            }
            rig.deck.endScratch();

            // Released: normal speed again.
            const double afterScratch = rig.deck.getCurrentPosition();
            rig.advance (0.5);
            EXPECT_NEAR (rig.deck.getCurrentPosition() - afterScratch, 0.5, 0.002 + (keyLock ? 0.1 : 0.0));
        }
    }
}

TEST (DeckPlayerScratch, NoLoopOrEndStopWhileScratching)
{
    DeckRig rig (48000.0, 512);
    rig.deck.keyLock = false;
    ASSERT_TRUE (rig.deck.loadFile (sineFile()));
    rig.deck.setLoop (1.0, 0.2, true);
    rig.deck.setPosition (1.1);
    rig.deck.play();
    rig.deck.startScratch();
    rig.deck.jogVelocity = 1.0f;
    rig.advance (0.2);
    EXPECT_GT (rig.deck.getCurrentPosition(), 1.3);
    rig.deck.endScratch();
    rig.advance (0.05);
    EXPECT_LT (rig.deck.getCurrentPosition(), 1.2) << "the loop works again once released";
}

TEST (DeckPlayerScratch, ChangesOfDirectionDoNotClick)
{
    // A 440 Hz sine at 0.5: scratching forwards, backwards, still, and back
    // again never jumps by more than the fastest stretch of the tone allows.
    for (bool keyLock : { false, true })
    {
        DeckRig rig (48000.0, 512);
        ASSERT_TRUE (rig.loadAndPlay (sineFile(), keyLock, 2.0, 1.0));

        // The history holds forward play only, so each backwards run stays
        // within the forward run before it (going back further crosses the
        // join where that forward run began, which is not a change of direction).
        struct Move { float velocity; int blocks; };
        const Move moves[] = { { 0.6f, 6 }, { -0.7f, 3 }, { 0.5f, 12 }, { 0.0f, 3 }, { -0.4f, 6 },
                               { 0.8f, 12 }, { -1.0f, 3 }, { 0.0f, 2 }, { 0.6f, 6 } };
        juce::AudioBuffer<float> out (2, 512 * 60);
        int at = 0;
        rig.renderBlock (out, at, 512);   // normal play before the touch
        at += 512;
        rig.deck.startScratch();
        for (const auto& m : moves)
        {
            rig.deck.jogVelocity = m.velocity;
            for (int b = 0; b < m.blocks; ++b, at += 512)
                rig.renderBlock (out, at, 512);
        }
        rig.deck.endScratch();
        for (int b = 0; b < 3; ++b, at += 512)
            rig.renderBlock (out, at, 512);

        // The tone's own largest step at the fastest rate used (1.8 x) is 0.5 x 2 pi x 440 x 1.8 / 48000 = 0.052.
        for (int ch = 0; ch < 2; ++ch)
            EXPECT_LT (measure::maxStep (out.getReadPointer (ch), (size_t) at), 0.09) << "key lock " << keyLock;
        EXPECT_GT (measure::rms (out.getReadPointer (0), (size_t) at), 0.1) << "it is not just silence";
    }
}

TEST (DeckPlayerScratch, ASecondScratchStartsWhereTheDeckIsNow)
{
    // The message thread resets the scratch state a touch of the platter
    // starts from: a second scratch, after the deck played on, runs back from
    // the frame heard now, not from where the first one stopped.
    DeckRig rig (48000.0, 480);
    ASSERT_TRUE (rig.loadAndPlay (rampFile(), false, 5.0, 1.0));
    rig.deck.startScratch();
    rig.deck.jogVelocity = -1.0f;
    rig.render (480 * 4);
    rig.deck.endScratch();
    rig.advance (2.0);

    const double now = rig.deck.getCurrentPosition();
    rig.deck.startScratch();
    rig.deck.jogVelocity = -1.0f;
    const auto out = rig.render (480);
    EXPECT_NEAR (out.getSample (0, 479), rampValue ((int) std::lround (now * rampRate - 864.0)), 2e-5);
    EXPECT_NEAR (rig.deck.getCurrentPosition(), now - 864.0 / rampRate, 1.0 / rampRate);
    rig.deck.endScratch();
}
