/*
 * Tests the engine without a real device. The static routeOutputs places the master and cue buses
 * on device output pairs, and the callback is driven directly after a fake device sets the format.
 * Other tests cover crossfader clamping and zone bookkeeping, the refusal to start audio after
 * stop, and recording toggles into a time-named file. The routing buses hold constant values, so
 * each output's value names its source, and outputs start filled with a sentinel that shows any
 * channel left untouched or written only in part.
 */
#include "engine/AudioEngine.h"
#include "support/FakeDevice.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // Fills master with +1/+2 (left/right) and cue with +3/+4, so every
    // output sample says where it came from.
    struct Buses
    {
        juce::AudioBuffer<float> master { 2, 64 }, cue { 2, 64 };
        Buses()
        {
            for (int i = 0; i < 64; ++i)
            {
                master.setSample (0, i, 1.0f);
                master.setSample (1, i, 2.0f);
                cue.setSample (0, i, 3.0f);
                cue.setSample (1, i, 4.0f);
            }
        }
    };

    // Outputs start at -9, so any sample routeOutputs skips stays -9. The function returns one
    // value per output; for example, four outputs with master pair 1 and cue pair 0 give {3, 4, 1,
    // 2}.
    std::vector<float> routed (int numOutputs, int masterPair, int cuePair)
    {
        Buses buses;
        std::vector<std::vector<float>> outs ((size_t) numOutputs, std::vector<float> (64, -9.0f));
        std::vector<float*> ptrs;
        for (auto& o : outs)
            ptrs.push_back (o.data());
        // Start sample 0 and count 64 cover the whole of each buffer.
        AudioEngine::routeOutputs (buses.master, buses.cue, ptrs.data(), numOutputs, 0, 64, masterPair, cuePair);

        std::vector<float> firstSamples;
        for (auto& o : outs)
        {
            for (float v : o)
                EXPECT_EQ (v, o[0]) << "an output was written only in part";
            firstSamples.push_back (o[0]);
        }
        return firstSamples;
    }
}

// expected holds one source code per output, read with the legend below.
struct RoutingCase { int outputs, masterPair, cuePair; std::vector<float> expected; };

class AudioEngineRouting : public ::testing::TestWithParam<RoutingCase> {};

TEST_P (AudioEngineRouting, MasterAndCueReachTheirPairs)
{
    const auto& c = GetParam();
    EXPECT_EQ (routed (c.outputs, c.masterPair, c.cuePair), c.expected);
}

// 1 = master L, 2 = master R, 3 = cue L, 4 = cue R, 0 = silence.
INSTANTIATE_TEST_SUITE_P (Cases, AudioEngineRouting, ::testing::Values (
    RoutingCase { 1, 0, 1, { 1 } },
    RoutingCase { 2, 0, 1, { 1, 2 } },
    RoutingCase { 2, 1, 0, { 1, 2 } },              // fewer than four: pairs are ignored
    RoutingCase { 3, 0, 1, { 1, 2, 0 } },           // the third of three is silent
    RoutingCase { 3, 1, 0, { 1, 2, 0 } },
    RoutingCase { 4, 0, 1, { 1, 2, 3, 4 } },
    RoutingCase { 4, 1, 0, { 3, 4, 1, 2 } },
    RoutingCase { 4, 0, 0, { 1, 2, 0, 0 } },        // same pair: the master wins
    RoutingCase { 4, 1, 1, { 0, 0, 1, 2 } },
    RoutingCase { 6, 0, 1, { 1, 2, 3, 4, 0, 0 } },
    RoutingCase { 6, 1, 0, { 3, 4, 1, 2, 0, 0 } }));

// Start 16 with count 32 covers indices 16 to 47, so 15 and 48 must still hold the -9 sentinel.
TEST (AudioEngineRouting, WritesOnlyTheGivenStretch)
{
    Buses buses;
    std::vector<float> left (64, -9.0f), right (64, -9.0f);
    float* outs[] = { left.data(), right.data() };
    AudioEngine::routeOutputs (buses.master, buses.cue, outs, 2, 16, 32, 0, 1);
    EXPECT_EQ (left[15], -9.0f);
    EXPECT_EQ (left[16], 1.0f);
    EXPECT_EQ (left[47], 1.0f);
    EXPECT_EQ (left[48], -9.0f);
    EXPECT_EQ (right[16], 2.0f);
}

//==============================================================================
namespace
{
    // Outputs start at 7, so a callback that writes nothing shows 7 instead of 0; each call is a
    // single callback of numSamples frames.
    void drive (AudioEngine& engine, int numOutputs, int numSamples, std::vector<std::vector<float>>& outs)
    {
        outs.assign ((size_t) numOutputs, std::vector<float> ((size_t) numSamples, 7.0f));
        std::vector<float*> ptrs;
        for (auto& o : outs)
            ptrs.push_back (o.data());
        juce::AudioIODeviceCallbackContext context {};
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs.data(), numOutputs, numSamples, context);
    }
}

TEST (AudioEngine, AboutToStartTakesTheDeviceFormat)
{
    AudioEngine engine;
    FakeDevice device (4, 256, 48000.0);
    engine.audioDeviceAboutToStart (&device);
    EXPECT_EQ (engine.sampleRate.load(), 48000.0);
    EXPECT_EQ (engine.blockSize.load(), 256);
    EXPECT_EQ (engine.numOutputChannels.load(), 4);
    EXPECT_EQ (engine.deck1.sampleRate.load(), 48000.0);
    EXPECT_EQ (engine.mixer.sampleRate, 48000.0);
    // A null device leaves the prepared format as it was, which is why the block size is still
    // 256.
    engine.audioDeviceAboutToStart (nullptr); // nothing happens for no device
    EXPECT_EQ (engine.blockSize.load(), 256);
}

TEST (AudioEngine, CallbackServesBlocksLongerThanPreparedInPieces)
{
    // Both decks loaded and playing a 500 Hz tone; the device hands over
    // 1000-frame blocks to an engine prepared for 128: the pieces join into
    // one unbroken tone on the master, with no gap or step at their seams.
    AudioEngine engine;
    // The streaming thread must run before loading so the decks can read ahead; the waits below
    // depend on it.
    engine.streamingThread.startThread();
    FakeDevice device (4, 128, 48000.0);
    engine.audioDeviceAboutToStart (&device);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("pieces-tone.wav");
    ASSERT_TRUE (testaudio::writeSineWav (file, 48000.0, 2, 48000 * 4, 500.0, 0.5f));
    for (auto* deck : { &engine.deck1, &engine.deck2 })
    {
        // Both decks get the same settings and start together, so their tones stay in step and sum
        // without cancelling.
        deck->keyLock = false;
        ASSERT_TRUE (deck->loadFile (file));
        deck->play();
    }

    std::vector<float> master;
    std::vector<std::vector<float>> outs;
    for (int b = 0; b < 20; ++b)
    {
        // Waits up to 5 s for 4096 frames buffered on each deck, more than the 1000 drawn per
        // call, so a starved read-ahead cannot leave gaps that would look like seams.
        engine.deck1.waitForReadAhead (4096, 5000);
        engine.deck2.waitForReadAhead (4096, 5000);
        drive (engine, 4, 1000, outs); // 7 full pieces and one of 104 samples
        master.insert (master.end(), outs[0].begin(), outs[0].end());
    }
    // The first callback's 1000 samples are skipped so the start of playback does not count.
    const double level = measure::rms (master.data() + 1000, master.size() - 1000);
    EXPECT_GT (level, 0.2) << "the decks are heard";
    // Both decks play the same tone in step: the master's largest step is
    // the tone's own (level x sqrt 2 x 2 pi x 500 / 48000), never a seam.
    EXPECT_LT (measure::maxStep (master.data(), master.size()), level * std::sqrt (2.0) * 0.0655 * 1.2);
    EXPECT_NEAR (measure::toneFrequency (master.data() + 1000, master.size() - 1000, 48000.0), 500.0, 0.5);
    engine.stop();
}

TEST (AudioEngine, CallbackIgnoresEmptyCalls)
{
    AudioEngine engine;
    juce::AudioIODeviceCallbackContext context {};
    // A null output array with no outputs, then one output with zero samples: neither call may
    // write anything, so the 7 stays.
    engine.audioDeviceIOCallbackWithContext (nullptr, 0, nullptr, 0, 512, context);
    std::vector<float> out (16, 7.0f);
    float* ptrs[] = { out.data() };
    engine.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs, 1, 0, context);
    EXPECT_EQ (out[0], 7.0f);
}

TEST (AudioEngine, CallbackBeforeAnyDeviceStartIsSilent)
{
    AudioEngine engine;
    std::vector<std::vector<float>> outs;
    drive (engine, 2, 512, outs);
    // With no device started yet, the callback still overwrites the 7s with zeros on every
    // channel.
    EXPECT_EQ (outs[0][100], 0.0f);
    EXPECT_EQ (outs[1][511], 0.0f);
}

TEST (AudioEngine, CrossfaderIsClampedAndReachesTheMixer)
{
    AudioEngine engine;
    // Values beyond plus or minus 1 clamp to the ends, values in range pass unchanged, and the
    // engine and the mixer hold the same value.
    for (auto [in, out] : std::vector<std::pair<float, float>> { { 2.5f, 1.0f }, { -7.0f, -1.0f }, { 0.3f, 0.3f } })
    {
        engine.setCrossfader (in);
        EXPECT_EQ (engine.crossfader.load(), out);
        EXPECT_EQ (engine.mixer.crossfader.load(), out);
    }
}

TEST (AudioEngine, ZoneIsKeptWhileTheBlendIsOffOrDecksAreEmpty)
{
    AudioEngine engine;
    engine.setCrossfader (-1.0f);
    // The zone keeps its value at -1 because the blend is off; with the blend on but no decks
    // loaded, a move to +1 changes neither the zone nor the pitch.
    EXPECT_EQ (engine.crossfaderZone.load(), 1);
    engine.setTempoBlendEnabled (true);
    engine.setCrossfader (1.0f); // decks not loaded: nothing changes
    EXPECT_EQ (engine.crossfaderZone.load(), 1);
    EXPECT_EQ (engine.deck1.pitchPercent.load(), 0.0f);
}

TEST (AudioEngine, InitialiseAudioRefusesOnceShuttingDown)
{
    AudioEngine engine;
    // Stopping before any start must still block later initialisation, and a second stop must not
    // fail.
    engine.stop();
    EXPECT_FALSE (engine.initialiseAudio());
    engine.stop(); // twice is harmless
}

TEST (AudioEngine, ToggleRecordingIntoAnUnwritableFolderFailsAndLeavesOutUnchanged)
{
    AudioEngine engine;
    // A file where the recording folder should be: the folder cannot be made.
    const auto blocker = AudioEngine::getDefaultRecordingDirectory();
    ASSERT_TRUE (blocker.getParentDirectory().createDirectory());
    ASSERT_TRUE (blocker.replaceWithText ("a file where a folder should be"));

    // A sentinel path: when recording fails, toggleRecording must leave its out argument
    // unassigned.
    juce::File out ("/untouched");
    EXPECT_FALSE (engine.toggleRecording (out));
    EXPECT_EQ (out, juce::File ("/untouched"));
}

TEST (AudioEngine, ToggleRecordingTwiceStartsThenStopsTheSameTimeNamedFile)
{
    AudioEngine engine;
    // The time is read on both sides of the call because the name's one-second stamp may fall in
    // either second.
    const auto before = juce::Time::getCurrentTime();
    juce::File started, stopped;
    ASSERT_TRUE (engine.toggleRecording (started));
    const auto after = juce::Time::getCurrentTime();

    EXPECT_EQ (started.getParentDirectory(), AudioEngine::getDefaultRecordingDirectory());
    const auto name = started.getFileName();
    const auto stamp = [] (juce::Time t) { return "Dravik_Mix_" + t.formatted ("%Y-%m-%d_%H%M%S") + ".wav"; };
    EXPECT_TRUE (name == stamp (before) || name == stamp (after)) << name;
    EXPECT_TRUE (engine.recorder.recording.load());

    // The second toggle returns false, meaning it stopped, and reports through its out argument
    // the same file, which exists once recording ends.
    EXPECT_FALSE (engine.toggleRecording (stopped));
    EXPECT_EQ (stopped, started);
    EXPECT_FALSE (engine.recorder.recording.load());
    EXPECT_TRUE (started.existsAsFile());
}
