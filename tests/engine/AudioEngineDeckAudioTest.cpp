// The engine with real decks loaded: the tempo blend, phase alignment and the
// whole chain (deck, strip, crossfader, cue, routing) driven through the
// audio callback.
#include "engine/AudioEngine.h"
#include "engine/analysis/AnalysisFixtures.h"
#include "support/FakeDevice.h"
#include "support/SignalMeasure.h"
#include "support/SplitDecks.h"

#include <gtest/gtest.h>

namespace
{
    juce::File tempFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    // Clicks on every beat: the tempo detector reads the tempo back exactly.
    // The first click at the file's start puts the beats where phase
    // alignment counts them from (it does not use a first-beat offset).
    juce::File clickFile (double bpm, double firstClick = 0.05)
    {
        const auto file = tempFile ("clicks_" + juce::String (bpm, 1) + "_" + juce::String (firstClick, 2) + ".wav");
        if (! file.existsAsFile())
        {
            const auto clicks = fixtures::clickTrain (44100.0, 40.0, 60.0 / bpm, 0.8f, firstClick);
            fixtures::writeAudioFile (file, { clicks, clicks }, 44100.0);
        }
        return file;
    }

    juce::File toneFile (double frequency)
    {
        const auto file = tempFile ("tone_" + juce::String (frequency, 0) + ".wav");
        std::vector<float> tone ((size_t) (44100 * 20));
        for (size_t i = 0; i < tone.size(); ++i)
            tone[i] = 0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (double) i / 44100.0);
        fixtures::writeAudioFile (file, { tone, tone }, 44100.0);
        return file;
    }

    struct LoadedEngine
    {
        LoadedEngine (double bpm1, double bpm2, double firstClick = 0.05)
        {
            engine.streamingThread.startThread();
            EXPECT_TRUE (engine.deck1.loadFile (clickFile (bpm1, firstClick)));
            EXPECT_TRUE (engine.deck2.loadFile (clickFile (bpm2, firstClick)));
        }
        ~LoadedEngine() { engine.stop(); }
        AudioEngine engine;
    };
}

struct BlendCase { float crossfader; float pitch1, pitch2; };

class AudioEngineTempoBlend : public ::testing::TestWithParam<BlendCase> {};

TEST_P (AudioEngineTempoBlend, BringsBothDecksToTheBlendedTempo)
{
    LoadedEngine rig (120.0, 128.0);
    auto& e = rig.engine;
    ASSERT_NEAR (e.deck1.baseBpm.load(), 120.0, 0.01);
    ASSERT_NEAR (e.deck2.baseBpm.load(), 128.0, 0.01);

    e.setTempoBlendEnabled (true);
    e.setCrossfader (GetParam().crossfader);
    EXPECT_NEAR (e.deck1.pitchPercent.load(), GetParam().pitch1, 0.002);
    EXPECT_NEAR (e.deck2.pitchPercent.load(), GetParam().pitch2, 0.002);
    if (GetParam().crossfader == 0.0f)
    {
        EXPECT_NEAR (e.deck1.currentBpm.load(), 124.0, 0.01);
        EXPECT_NEAR (e.deck2.currentBpm.load(), 124.0, 0.01);
    }
}

INSTANTIATE_TEST_SUITE_P (Positions, AudioEngineTempoBlend, ::testing::Values (
    BlendCase { -1.0f, 0.0f, -6.25f },
    BlendCase { 0.0f, 3.3333f, -3.125f },
    BlendCase { 1.0f, 6.6667f, 0.0f },
    BlendCase { -0.5f, 1.6667f, -4.6875f }));

TEST (AudioEngineTempoBlend, OffKeepsZoneAndPitchesAndOnAppliesAtOnce)
{
    LoadedEngine rig (120.0, 128.0);
    auto& e = rig.engine;
    e.setCrossfader (1.0f);
    EXPECT_EQ (e.crossfaderZone.load(), 1) << "the zone is only followed while the blend works";
    EXPECT_EQ (e.deck1.pitchPercent.load(), 0.0f);

    e.setTempoBlendEnabled (true);
    EXPECT_NEAR (e.deck1.pitchPercent.load(), 6.6667f, 0.002) << "switching on applies the blend at once";

    e.setTempoBlendEnabled (false);
    e.setCrossfader (-1.0f);
    EXPECT_NEAR (e.deck1.pitchPercent.load(), 6.6667f, 0.002) << "switching off leaves the pitch where it was";
}

TEST (AudioEnginePhaseAlign, LeavingTheLeftZoneAlignsDeckTwoWithinHalfABeat)
{
    for (bool keyLock : { true, false })
    {
        LoadedEngine rig (120.0, 120.0);
        auto& e = rig.engine;
        const double beat = 0.5;
        e.deck1.keyLock = keyLock;
        e.deck2.keyLock = keyLock;

        e.deck1.setPosition (10.10);
        e.deck2.setPosition (20.42);
        e.deck1.play();
        e.deck2.play();
        e.setTempoBlendEnabled (true);
        e.setCrossfader (-1.0f);
        ASSERT_EQ (e.crossfaderZone.load(), 0);

        const double leader = e.deck1.getCurrentPosition();
        const double before = e.deck2.getCurrentPosition();
        e.setCrossfader (-0.5f);
        const double after = e.deck2.getCurrentPosition();

        EXPECT_LE (std::abs (after - before), beat / 2 + 1e-6) << "deck 2 moves by at most half a beat";
        EXPECT_NEAR (std::fmod (after, beat), std::fmod (leader, beat), 1e-4) << keyLock;
        EXPECT_NEAR (e.deck1.getCurrentPosition(), leader, 1e-9) << "the leader does not move";
    }
}

TEST (AudioEnginePhaseAlign, RightZoneMakesDeckTwoTheLeaderAndAJumpAcrossAlignsNothing)
{
    LoadedEngine rig (120.0, 120.0);
    auto& e = rig.engine;
    e.deck1.setPosition (5.30);
    e.deck2.setPosition (7.05);
    e.deck1.play();
    e.deck2.play();
    e.setTempoBlendEnabled (true);
    const double p1 = e.deck1.getCurrentPosition(), p2 = e.deck2.getCurrentPosition();

    e.setCrossfader (-1.0f);
    e.setCrossfader (1.0f); // straight across: no alignment
    EXPECT_NEAR (e.deck1.getCurrentPosition(), p1, 1e-9);
    EXPECT_NEAR (e.deck2.getCurrentPosition(), p2, 1e-9);

    e.setCrossfader (0.2f); // from the right zone into the middle: deck 1 follows deck 2
    EXPECT_NEAR (e.deck2.getCurrentPosition(), p2, 1e-9);
    EXPECT_NEAR (std::fmod (e.deck1.getCurrentPosition(), 0.5), std::fmod (p2, 0.5), 1e-4);
}

TEST (AudioEnginePhaseAlign, AFollowerJustStartedGoesOnToTheLeadersNextBeat)
{
    // A 75 BPM follower 0.1 s into its track (as automix starts an incoming
    // track), its phase 0.36 of a beat behind the leader's: it cannot go back
    // that far, so it goes on to where the leader's next beat falls instead
    // of stopping at its start, off the beat.
    for (bool keyLock : { true, false })
    {
        LoadedEngine rig (120.0, 75.0);
        auto& e = rig.engine;
        e.deck1.keyLock = keyLock;
        e.deck2.keyLock = keyLock;
        e.deck1.setPosition (10.40);
        e.deck2.setPosition (0.10);
        e.deck1.play();
        e.deck2.play();
        e.setTempoBlendEnabled (true);
        e.setCrossfader (-1.0f);

        const double leader = e.deck1.getCurrentPosition();
        e.setCrossfader (-0.5f);
        const double after = e.deck2.getCurrentPosition();
        auto phase = [] (double at, double beat) { return std::fmod (at - 0.05, beat) / beat; };
        EXPECT_NEAR (phase (after, 0.8), phase (leader, 0.5), 1e-3) << keyLock;
        EXPECT_NEAR (after, 0.10 + (phase (leader, 0.5) - phase (0.10, 0.8)) * 0.8, 1e-3) << keyLock;
    }
}

TEST (AudioEnginePhaseAlign, StoppedOrScratchingDecksAreLeftAlone)
{
    LoadedEngine rig (120.0, 120.0);
    auto& e = rig.engine;
    e.deck1.setPosition (10.10);
    e.deck2.setPosition (20.42);
    const double p2 = e.deck2.getCurrentPosition();
    e.setTempoBlendEnabled (true);
    e.setCrossfader (-1.0f);
    e.setCrossfader (0.0f); // neither plays
    EXPECT_NEAR (e.deck2.getCurrentPosition(), p2, 1e-9);

    e.deck1.play();
    e.deck2.play();
    e.deck2.scratching = true;
    e.phaseAlign (e.deck1, e.deck2);
    EXPECT_NEAR (e.deck2.getCurrentPosition(), p2, 1e-9);
    e.deck2.scratching = false;
}

TEST (AudioEnginePhaseAlign, TracksOfDifferentTempoLandOnTheSameBeat)
{
    // 120 and 128 BPM click tracks, deck 1 alone on the cue pair and deck 2
    // alone on the master pair: leaving the left zone aligns deck 2 by its own
    // beat, and after the blend both decks' clicks come out together.
    SplitDecks rig;
    auto& e = rig.e;
    ASSERT_TRUE (e.deck1.loadFile (clickFile (120.0, 0.0)));
    ASSERT_TRUE (e.deck2.loadFile (clickFile (128.0, 0.0)));
    rig.start (false);
    e.deck1.setPosition (10.10);
    e.deck2.setPosition (20.42);
    rig.alignFromTheLeftZone();
    rig.play (4.0);
    ASSERT_NEAR (e.deck1.currentBpm.load(), 122.0, 0.01);
    ASSERT_NEAR (e.deck2.currentBpm.load(), 122.0, 0.01);

    auto onsets = [] (const std::vector<float>& v)
    {
        const double threshold = 0.3 * measure::peak (v);
        std::vector<double> at;
        for (size_t i = 0; i < v.size(); ++i)
            if (std::abs (v[i]) > threshold && (at.empty() || (double) i - at.back() > 0.2 * 48000.0))
                at.push_back ((double) i);
        return at;
    };
    const auto one = onsets (rig.cue), two = onsets (rig.master);
    ASSERT_GE (one.size(), 6u);
    ASSERT_GE (two.size(), 6u);
    for (double t : one)
        EXPECT_LT (std::abs (SplitDecks::msToNearest (t, two)), 1.0) << "ms between the decks' clicks at " << t / 48000.0 << " s";
}

//==============================================================================
namespace
{
    // Renders seconds of device output through the engine callback.
    std::vector<std::vector<float>> renderOutputs (AudioEngine& engine, int numOutputs, double seconds, int block)
    {
        const int total = (int) (seconds * 48000.0);
        std::vector<std::vector<float>> outs ((size_t) numOutputs, std::vector<float> ((size_t) total));
        std::vector<float*> ptrs ((size_t) numOutputs);
        juce::AudioIODeviceCallbackContext context {};
        for (int done = 0; done < total; done += block)
        {
            const int n = juce::jmin (block, total - done);
            for (int i = 0; i < numOutputs; ++i)
                ptrs[(size_t) i] = outs[(size_t) i].data() + done;
            engine.deck1.waitForReadAhead (4 * n + 64, 5000);
            engine.deck2.waitForReadAhead (4 * n + 64, 5000);
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs.data(), numOutputs, n, context);
        }
        return outs;
    }

    double levelDb (const std::vector<float>& v, double frequency)
    {
        const size_t skip = v.size() / 2; // past the key-lock delay and the start
        return measure::levelAtFrequencyDb (v.data() + skip, v.size() - skip, 48000.0, frequency);
    }
}

TEST (AudioEngineChain, CuedDeckReachesTheCuePairAndTheMixReachesTheMasterPair)
{
    AudioEngine engine;
    engine.streamingThread.startThread();
    FakeDevice device (4, 512, 48000.0);
    engine.audioDeviceAboutToStart (&device);

    ASSERT_TRUE (engine.deck1.loadFile (toneFile (440.0)));
    ASSERT_TRUE (engine.deck2.loadFile (toneFile (1000.0)));
    engine.deck1.play();
    engine.deck2.play();
    engine.mixer.channel1.cue = true;   // deck 1 in the headphones, pre-fader
    engine.mixer.channel1.volume = 0.0f; // ... and out of the master
    engine.masterOutputPair = 1;
    engine.cueOutputPair = 0;

    // A device block longer than the prepared one is served in pieces.
    const auto outs = renderOutputs (engine, 4, 1.0, 1024);

    for (int i : { 0, 1 })
    {
        EXPECT_GT (levelDb (outs[(size_t) i], 440.0), -14.0) << "cue output " << i;
        EXPECT_LT (levelDb (outs[(size_t) i], 1000.0), -60.0) << "cue output " << i;
    }
    for (int i : { 2, 3 })
    {
        EXPECT_GT (levelDb (outs[(size_t) i], 1000.0), -14.0) << "master output " << i;
        EXPECT_LT (levelDb (outs[(size_t) i], 440.0), -60.0) << "master output " << i;
    }

    // On a stereo device the master plays on the first pair and the cue is not heard.
    const auto stereo = renderOutputs (engine, 2, 1.0, 512);
    EXPECT_GT (levelDb (stereo[0], 1000.0), -14.0);
    EXPECT_LT (levelDb (stereo[0], 440.0), -60.0);
    engine.stop();
}

//==============================================================================
namespace
{
    float peakOf (const std::vector<float>& v, size_t from, size_t to)
    {
        float peak = 0.0f;
        for (size_t i = from; i < juce::jmin (to, v.size()); ++i)
            peak = juce::jmax (peak, std::abs (v[i]));
        return peak;
    }
}

TEST (AudioEngineRest, AfterAStopTheMetersFallToZeroAndPlayingAgainSoundsInTheFirstBlock)
{
    AudioEngine engine;
    engine.streamingThread.startThread();
    FakeDevice device (2, 512, 48000.0);
    engine.audioDeviceAboutToStart (&device);
    ASSERT_TRUE (engine.deck1.loadFile (toneFile (440.0)));

    engine.deck1.play();
    const auto playing = renderOutputs (engine, 2, 0.5, 512);
    EXPECT_GT (peakOf (playing[0], 12000, 12000 + 512), 0.2f);
    EXPECT_GT (engine.mixer.channel1.peakL.load(), 0.2f);

    // Stopped: silence, and the meters fall until they read exactly 0 (a
    // meter that only decays by a factor never gets there).
    engine.deck1.pause();
    const auto stopped = renderOutputs (engine, 2, 2.0, 512);
    EXPECT_LT (peakOf (stopped[0], 4800, stopped[0].size()), 1.0e-3f) << "sound after the stop";
    EXPECT_EQ (peakOf (stopped[0], 48000, stopped[0].size()), 0.0f) << "anything but silence at rest";
    for (auto* meter : { &engine.mixer.channel1.peakL, &engine.mixer.channel1.peakR, &engine.mixer.channel2.peakL,
                         &engine.mixer.masterPeakL, &engine.mixer.masterPeakR })
        EXPECT_EQ (meter->load(), 0.0f);

    // From rest, the block after play() already carries the deck.
    engine.deck1.play();
    const auto again = renderOutputs (engine, 2, 512.0 / 48000.0, 512);
    EXPECT_GT (peakOf (again[0], 0, 512), 0.2f) << "the first block after play";
    EXPECT_GT (engine.mixer.channel1.peakL.load(), 0.2f);
    engine.audioDeviceStopped();
}

TEST (AudioEngineRest, AnEffectThatIsOnKeepsSoundingAfterTheDeckStops)
{
    AudioEngine engine;
    engine.streamingThread.startThread();
    FakeDevice device (2, 512, 48000.0);
    engine.audioDeviceAboutToStart (&device);
    ASSERT_TRUE (engine.deck1.loadFile (toneFile (440.0)));

    auto& echo = engine.mixer.fxChain1.slots[0];
    echo.type = fxEcho;
    echo.mix = 0.5f;
    echo.param = 0.6f;
    echo.enabled = true;

    engine.deck1.play();
    (void) renderOutputs (engine, 2, 1.0, 512);
    engine.deck1.pause();

    // The echo's repeats go on after the deck has stopped: the engine does not
    // come to rest while an effect is on.
    const auto tail = renderOutputs (engine, 2, 1.5, 512);
    EXPECT_GT (peakOf (tail[0], 24000, tail[0].size()), 0.01f) << "the echo's tail was cut";
    engine.audioDeviceStopped();
}
