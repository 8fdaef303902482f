// Loading onto a deck: a playing track is faded out, not cut; a load in the
// background leaves the message thread free, the latest one wins and a
// failed one changes nothing.
#include "engine/playback/DeckTestSetup.h"
#include "support/MessageLoop.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
    juce::File sine (const juce::String& name, double seconds, double frequency)
    {
        auto f = DeckRig::tempFile (name);
        if (! f.existsAsFile())
            testaudio::writeSineWav (f, 48000.0, 2, (int) (48000.0 * seconds), frequency, 0.5f);
        return f;
    }

    // Renders the deck block after block on a thread of its own, as the
    // device would, until stopped.
    struct AudioThread
    {
        explicit AudioThread (DeckRig& r) : rig (r), worker ([this] { run(); }) {}
        ~AudioThread() { stop(); }

        void stop()
        {
            running = false;
            if (worker.joinable())
                worker.join();
        }

        void run()
        {
            juce::AudioBuffer<float> block (2, rig.blockSize);
            auto last = std::chrono::steady_clock::now();
            while (running)
            {
                block.clear();
                rig.renderBlock (block, 0, rig.blockSize);
                out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + rig.blockSize);
                const auto now = std::chrono::steady_clock::now();
                longestGapMs = std::max (longestGapMs.load(), std::chrono::duration<double, std::milli> (now - last).count());
                last = now;
                ++blocks;
                std::this_thread::sleep_for (std::chrono::milliseconds (2));
            }
        }

        // Waits (up to 20 s) until `count` more blocks are rendered.
        bool waitForBlocks (int count)
        {
            const int target = blocks.load() + count;
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (blocks.load() < target && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            return blocks.load() >= target;
        }

        DeckRig& rig;
        std::atomic<bool> running { true };
        std::atomic<int> blocks { 0 };
        std::atomic<double> longestGapMs { 0.0 };
        std::vector<float> out;
        std::thread worker;
    };
}

TEST (DeckPlayerLoad, ALoadOntoAPlayingDeckFadesTheOldTrackOut)
{
    for (bool keyLock : { false, true })
    {
        // A deck the audio thread has not rendered for 100 ms is not playing
        // on a device any more and is not faded: a round in which a busy
        // machine held this test's audio thread up that long (it has no
        // real-time priority) is run again.
        constexpr double steadyGapMs = 60.0;
        std::unique_ptr<DeckRig> rigHeld;
        std::unique_ptr<AudioThread> audioHeld;
        bool steady = false;
        for (int attempt = 0; attempt < 10 && ! steady; ++attempt)
        {
            audioHeld.reset();
            rigHeld = std::make_unique<DeckRig> (48000.0, 512);
            ASSERT_TRUE (rigHeld->loadAndPlay (sine ("old.wav", 10.0, 300.0), keyLock, 1.0, 0.1));
            audioHeld = std::make_unique<AudioThread> (*rigHeld);
            ASSERT_TRUE (audioHeld->waitForBlocks (20));
            audioHeld->longestGapMs = 0.0;
            ASSERT_TRUE (rigHeld->deck.loadFile (sine ("new.wav", 10.0, 1000.0)));
            ASSERT_TRUE (audioHeld->waitForBlocks (20));
            audioHeld->stop();
            steady = audioHeld->longestGapMs.load() < steadyGapMs;
        }
        ASSERT_TRUE (steady) << "in ten tries the audio thread never ran steadily while a load faded the track";
        auto& rig = *rigHeld;
        auto& audio = *audioHeld;

        EXPECT_FALSE (rig.deck.playing.load()) << "the new track waits, stopped";
        EXPECT_EQ (rig.deck.getTitle(), "new");
        ASSERT_GT (audio.out.size(), 20000u);
        EXPECT_GT (measure::rms (audio.out.data(), 4800), 0.3) << "the old track played";
        // A 300 Hz sine at 0.5 moves by at most 0.02 a frame: anything like a
        // cut (a step of up to 0.5) shows.
        EXPECT_LT (measure::maxStep (audio.out.data(), audio.out.size()), 0.03) << "key lock " << keyLock;
        EXPECT_LT (measure::peak (audio.out.data() + audio.out.size() - 4800, 4800), 1e-6) << "then silence";
    }
}

TEST (DeckPlayerLoad, ABackgroundLoadLeavesTheMessageThreadFreeAndTheLatestWins)
{
    DeckRig rig (48000.0, 512);
    ASSERT_TRUE (rig.loadAndPlay (sine ("playing.wav", 10.0, 300.0), false, 0.0, 0.1));
    const auto first = sine ("first.wav", 120.0, 440.0), second = sine ("second.wav", 60.0, 550.0);

    std::vector<juce::String> done;
    const auto before = juce::Time::getMillisecondCounterHiRes();
    rig.deck.loadFileInBackground (first, [&] (bool ok) { done.push_back ("first " + juce::String ((int) ok)); });
    rig.deck.loadFileInBackground (second, [&] (bool ok) { done.push_back ("second " + juce::String ((int) ok)); });
    // Still loading, the old track kept: the message thread decoded nothing
    // (three minutes of audio); the time only catches a call that waits.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - before, 1000.0) << "the message thread does not decode";
    EXPECT_TRUE (rig.deck.loading.load());
    EXPECT_EQ (rig.deck.getTitle(), "playing") << "the deck keeps its track meanwhile";
    EXPECT_TRUE (rig.deck.playing.load());

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! rig.deck.loading.load(); }, 20000));
    runMessageLoopUntil ([&] { return ! done.empty(); }, 20000);
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (done, std::vector<juce::String> { "second 1" }) << "the second load superseded the first";
    EXPECT_EQ (rig.deck.getTitle(), "second");
    EXPECT_EQ (rig.deck.loadedFile, second);
    EXPECT_NEAR (rig.deck.durationSeconds.load(), 60.0, 1e-9);

    // A file that cannot be read: reported as failed, nothing changes.
    rig.deck.play();
    auto garbage = DeckRig::tempFile ("garbage-bg.wav");
    garbage.replaceWithText ("not audio");
    bool failed = false;
    rig.deck.loadFileInBackground (garbage, [&] (bool ok) { failed = ! ok; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return failed; }, 10000));
    EXPECT_FALSE (rig.deck.loading.load());
    EXPECT_EQ (rig.deck.getTitle(), "second");
    EXPECT_TRUE (rig.deck.playing.load());
}
