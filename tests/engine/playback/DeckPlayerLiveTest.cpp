/*
 * Plays a generated 20-second sine on deck 1 of a running engine, once without and once with key
 * lock. It checks that the position moves off zero, keeps pace with wall-clock time and reaches
 * the master meter.
 */
#include "engine/AudioEngine.h"
#include "support/JackServer.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

TEST (DeckPlayerLive, ALoadedDeckPlaysOnTheDeviceAndItsPositionAdvances)
{
    JackServer server (2);
    ASSERT_TRUE (server.isRunning());

    auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("live-deck.wav");
    ASSERT_TRUE (testaudio::writeSineWav (file, 44100.0, 2, 44100 * 20, 440.0, 0.5f));

    AudioEngine engine;
    ASSERT_TRUE (engine.start());
    ASSERT_EQ (engine.sampleRate.load(), 48000.0);

    for (bool keyLock : { false, true })
    {
        auto& deck = engine.deck1;
        deck.keyLock = keyLock;
        ASSERT_TRUE (deck.loadFile (file));
        EXPECT_EQ (deck.getCurrentPosition(), 0.0);
        deck.play();

        EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.getCurrentPosition() > 0.5; }, 5000))
            << "key lock " << keyLock;
        const double first = deck.getCurrentPosition();
        const auto start = juce::Time::getMillisecondCounterHiRes();
        runMessageLoopFor (1000);
        const double elapsed = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        // The wall time measured around the one-second loop sets the expected advance, with 0.25 s
        // of slack.
        EXPECT_NEAR (deck.getCurrentPosition() - first, elapsed, 0.25) << "the file plays at its own speed";
        EXPECT_GT (engine.mixer.masterPeakL.load(), 0.05f) << "and is heard on the master";
        EXPECT_TRUE (deck.playing.load());
        // Paused so that the next round reloads the file and can check that it starts at 0.0.
        deck.pause();
    }

    engine.stop();
}
