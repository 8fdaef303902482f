// A controller's SYNC pad, heard: a follower whose tempo is no whole BPM
// takes a 120 BPM leader's tempo (as the leader is heard, pitched or not)
// and lands on its beat, and stays there. Matched through whole BPMs the
// two drift milliseconds apart every second; matched in tempo alone they
// play side by side off each other's beats.
#include "midi/MidiManager.h"

#include "engine/AudioEngine.h"
#include "support/SplitDecks.h"

#include <gtest/gtest.h>
#include <thread>

struct SyncCase
{
    const char* name;
    double followerBpm;
    float leaderPitch;   // percent
    bool keyLock;
};

void PrintTo (const SyncCase& c, std::ostream* os) { *os << c.name; }

class MidiManagerSync : public ::testing::TestWithParam<SyncCase> {};

TEST_P (MidiManagerSync, TheFollowerPlaysOnTheLeadersBeatsFor12Seconds)
{
    const auto& c = GetParam();
    constexpr double alignAt = 7.77;
    MidiMappingStore::getMidiMappingFile().deleteFile();   // the default mapping: note 88 is SYNC

    SplitDecks rig;
    auto& e = rig.e;
    ASSERT_TRUE (e.deck1.loadFile (SplitDecks::longKickFile (120.0, alignAt)));
    ASSERT_TRUE (e.deck2.loadFile (SplitDecks::longKickFile (c.followerBpm, alignAt)));
    ASSERT_NEAR (e.deck2.baseBpm.load(), c.followerBpm, 1.0);

    rig.start (c.keyLock);
    e.deck1.setPitchPercent (c.leaderPitch);
    e.deck1.setPosition (alignAt - 0.5 + 0.137);
    e.deck2.setPosition (alignAt - 0.5 + 0.291);
    rig.play (0.5);

    {
        MidiManager manager (e);
        manager.setOutputSinkForTest ([] (const juce::MidiMessage&) {});
        // Deck 2's SYNC (channel 2), from a thread of its own as the MIDI input delivers it.
        std::thread midiThread ([&] { manager.handleIncomingMidiMessage (nullptr, juce::MidiMessage::noteOn (2, 88, (juce::uint8) 100)); });
        midiThread.join();
    }
    const double heardTempo = 120.0 * (1.0 + c.leaderPitch / 100.0);

    // A key-locked follower is heard at its new place once the stretcher has played out what it held.
    rig.play (0.5);
    rig.master.clear();
    rig.cue.clear();
    rig.play (12.0);

    const auto leader = SplitDecks::beatsHeard (rig.cue), follower = SplitDecks::beatsHeard (rig.master);
    ASSERT_GE (leader.size(), (size_t) (12.0 * heardTempo / 60.0) - 1);
    ASSERT_GE (follower.size(), (size_t) (12.0 * heardTempo / 60.0) - 1);
    double worst = 0.0;
    for (double t : follower)
    {
        const double off = SplitDecks::msToNearest (t, leader);
        worst = juce::jmax (worst, std::abs (off));
        EXPECT_LT (std::abs (off), 3.0) << "ms between the decks' beats at " << t / 48000.0 << " s after the SYNC";
    }
    testing::Test::RecordProperty ("worstMs", juce::String (worst, 3).toStdString());
    MidiMappingStore::getMidiMappingFile().deleteFile();
}

INSTANTIATE_TEST_SUITE_P (OffTheWholeBpm, MidiManagerSync, ::testing::Values (
    SyncCase { "At123_5KeyLock", 123.5, 0.0f, true },
    SyncCase { "At123_5Varispeed", 123.5, 0.0f, false },
    SyncCase { "At133_333KeyLock", 400.0 / 3.0, 0.0f, true },
    SyncCase { "At133_333Varispeed", 400.0 / 3.0, 0.0f, false },
    SyncCase { "At99_8KeyLock", 99.8, 0.0f, true },
    SyncCase { "At99_8Varispeed", 99.8, 0.0f, false },
    SyncCase { "At123_5ToAPitchedLeaderKeyLock", 123.5, 3.0f, true },
    SyncCase { "At99_8ToAPitchedLeaderVarispeed", 99.8, -4.0f, false }),
    [] (const auto& info) { return std::string (info.param.name); });
