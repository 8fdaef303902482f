// Phase alignment by each deck's beat grid: two tracks of different tempo,
// each with whatever comes before or around its beats (a lead-in, a soft pad
// intro, a steady tone under the kick, a pick-up note), land on the same
// beat after the crossfader leaves the left zone, key lock on and off.
#include "engine/AudioEngine.h"
#include "engine/analysis/AnalysisFixtures.h"
#include "support/FakeDevice.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

namespace
{
    // A bare click every beat from the lead-in on, or a kick track
    // (fixtures::beatTrack) with what the case puts around its beats.
    struct Track
    {
        bool kick = false;
        double downbeat = 0.0;
        int introBars = 0;
        float bedLevel = 0.0f;
        bool pickUp = false;
    };

    fixtures::BeatTrack kickTrack (double bpm, const Track& t)
    {
        fixtures::BeatTrack track;
        track.bpm = bpm;
        track.downbeat = t.downbeat;
        track.introBars = t.introBars;
        track.bedLevel = t.bedLevel;
        track.pickUp = t.pickUp;
        return track;
    }

    // Seconds of the file where the beats are heard from.
    double firstBeatHeard (double bpm, const Track& t)
    {
        return t.kick ? kickTrack (bpm, t).firstKick() : t.downbeat;
    }

    juce::File trackFile (double bpm, const Track& t)
    {
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                              .getChildFile ("grid_" + juce::String (bpm, 1) + (t.kick ? "_kick_" : "_click_")
                                             + juce::String (t.downbeat, 4) + "_" + juce::String (t.introBars)
                                             + "_" + juce::String (t.bedLevel, 2) + (t.pickUp ? "_pickup" : "") + ".wav");
        if (! file.existsAsFile())
        {
            const auto samples = t.kick ? fixtures::beatTrack (44100.0, kickTrack (bpm, t))
                                        : fixtures::clickTrain (44100.0, 40.0, 60.0 / bpm, 0.8f, t.downbeat);
            fixtures::writeAudioFile (file, { samples, samples }, 44100.0);
        }
        return file;
    }

    // Where each beat starts (samples of output) in one output channel. The
    // sample-to-sample step of the signal is judged: a click's or a kick's
    // tick makes steps many times larger than a kick's body, a pad or a tone
    // under the beat (which change slowly from one sample to the next).
    std::vector<double> beatsHeard (const std::vector<float>& v)
    {
        std::vector<float> steps (v.size(), 0.0f);
        for (size_t i = 1; i < v.size(); ++i)
            steps[i] = v[i] - v[i - 1];
        const double threshold = 0.3 * measure::peak (steps);
        std::vector<double> at;
        for (size_t i = 0; i < steps.size(); ++i)
            if (std::abs (steps[i]) > threshold && (at.empty() || (double) i - at.back() > 0.2 * 48000.0))
                at.push_back ((double) i);
        return at;
    }
}

struct GridCase
{
    const char* name;
    Track track1, track2;   // at 120 and at 128 BPM
    bool keyLock;
};

void PrintTo (const GridCase& c, std::ostream* os) { *os << c.name; }

class AudioEngineBeatGrid : public ::testing::TestWithParam<GridCase> {};

TEST_P (AudioEngineBeatGrid, WhatComesAroundTheBeatsDoesNotMoveThem)
{
    // 120 and 128 BPM, deck 1 alone on the cue pair and deck 2 alone on the
    // master pair.
    const auto& c = GetParam();
    AudioEngine e;
    e.streamingThread.startThread();
    ASSERT_TRUE (e.deck1.loadFile (trackFile (120.0, c.track1)));
    ASSERT_TRUE (e.deck2.loadFile (trackFile (128.0, c.track2)));
    ASSERT_NEAR (e.deck1.baseBpm.load(), 120.0, 0.01);
    ASSERT_NEAR (e.deck2.baseBpm.load(), 128.0, 0.01);

    FakeDevice device (4, 512, 48000.0);
    e.audioDeviceAboutToStart (&device);
    e.mixer.channel1.cue = true;
    e.mixer.channel1.volume = 0.0f;
    e.masterOutputPair = 0;
    e.cueOutputPair = 1;
    for (auto* d : { &e.deck1, &e.deck2 })
    {
        d->keyLock = c.keyLock;
        d->play();
    }
    // Somewhere among the beats, off them by different shares of a beat.
    e.deck1.setPosition (firstBeatHeard (120.0, c.track1) + 10.05);
    e.deck2.setPosition (firstBeatHeard (128.0, c.track2) + 5.37);
    e.setTempoBlendEnabled (true);
    e.setCrossfader (-1.0f);

    std::vector<float> cue, master;
    auto play = [&] (double seconds)
    {
        const int total = (int) (seconds * 48000.0);
        std::vector<std::vector<float>> outs (4, std::vector<float> (512));
        float* ptrs[4] = { outs[0].data(), outs[1].data(), outs[2].data(), outs[3].data() };
        juce::AudioIODeviceCallbackContext context {};
        for (int done = 0; done < total; done += 512)
        {
            e.deck1.waitForReadAhead (4096, 5000);
            e.deck2.waitForReadAhead (4096, 5000);
            e.audioDeviceIOCallbackWithContext (nullptr, 0, ptrs, 4, 512, context);
            master.insert (master.end(), outs[0].begin(), outs[0].end());
            cue.insert (cue.end(), outs[2].begin(), outs[2].end());
        }
    };
    play (0.5);
    e.setCrossfader (-0.5f);
    // A key-locked follower is heard at its new place once its stretcher's
    // delay has passed.
    play (0.5);
    master.clear();
    cue.clear();
    play (4.0);
    ASSERT_NEAR (e.deck1.currentBpm.load(), 122.0, 0.01);
    ASSERT_NEAR (e.deck2.currentBpm.load(), 122.0, 0.01);

    const auto one = beatsHeard (cue), two = beatsHeard (master);
    ASSERT_GE (one.size(), 6u);
    ASSERT_GE (two.size(), 6u);
    for (double t : one)
    {
        double nearest = 1e9;
        for (double u : two)
            nearest = std::abs (u - t) < std::abs (nearest) ? u - t : nearest;
        EXPECT_LT (std::abs (nearest) / 48.0, c.track1.kick || c.track2.kick ? 2.0 : 1.0)
            << "ms between the decks' beats at " << t / 48000.0 << " s";
    }
    e.audioDeviceStopped();
    e.stop();
}

namespace
{
    constexpr double halfABeatAt128 = 0.5 * 60.0 / 128.0;
    constexpr Track click {}, kick { true, 0.05 };

    Track clickFrom (double leadIn)     { return { false, leadIn }; }
    Track kickFrom (double leadIn)      { return { true, leadIn }; }
    Track padIntro (int bars)           { return { true, 0.05, bars }; }
    Track bedUnder (float level, double leadIn) { return { true, leadIn, 0, level }; }
    Track pickUpNote()                  { return { true, 1.0, 0, 0.0f, true }; }
}

INSTANTIATE_TEST_SUITE_P (AroundTheBeats, AudioEngineBeatGrid, ::testing::Values (
    GridCase { "NoLeadInKeyLock", click, click, true },
    GridCase { "NoLeadInVarispeed", click, click, false },
    GridCase { "SecondTrackLeadInKeyLock", click, clickFrom (0.123), true },
    GridCase { "SecondTrackLeadInVarispeed", click, clickFrom (0.123), false },
    GridCase { "FirstTrackLeadInKeyLock", clickFrom (0.123), click, true },
    GridCase { "HalfABeatLeadInKeyLock", click, clickFrom (halfABeatAt128), true },
    GridCase { "HalfABeatLeadInVarispeed", click, clickFrom (halfABeatAt128), false },
    GridCase { "BothLeadInsVarispeed", clickFrom (0.25), clickFrom (0.123), false },
    GridCase { "KickLeadInKeyLock", kick, kickFrom (0.123), true },
    GridCase { "KickLeadInVarispeed", kick, kickFrom (0.123), false },
    GridCase { "KickHalfABeatLeadInKeyLock", kick, kickFrom (halfABeatAt128), true },
    GridCase { "KickHalfABeatLeadInVarispeed", kick, kickFrom (halfABeatAt128), false },
    GridCase { "PadIntroKeyLock", kick, padIntro (8), true },
    GridCase { "PadIntroVarispeed", kick, padIntro (8), false },
    GridCase { "PadIntroOnTheLeaderKeyLock", padIntro (8), kickFrom (0.123), true },
    GridCase { "PadIntroOnTheLeaderVarispeed", padIntro (8), kickFrom (0.123), false },
    GridCase { "TenthBedKeyLock", kick, bedUnder (0.1f, 0.123), true },
    GridCase { "TenthBedVarispeed", kick, bedUnder (0.1f, 0.123), false },
    GridCase { "FifthBedKeyLock", kick, bedUnder (0.2f, 0.123), true },
    GridCase { "FifthBedVarispeed", kick, bedUnder (0.2f, 0.123), false },
    GridCase { "FifthBedHalfABeatKeyLock", bedUnder (0.2f, 0.0), bedUnder (0.2f, halfABeatAt128), true },
    GridCase { "FifthBedHalfABeatVarispeed", bedUnder (0.2f, 0.0), bedUnder (0.2f, halfABeatAt128), false },
    GridCase { "PickUpNoteKeyLock", kick, pickUpNote(), true },
    GridCase { "PickUpNoteVarispeed", kick, pickUpNote(), false }),
    [] (const auto& info) { return std::string (info.param.name); });
