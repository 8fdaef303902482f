// A background load of a long track (four hours of AAC: its decode and
// analysis take many seconds) that is superseded ends its analysis at its
// next block instead of decoding the rest for nothing: by a newer load, which
// then goes in at once, by cancelLoad (the end of the program), after which
// the deck keeps its track and the loader is free again, and by the deck's
// destructor, which then returns at once instead of waiting for the load.
#include "engine/formats/AudioFileFixtures.h"
#include "engine/playback/DeckTestSetup.h"
#include "support/EngineTestAccess.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace
{
    using TestPoint = DeckPlayer::TestAccess::TestPoint;

    // Far above what ending a load takes (one decoded block), far below what
    // the whole load of the long track takes.
    constexpr int endsWithinMs = 5000;

    juce::File tempFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory); }

    // A minute of AAC, then the same packets 240 times over (no encoding).
    juce::File fourHourTrack()
    {
        const auto minute = tempFolder().getChildFile ("minute.m4a");
        const auto track = tempFolder().getChildFile ("four-hours.m4a");
        if (! track.existsAsFile())
        {
            EXPECT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*(220+3*t)*t):s=44100:d=60",
                                                         "-ac", "2", "-c:a", "aac", "-b:a", "32k", minute.getFullPathName() }));
            EXPECT_TRUE (AudioFileFixtures::runFfmpeg ({ "-stream_loop", "239", "-i", minute.getFullPathName(),
                                                         "-c", "copy", track.getFullPathName() }));
        }
        return track;
    }

    juce::File shortTrack (const juce::String& name)
    {
        auto f = tempFolder().getChildFile (name);
        if (! f.existsAsFile())
            testaudio::writeSineWav (f, 48000.0, 2, 48000 * 3, 440.0, 0.5f);
        return f;
    }

    enum class Supersede { newerLoad, cancelLoad, destroyDeck };

    struct Case
    {
        const char* name;
        Supersede by;
    };
    void PrintTo (const Case& c, std::ostream* os) { *os << c.name; }

    const Case cases[] = {
        { "ANewerLoadGoesInAtOnce", Supersede::newerLoad },
        { "CancelLoadFreesTheLoaderAtOnce", Supersede::cancelLoad },
        { "TheDestructorReturnsAtOnce", Supersede::destroyDeck },
    };

    double millisecondsSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }
}

class DeckPlayerCancelLoad : public ::testing::TestWithParam<Case> {};

TEST_P (DeckPlayerCancelLoad, ASupersededLoadOfALongTrackEndsAtItsNextBlock)
{
    const auto& c = GetParam();
    const auto longTrack = fourHourTrack();
    ASSERT_TRUE (longTrack.existsAsFile());

    auto rig = std::make_unique<DeckRig> (48000.0, 512);
    auto& deck = rig->deck;
    ASSERT_TRUE (deck.loadFile (shortTrack ("before.wav")));

    auto started = std::make_shared<juce::WaitableEvent> (true);
    testAccess (deck).setTestPoint ([started] (TestPoint point)
    {
        if (point == TestPoint::loadJobStarts)
            started->signal();
    });

    auto longDone = std::make_shared<std::atomic<int>> (0);
    deck.loadFileInBackground (longTrack, [longDone] (bool) { ++*longDone; });
    ASSERT_TRUE (started->wait (30000));
    started->reset();

    const auto from = juce::Time::getMillisecondCounterHiRes();
    if (c.by == Supersede::destroyDeck)
    {
        rig.reset();
        EXPECT_LT (millisecondsSince (from), endsWithinMs) << "the destructor waited for the load";
        runMessageLoopFor (50);
        EXPECT_EQ (longDone->load(), 0);
        return;
    }

    if (c.by == Supersede::cancelLoad)
    {
        deck.cancelLoad();
        EXPECT_FALSE (deck.loading.load());
        runMessageLoopFor (50);
        EXPECT_EQ (deck.getTitle(), "before") << "the deck keeps its track";
    }

    // The loader runs one job at a time: this load starts once the long one
    // has ended.
    bool newerOk = false;
    auto newerDone = std::make_shared<std::atomic<int>> (0);
    deck.loadFileInBackground (shortTrack ("after.wav"), [newerDone, &newerOk] (bool ok) { newerOk = ok; ++*newerDone; });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return newerDone->load() > 0; }, 120000));
    EXPECT_LT (millisecondsSince (from), endsWithinMs) << "the newer load waited for the long one";
    EXPECT_TRUE (newerOk);
    EXPECT_EQ (deck.getTitle(), "after");
    runMessageLoopFor (50);
    EXPECT_EQ (longDone->load(), 0) << "a superseded load reports nothing";
}

INSTANTIATE_TEST_SUITE_P (Cases, DeckPlayerCancelLoad, ::testing::ValuesIn (cases),
                          [] (const auto& info) { return std::string (info.param.name); });
