// Phase alignment by each deck's beat grid: two tracks of different tempo,
// each with whatever comes before or around its beats (a lead-in, a soft pad
// intro, a steady tone under the kick, a pick-up note), land on the same
// beat after the crossfader leaves the left zone, key lock on and off; and
// tracks whose tempo is no whole BPM stay on the same beat for as long as
// the blend runs, near their start and minutes in.
#include "engine/AudioEngine.h"
#include "engine/analysis/AnalysisFixtures.h"
#include "support/SignalMeasure.h"
#include "support/SplitDecks.h"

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
    // 120 and 128 BPM.
    const auto& c = GetParam();
    SplitDecks rig;
    auto& e = rig.e;
    ASSERT_TRUE (e.deck1.loadFile (trackFile (120.0, c.track1)));
    ASSERT_TRUE (e.deck2.loadFile (trackFile (128.0, c.track2)));
    ASSERT_NEAR (e.deck1.baseBpm.load(), 120.0, 0.01);
    ASSERT_NEAR (e.deck2.baseBpm.load(), 128.0, 0.01);

    rig.start (c.keyLock);
    // Somewhere among the beats, off them by different shares of a beat.
    e.deck1.setPosition (firstBeatHeard (120.0, c.track1) + 10.05);
    e.deck2.setPosition (firstBeatHeard (128.0, c.track2) + 5.37);
    rig.alignFromTheLeftZone();
    rig.play (4.0);
    ASSERT_NEAR (e.deck1.currentBpm.load(), 122.0, 0.01);
    ASSERT_NEAR (e.deck2.currentBpm.load(), 122.0, 0.01);

    const auto one = SplitDecks::beatsHeard (rig.cue), two = SplitDecks::beatsHeard (rig.master);
    ASSERT_GE (one.size(), 6u);
    ASSERT_GE (two.size(), 6u);
    for (double t : one)
        EXPECT_LT (std::abs (SplitDecks::msToNearest (t, two)), c.track1.kick || c.track2.kick ? 2.0 : 1.0)
            << "ms between the decks' beats at " << t / 48000.0 << " s";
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

//==============================================================================
struct TempoCase
{
    const char* name;
    double followerBpm;
    double alignAt;   // seconds into both tracks
    bool keyLock;
};

void PrintTo (const TempoCase& c, std::ostream* os) { *os << c.name; }

class AudioEngineGridTempo : public ::testing::TestWithParam<TempoCase> {};

TEST_P (AudioEngineGridTempo, AFollowerOffTheWholeBpmStaysOnTheLeadersBeats)
{
    // A 120 BPM leader on deck 1 and a follower whose tempo is no whole BPM
    // on deck 2, placed a little before `alignAt` off each other's beats:
    // the crossfader leaves the left zone with the tempo blend on, and every
    // follower beat of the next 12 s lands on a leader beat. A grid stepped
    // by the whole BPM lies off the beats at the start of such a track and
    // slips further off every minute; tempi matched through whole BPMs
    // drift apart by milliseconds every second.
    const auto& c = GetParam();
    SplitDecks rig;
    auto& e = rig.e;
    ASSERT_TRUE (e.deck1.loadFile (SplitDecks::longKickFile (120.0, c.alignAt)));
    ASSERT_TRUE (e.deck2.loadFile (SplitDecks::longKickFile (c.followerBpm, c.alignAt)));
    ASSERT_NEAR (e.deck2.baseBpm.load(), c.followerBpm, 1.0);

    rig.start (c.keyLock);
    e.deck1.setPosition (c.alignAt - 0.5 + 0.137);
    e.deck2.setPosition (c.alignAt - 0.5 + 0.291);
    rig.alignFromTheLeftZone();
    rig.play (12.0);

    const auto leader = SplitDecks::beatsHeard (rig.cue), follower = SplitDecks::beatsHeard (rig.master);
    const double blended = 0.75 * 120.0 + 0.25 * c.followerBpm;
    ASSERT_GE (follower.size(), (size_t) (12.0 * blended / 60.0) - 1);
    ASSERT_GE (leader.size(), (size_t) (12.0 * blended / 60.0) - 1);
    double worst = 0.0;
    for (double t : follower)
    {
        const double off = SplitDecks::msToNearest (t, leader);
        worst = juce::jmax (worst, std::abs (off));
        EXPECT_LT (std::abs (off), 3.0) << "ms between the decks' beats at " << t / 48000.0 << " s after the settling";
    }
    testing::Test::RecordProperty ("worstMs", juce::String (worst, 3).toStdString());
}

INSTANTIATE_TEST_SUITE_P (OffTheWholeBpm, AudioEngineGridTempo, ::testing::Values (
    TempoCase { "At123_5Near8sKeyLock", 123.5, 7.77, true },
    TempoCase { "At123_5Near8sVarispeed", 123.5, 7.77, false },
    TempoCase { "At123_5At150sKeyLock", 123.5, 150.0, true },
    TempoCase { "At123_5At150sVarispeed", 123.5, 150.0, false },
    TempoCase { "At133_333Near8sKeyLock", 400.0 / 3.0, 7.77, true },
    TempoCase { "At133_333Near8sVarispeed", 400.0 / 3.0, 7.77, false },
    TempoCase { "At133_333At150sKeyLock", 400.0 / 3.0, 150.0, true },
    TempoCase { "At133_333At150sVarispeed", 400.0 / 3.0, 150.0, false },
    TempoCase { "At99_8Near8sKeyLock", 99.8, 7.77, true },
    TempoCase { "At99_8Near8sVarispeed", 99.8, 7.77, false },
    TempoCase { "At99_8At150sKeyLock", 99.8, 150.0, true },
    TempoCase { "At99_8At150sVarispeed", 99.8, 150.0, false }),
    [] (const auto& info) { return std::string (info.param.name); });
