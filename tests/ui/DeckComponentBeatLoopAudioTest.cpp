// The deck's beat loop, heard: switched on anywhere in a kick track, with
// the tempo fader anywhere, every pass of a 4-beat loop is four of the
// track's own beats long, so the kicks go on at the track's beat, pitched,
// pass after pass. A loop measured from the pitched tempo (a length the
// pitch has already shortened, in seconds of the file) or from the whole
// BPM of a track at 123.5 wraps off the beat and falls further off with
// every pass.
#include "ui/DeckComponent.h"

#include "engine/AudioEngine.h"
#include "support/MessageLoop.h"
#include "support/SplitDecks.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

struct LoopCase
{
    const char* name;
    double bpm;
    double pitch;   // the tempo fader, percent
    bool keyLock;
};

void PrintTo (const LoopCase& c, std::ostream* os) { *os << c.name; }

class DeckComponentBeatLoop : public ::testing::TestWithParam<LoopCase> {};

TEST_P (DeckComponentBeatLoop, EightPassesOfAFourBeatLoopStayOnTheTracksBeat)
{
    const auto& c = GetParam();
    SplitDecks rig;
    auto& deck = rig.e.deck2;   // heard alone on the master pair
    DeckComponent view { 1, deck, rig.e, juce::Colour (148, 163, 184) };
    ASSERT_TRUE (deck.loadFile (SplitDecks::longKickFile (c.bpm, 7.77)));
    runMessageLoopFor (30);   // the fader's start-up notification

    rig.start (c.keyLock);
    testAccess (view).pitchSlider.setValue (c.pitch, juce::sendNotificationSync);
    ASSERT_FLOAT_EQ (deck.pitchPercent.load(), (float) c.pitch);
    deck.setPosition (10.0 + 0.137);   // off the beat
    rig.play (0.5);

    ASSERT_EQ (testAccess (view).loopBeats, 4);
    testAccess (view).loopButton.onClick();
    ASSERT_TRUE (deck.loopEnabled.load());

    // The track's own beat as heard: its tempo as made, at the fader's pitch.
    const double beat = 60.0 / c.bpm / (1.0 + c.pitch / 100.0) * 48000.0;
    rig.master.clear();
    rig.play (8 * 4 * beat / 48000.0 + 0.2);

    const auto kicks = SplitDecks::beatsHeard (rig.master);
    ASSERT_GE (kicks.size(), (size_t) 8 * 4);
    double worst = 0.0;
    for (double k : kicks)
    {
        double off = std::fmod (k - kicks.front(), beat);
        if (off > beat / 2)
            off -= beat;
        const double ms = off / 48.0;
        worst = juce::jmax (worst, std::abs (ms));
        EXPECT_LT (std::abs (ms), 2.0) << "ms off the track's beat at " << k / 48000.0 << " s into the loop";
    }
    testing::Test::RecordProperty ("worstMs", juce::String (worst, 3).toStdString());
}

INSTANTIATE_TEST_SUITE_P (Pitched, DeckComponentBeatLoop, ::testing::Values (
    LoopCase { "At123_5Plus6KeyLock", 123.5, 6.0, true },
    LoopCase { "At123_5Plus6Varispeed", 123.5, 6.0, false },
    LoopCase { "At99_8Minus3KeyLock", 99.8, -3.0, true },
    LoopCase { "At133_333AtZeroVarispeed", 400.0 / 3.0, 0.0, false }),
    [] (const auto& info) { return std::string (info.param.name); });
