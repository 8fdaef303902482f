// Jumps heard on time: a hot cue, the track start and the loop start play in
// the block right after the press, with no silence after the short fade,
// even while the disk streaming thread is held up and cannot read anything.
// Driven through the engine's audio callback, key lock on and off.
#include "engine/AudioEngine.h"
#include "support/EngineTestAccess.h"
#include "support/FakeDevice.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <array>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    constexpr double fileRate = 44100.0, deviceRate = 48000.0;
    constexpr int block = 512;
    constexpr int fadeSamples = DeckPlayer::tailLength;
    constexpr double trackSeconds = 60.0;

    // A quiet stereo tone (sine left, cosine right: one channel is always
    // well above silence) with a loud 2 kHz burst at every cue point. Each
    // burst lasts a length of its own, so that the cue heard can be told.
    constexpr float toneLevel = 0.25f, burstLevel = 0.7f;
    constexpr float onsetLevel = 0.45f;   // above the tone, reached at a burst's first sample
    constexpr float silentLevel = 0.05f;  // far below the tone's quietest point (0.18)

    struct Marker { double at, length; };
    constexpr Marker trackStartMarker { 0.0, 0.010 };
    constexpr std::array<Marker, 4> hotCueMarkers { { { 10.0, 0.015 }, { 30.0, 0.020 }, { 50.0, 0.025 }, { 2.0, 0.030 } } };
    constexpr Marker loopMarker { 40.0, 0.035 };

    float markedSample (int channel, int frame)
    {
        const double t = frame / fileRate;
        const double phase = 2.0 * juce::MathConstants<double>::pi * 220.0 * t;
        double v = toneLevel * (channel == 0 ? std::sin (phase) : std::cos (phase));
        auto addBurst = [&] (const Marker& m)
        {
            if (t >= m.at && t < m.at + m.length)
                v += burstLevel * std::cos (2.0 * juce::MathConstants<double>::pi * 2000.0 * (t - m.at));
        };
        addBurst (trackStartMarker);
        addBurst (loopMarker);
        for (const auto& m : hotCueMarkers)
            addBurst (m);
        return (float) v;
    }

    juce::File markerTrack()
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("cue_markers.wav");
        if (! file.existsAsFile())
            testaudio::writeWav (file, fileRate, 2, (int) (trackSeconds * fileRate), markedSample);
        return file;
    }

    float level (const juce::AudioBuffer<float>& out, int i)
    {
        return juce::jmax (std::abs (out.getSample (0, i)), std::abs (out.getSample (1, i)));
    }

    // First sample at or after from where a burst is heard; -1 when none.
    int onsetFrom (const juce::AudioBuffer<float>& out, int from, int to)
    {
        for (int i = from; i < juce::jmin (to, out.getNumSamples()); ++i)
            if (level (out, i) > onsetLevel)
                return i;
        return -1;
    }

    // Seconds the burst starting at onset lasts (it ends at the first 1 ms
    // without any sample above the onset level).
    double burstLength (const juce::AudioBuffer<float>& out, int onset)
    {
        int last = onset;
        for (int i = onset; i < out.getNumSamples() && i - last < 48; ++i)
            if (level (out, i) > onsetLevel)
                last = i;
        return (last - onset + 1) / deviceRate;
    }

    // Samples that begin a run of at least 8 samples far below the tone on
    // both channels (inside a burst both can cross zero together for a
    // sample or two: that is sound, not silence).
    int silentSamples (const juce::AudioBuffer<float>& out, int from, int to)
    {
        to = juce::jmin (to, out.getNumSamples());
        int silent = 0;
        for (int i = from; i < to; ++i)
        {
            bool quiet = true;
            for (int j = i; j < juce::jmin (i + 8, out.getNumSamples()) && quiet; ++j)
                quiet = level (out, j) < silentLevel;
            if (quiet)
                ++silent;
        }
        return silent;
    }

    // Occupies the streaming thread until released: nothing is read from
    // the disk meanwhile, as with a disk that stalls.
    struct StreamingStall : juce::TimeSliceClient
    {
        explicit StreamingStall (juce::TimeSliceThread& t) : thread (t) {}
        ~StreamingStall() override { release(); }

        bool begin()
        {
            thread.addTimeSliceClient (this);
            thread.moveToFrontOfQueue (this);
            return entered.wait (5000);
        }
        void release()
        {
            if (released.exchange (true))
                return;
            go.signal();
            thread.removeTimeSliceClient (this);
        }
        int useTimeSlice() override
        {
            entered.signal();
            if (! released)
                go.wait (60000);
            return 100000;
        }

        juce::TimeSliceThread& thread;
        juce::WaitableEvent entered, go;
        std::atomic<bool> released { false };
    };

    struct CueRig
    {
        explicit CueRig (bool keyLock)
        {
            engine.streamingThread.startThread();
            engine.audioDeviceAboutToStart (&device);
            engine.setCrossfader (-1.0f);   // deck 1 alone, unchanged
            auto& deck = engine.deck1;
            deck.keyLock = keyLock;
            loaded = deck.loadFile (markerTrack());
            for (int i = 0; i < 4; ++i)
                deck.setHotCue (i, hotCueMarkers[(size_t) i].at);
            deck.setLoop (loopMarker.at, 0.8, false);
        }

        ~CueRig()
        {
            stall.release();
            engine.stop();
        }

        // Every cue's audio in memory, within a generous time.
        bool waitUntilHeld()
        {
            for (int i = 0; i < 1000 && ! testAccess (engine.deck1).cuesHeld(); ++i)
                juce::Thread::sleep (10);
            return testAccess (engine.deck1).cuesHeld();
        }

        void renderBlock (juce::AudioBuffer<float>& out, int start)
        {
            float* outs[2] = { out.getWritePointer (0, start), out.getWritePointer (1, start) };
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, block, context);
        }

        juce::AudioBuffer<float> render (int blocks, bool waitForDisk)
        {
            juce::AudioBuffer<float> out (2, blocks * block);
            for (int b = 0; b < blocks; ++b)
            {
                if (waitForDisk)
                    engine.deck1.waitForReadAhead (4 * block, 5000);
                renderBlock (out, b * block);
            }
            return out;
        }

        AudioEngine engine;
        FakeDevice device { 2, block, deviceRate };
        juce::AudioIODeviceCallbackContext context {};
        StreamingStall stall { engine.streamingThread };
        bool loaded = false;
    };

    // What one jump sounded like: where the burst began in the block after
    // the press, how long it lasted, and the silent samples after the fade.
    struct Heard { int onset; double length; int silent; };

    Heard listen (const juce::AudioBuffer<float>& out)
    {
        const int onset = onsetFrom (out, 0, out.getNumSamples());
        return { onset, onset >= 0 ? burstLength (out, onset) : 0.0, silentSamples (out, fadeSamples, out.getNumSamples()) };
    }
}

//==============================================================================
struct JumpCase
{
    const char* name;
    bool keyLock;
    int hotCue;   // -1: the CUE button then play (the track start)
};

class AudioEngineCueJump : public ::testing::TestWithParam<JumpCase> {};

TEST_P (AudioEngineCueJump, IsHeardInTheNextBlockWhileTheDiskThreadIsStalled)
{
    const auto& c = GetParam();
    CueRig rig (c.keyLock);
    ASSERT_TRUE (rig.loaded);
    auto& deck = rig.engine.deck1;

    // Play somewhere far from every cue, then let nothing more be read.
    deck.setPosition (20.0);
    deck.play();
    (void) rig.render (40, true);
    ASSERT_TRUE (rig.waitUntilHeld()) << "the cues' audio was never held";
    ASSERT_TRUE (rig.stall.begin());

    for (int round = 0; round < 3; ++round)
    {
        if (c.hotCue >= 0)
        {
            deck.jumpToHotCue (c.hotCue);
        }
        else
        {
            deck.returnToCue();
            deck.play();
        }
        const auto& marker = c.hotCue >= 0 ? hotCueMarkers[(size_t) c.hotCue] : trackStartMarker;

        // A quarter of a second after the press, all of it from memory.
        const auto out = rig.render (24, false);
        const auto heard = listen (out);
        ASSERT_GE (heard.onset, 0) << "the cue was never heard (round " << round << ")";
        EXPECT_LT (heard.onset, fadeSamples + 48)
            << "the cue's first sample came " << heard.onset / 48.0 << " ms into the output (round " << round << ")";
        EXPECT_NEAR (heard.length, marker.length, 0.0025) << "a different cue was heard (round " << round << ")";
        EXPECT_EQ (heard.silent, 0) << "silent samples after the jump (round " << round << ")";
    }
}

INSTANTIATE_TEST_SUITE_P (Cues, AudioEngineCueJump, ::testing::Values (
    JumpCase { "FarHotCueKeyLock", true, 1 },
    JumpCase { "FarHotCueVarispeed", false, 1 },
    JumpCase { "LastHotCueKeyLock", true, 2 },
    JumpCase { "FirstHotCueVarispeed", false, 0 },
    JumpCase { "NearStartHotCueKeyLock", true, 3 },
    JumpCase { "TrackStartKeyLock", true, -1 },
    JumpCase { "TrackStartVarispeed", false, -1 }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (AudioEngineCueJump, ALoopFarBehindKeepsPlayingWhileTheDiskThreadIsStalled)
{
    for (bool keyLock : { true, false })
    {
        CueRig rig (keyLock);
        ASSERT_TRUE (rig.loaded);
        auto& deck = rig.engine.deck1;

        // A loop of 3 s, played nearly to its end: the read-ahead has moved on
        // and no longer keeps the loop's start when the loop wraps.
        deck.setPosition (loopMarker.at);
        deck.setLoop (loopMarker.at, 3.0, true);
        deck.play();
        ASSERT_TRUE (rig.waitUntilHeld());
        (void) rig.render ((int) (2.9 * deviceRate / block), true);
        ASSERT_TRUE (rig.stall.begin());

        // Across the wrap with the disk stalled: the loop's burst comes back
        // and nothing falls silent.
        const auto out = rig.render ((int) std::ceil (0.6 * deviceRate / block), false);
        EXPECT_EQ (silentSamples (out, 0, out.getNumSamples()), 0) << "key lock " << keyLock;
        EXPECT_GE (onsetFrom (out, 0, out.getNumSamples()), 0) << "key lock " << keyLock;
    }
}

TEST (AudioEngineCueJump, PressesAtAnyMomentOfTheCallbackAreHeardInTheNextBlock)
{
    // The audio callback runs on a thread of its own at the device's pace;
    // the presses come from this thread at random moments between and during
    // callbacks, with the streaming thread stalled throughout.
    for (bool keyLock : { true, false })
    {
        CueRig rig (keyLock);
        ASSERT_TRUE (rig.loaded);
        auto& deck = rig.engine.deck1;
        deck.setPosition (20.0);
        deck.play();
        (void) rig.render (20, true);
        ASSERT_TRUE (rig.waitUntilHeld());
        ASSERT_TRUE (rig.stall.begin());

        constexpr int presses = 12, blocksBetween = 24;
        const int totalBlocks = (presses + 1) * blocksBetween;
        juce::AudioBuffer<float> out (2, totalBlocks * block);
        out.clear();
        std::atomic<int> started { 0 };
        std::thread audio ([&]
        {
            const auto period = std::chrono::microseconds ((long long) (1.0e6 * block / deviceRate));
            auto next = std::chrono::steady_clock::now();
            for (int b = 0; b < totalBlocks; ++b)
            {
                started = b + 1;
                rig.renderBlock (out, b * block);
                next += period;
                std::this_thread::sleep_until (next);
            }
        });

        struct Press { int cue, firstBlockAfter; };
        std::vector<Press> done;
        juce::Random random (keyLock ? 7 : 8);
        for (int p = 0; p < presses; ++p)
        {
            while (started.load() < (p + 1) * blocksBetween)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
            std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (10667)));
            const int cue = p % 3;
            deck.jumpToHotCue (cue);
            done.push_back ({ cue, started.load() });   // the block started next, at the latest
        }
        audio.join();

        for (size_t p = 0; p < done.size(); ++p)
        {
            const int from = (done[p].firstBlockAfter - 2) * block;
            const int onset = onsetFrom (out, juce::jmax (0, from), done[p].firstBlockAfter * block + block);
            ASSERT_GE (onset, 0) << "press " << p << " (key lock " << keyLock << ") was not heard in time";
            EXPECT_LT (onset % block, fadeSamples + 48) << "press " << p << " (key lock " << keyLock << ")";
            EXPECT_NEAR (burstLength (out, onset), hotCueMarkers[(size_t) done[p].cue].length, 0.0025) << "press " << p;
            const int jumpBlockStart = onset - onset % block;
            const int until = p + 1 < done.size() ? (done[p + 1].firstBlockAfter - 2) * block : out.getNumSamples();
            EXPECT_EQ (silentSamples (out, jumpBlockStart + fadeSamples, until), 0) << "press " << p << " (key lock " << keyLock << ")";
        }
    }
}
