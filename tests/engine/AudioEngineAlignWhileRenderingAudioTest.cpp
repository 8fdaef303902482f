// Phase alignment while the audio thread renders, as on a running device:
// the crossfader (message or MIDI thread) reads both decks' places while
// the audio thread moves them on block by block. Two decks playing the same
// track from the same place are on the same beat: aligning one with the
// other must leave it where it is, however the reads fall among the blocks.
#include "engine/AudioEngine.h"
#include "support/SplitDecks.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

namespace
{
    // Renders blocks on a thread of its own, flat out (each block as soon as
    // both decks' read-ahead holds it), and stops between two blocks on request.
    class RenderThread
    {
    public:
        explicit RenderThread (SplitDecks& r) : rig (r), thread ([this] { run(); }) {}

        ~RenderThread()
        {
            quit = true;
            thread.join();
        }

        void hold()
        {
            holdRequested = true;
            while (! held)
                std::this_thread::yield();
        }

        void resume()
        {
            holdRequested = false;
            while (held)
                std::this_thread::yield();
        }

        // With gated on, each block waits after its read-ahead (which takes
        // the decks' locks) until openGate() lets it render.
        void openGate()
        {
            while (! atGate)
                std::this_thread::yield();
            atGate = false;
            gateOpen = true;
        }

        std::atomic<int> blocks { 0 };
        std::atomic<bool> gated { false }, atGate { false };

    private:
        void run()
        {
            std::vector<std::vector<float>> outs (4, std::vector<float> (512));
            float* ptrs[4] = { outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data() };
            juce::AudioIODeviceCallbackContext context {};
            while (! quit)
            {
                if (holdRequested)
                {
                    held = true;
                    while (holdRequested && ! quit)
                        std::this_thread::yield();
                    held = false;
                    continue;
                }
                rig.e.deck1.waitForReadAhead (4096, 5000);
                rig.e.deck2.waitForReadAhead (4096, 5000);
                if (gated)
                {
                    atGate = true;
                    while (! gateOpen && ! quit)
                        std::this_thread::yield();
                    gateOpen = false;
                }
                rig.e.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs, 4, 512, context);
                ++blocks;
            }
        }

        SplitDecks& rig;
        std::atomic<bool> quit { false }, holdRequested { false }, held { false }, gateOpen { false };
        std::thread thread;
    };
}

// Both decks hold the same track; with key lock or without.
class AudioEngineAlignWhileRendering : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        const auto track = SplitDecks::longKickFile (120.0, 7.77);
        ASSERT_TRUE (e.deck1.loadFile (track));
        ASSERT_TRUE (e.deck2.loadFile (track));
        rig.start (GetParam());
    }

    // Both decks from the same place, a few blocks rendered, the audio
    // thread left running.
    void playBothFrom (RenderThread& audio, double at)
    {
        e.deck1.setPosition (at);
        e.deck2.setPosition (at);
        const int startBlocks = audio.blocks.load();
        audio.resume();
        while (audio.blocks.load() < startBlocks + 4)
            std::this_thread::yield();
    }

    double followerOffMs()
    {
        return (e.deck2.getCurrentPosition() - e.deck1.getCurrentPosition()) * 1000.0;
    }

    SplitDecks rig;
    AudioEngine& e = rig.e;
};

TEST_P (AudioEngineAlignWhileRendering, ADeckOnTheSameBeatStaysWhereItIs)
{
    juce::Random random (7);
    int moved = 0, counted = 0, starvedRounds = 0;
    double worstMs = 0.0;
    constexpr int rounds = 200;
    {
        RenderThread audio (rig);
        audio.hold();
        for (int round = 0; round < 2 * rounds && counted < rounds; ++round)
        {
            // Deck 1 leads and deck 2 follows (the crossfader leaving the
            // left zone), at a moment that falls anywhere among the blocks.
            const int starvedBefore = e.deck1.starvedBlocks.load() + e.deck2.starvedBlocks.load();
            playBothFrom (audio, 5.0 + 0.01 * (round % 100));
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (3000)));
            e.phaseAlign (e.deck1, e.deck2);
            audio.hold();

            // A deck whose read-ahead was not ready for a block stayed where
            // it was for that block: a round of a busy machine's streaming
            // thread, not of the alignment, left out.
            if (e.deck1.starvedBlocks.load() + e.deck2.starvedBlocks.load() != starvedBefore)
            {
                ++starvedRounds;
                continue;
            }
            ++counted;
            const double offMs = followerOffMs();
            worstMs = juce::jmax (worstMs, std::abs (offMs));
            if (std::abs (offMs) > 1.0)
                ++moved;
        }
    }
    EXPECT_GE (counted, rounds * 3 / 4) << starvedRounds << " rounds had a deck waiting for its read-ahead";
    EXPECT_EQ (moved, 0) << "of " << counted << " alignments moved the follower off the leader's beat; the worst by "
                         << worstMs << " ms";
    testing::Test::RecordProperty ("moved", moved);
    testing::Test::RecordProperty ("starvedRounds", starvedRounds);
}

// The audio thread stopped between its two decks (deck 1 rendered, deck 2
// waiting for its lock) for longer than the alignment waits for a gap
// between blocks: the alignment still reads both decks as they stood after
// the same block and leaves the follower on the beat.
TEST_P (AudioEngineAlignWhileRendering, AnAudioThreadHeldBetweenTheDecksLeavesTheFollowerOnTheBeat)
{
    RenderThread audio (rig);
    audio.hold();
    for (int round = 0; round < 3; ++round)
    {
        playBothFrom (audio, 5.0 + 0.37 * round);
        audio.gated = true;
        {
            // Deck 2's lock held here: the audio thread renders deck 1 of its
            // next block and then waits for deck 2.
            while (! audio.atGate.load())
                std::this_thread::yield();
            const double before = e.deck1.getCurrentPosition();
            const juce::ScopedLock held (e.deck2.sourceLock);
            audio.openGate();
            const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
            while (e.deck1.getCurrentPosition() == before && std::chrono::steady_clock::now() < giveUp)
                std::this_thread::yield();
            ASSERT_NE (e.deck1.getCurrentPosition(), before) << "the audio thread never rendered deck 1";
            e.phaseAlign (e.deck1, e.deck2);
            audio.gated = false;
        }
        audio.hold();
        EXPECT_NEAR (followerOffMs(), 0.0, 1.0) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P (KeyLock, AudioEngineAlignWhileRendering, ::testing::Values (true, false),
                          [] (const auto& info) { return std::string (info.param ? "KeyLock" : "Varispeed"); });
