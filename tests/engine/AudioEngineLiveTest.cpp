/*
 * Runs the engine against a real JACK server started by the test helper. The tests cover opening a
 * device with the server's channel count, failing cleanly with no server, reopening without help
 * after the server goes away and comes back, and refusing to reopen once stopped. A
 * CallbackCounter is added to the device manager beside the engine and shows that device callbacks
 * really arrive. Each wait pumps the message loop until a predicate holds or a timeout passes, so
 * a device that never opens fails an expectation instead of hanging the test.
 */
#include "engine/AudioEngine.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

namespace
{
    // Counts device callbacks and copies out what the engine played, without
    // adding anything to the outputs.
    struct CallbackCounter : juce::AudioIODeviceCallback
    {
        // Atomic because the device thread writes these in the callback while the test thread
        // reads them in its wait predicates.
        std::atomic<int> blocks { 0 };
        std::atomic<int> lastNumOutputs { 0 };
        // Clears every non-null output it is given, so the counter's own contribution to the
        // device output is silence.
        void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs,
                                               int numSamples, const juce::AudioIODeviceCallbackContext&) override
        {
            for (int i = 0; i < numOutputs; ++i)
                if (outputs[i] != nullptr)
                    juce::FloatVectorOperations::clear (outputs[i], numSamples);
            lastNumOutputs = numOutputs;
            ++blocks;
        }
        void audioDeviceAboutToStart (juce::AudioIODevice*) override {}
        void audioDeviceStopped() override {}
    };

    // True only when the manager holds a current device and that device reports itself open; a
    // null device counts as closed.
    bool deviceOpen (AudioEngine& engine)
    {
        auto* d = engine.deviceManager.getCurrentAudioDevice();
        return d != nullptr && d->isOpen();
    }
}

TEST (AudioEngineLive, OpensAFourOutputJackDeviceAndRuns)
{
    JackServer server (4);
    ASSERT_TRUE (server.isRunning());

    AudioEngine engine;
    ASSERT_TRUE (engine.start());
    CallbackCounter counter;
    engine.deviceManager.addAudioCallback (&counter);

    EXPECT_EQ (engine.deviceManager.getCurrentAudioDeviceType(), "JACK");
    EXPECT_EQ (engine.numOutputChannels.load(), 4);
    EXPECT_EQ (engine.sampleRate.load(), 48000.0);
    EXPECT_EQ (engine.blockSize.load(), 512);
    // More than 20 blocks within 5 s shows the callback keeps running, not just that it fired once
    // when the device opened.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return counter.blocks > 20; }, 5000)) << "the device callback does not run";
    EXPECT_EQ (counter.lastNumOutputs.load(), 4);
    EXPECT_TRUE (engine.initialiseAudio()) << "an open device is simply reported";

    engine.deviceManager.removeAudioCallback (&counter);
    engine.stop();
    EXPECT_FALSE (deviceOpen (engine));
}

TEST (AudioEngineLive, StereoServerGivesTwoOutputs)
{
    JackServer server (2);
    AudioEngine engine;
    ASSERT_TRUE (engine.start());
    EXPECT_EQ (engine.numOutputChannels.load(), 2);
}

TEST (AudioEngineLive, NoServerMeansNoDeviceAndNoCrash)
{
    JackServer server (2);
    // The server is stopped before the engine starts, so start finds nothing to open; both start
    // and initialiseAudio must return false without crashing.
    server.stop (true);
    AudioEngine engine;
    EXPECT_FALSE (engine.start());
    EXPECT_FALSE (engine.initialiseAudio());
}

class AudioEngineServerLoss : public ::testing::TestWithParam<bool> {};

TEST_P (AudioEngineServerLoss, ReopensByItselfWhenTheServerComesBack)
{
    // Per the instance names below, true kills the server and false stops it in an orderly way;
    // both must lead to a reopen.
    const bool serverCrashes = GetParam();
    JackServer server (4);
    AudioEngine engine;
    ASSERT_TRUE (engine.start());
    CallbackCounter counter;
    engine.deviceManager.addAudioCallback (&counter);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return counter.blocks > 5; }, 5000));

    // The server dies: JUCE's JACK layer closes the device, which stops the
    // callbacks; the engine's immediate re-open finds no server.
    server.stop (serverCrashes);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! deviceOpen (engine); }, 5000));
    // Another 300 ms of message loop lets the engine's immediate reopen attempt fail before the
    // server returns, so the later reopen must come from a later attempt.
    runMessageLoopFor (300);

    ASSERT_TRUE (server.start());
    // Counting blocks from here and requiring five more proves that callbacks resume on the
    // reopened device, not only that it reports itself open.
    const int before = counter.blocks;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return deviceOpen (engine) && counter.blocks > before + 5; }, 10000))
        << "the engine did not open the device again";
    EXPECT_EQ (engine.numOutputChannels.load(), 4);

    engine.deviceManager.removeAudioCallback (&counter);
}

INSTANTIATE_TEST_SUITE_P (StopKinds, AudioEngineServerLoss, ::testing::Values (false, true),
                          [] (const auto& info) { return info.param ? "ServerKilled" : "ServerStopped"; });

TEST (AudioEngineLive, NothingReopensOnceShuttingDown)
{
    JackServer server (2);
    AudioEngine engine;
    ASSERT_TRUE (engine.start());
    engine.stop();
    // After stop, 1.5 s of message loop gives any pending reopen time to fire; the device must
    // still be closed afterwards.
    runMessageLoopFor (1500);
    EXPECT_FALSE (deviceOpen (engine));
    EXPECT_FALSE (engine.initialiseAudio());
}
