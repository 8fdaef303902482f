#include "engine/analysis/AnalysisFixtures.h"
#include "library/BackgroundBpmScanner.h"
#include "library/LibraryFixtures.h"

#include <unistd.h>

namespace
{
    struct Result
    {
        juce::File file;
        double bpm;
        juce::String key;
    };

    struct AnalysisTest : ::testing::Test
    {
        LibraryTestFolder folder;
        EngineFormats formats;
        std::unique_ptr<LibraryCache> cache;
        std::unique_ptr<BackgroundBpmScanner> scanner;
        std::vector<Result> results;

        void SetUp() override
        {
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            cache->waitUntilLoaded (5000);
            scanner = std::make_unique<BackgroundBpmScanner> (formats.shared, *cache);
            scanner->onResult = [this] (const juce::File& f, double bpm, const juce::String& key) { results.push_back ({ f, bpm, key }); };
        }

        // The worker has ended its run and what it delivered has reached
        // onResult (the scanner's timer hands results over every 100 ms),
        // however long the machine takes: a "nothing more arrives" check
        // then judges a scanner at rest.
        bool atRest()
        {
            if (! runMessageLoopUntil ([this] { return ! scanner->isThreadRunning() && scanner->getPendingCount() == 0; }, 120000))
                return false;
            runMessageLoopFor (300);   // three periods of the hand-over timer
            return runMessageLoopUntilPostedMessagesHandled();
        }

        juce::File music (const juce::String& name, double bpm, double seconds = 20.0)
        {
            const auto f = folder.dir.getChildFile (name);
            EXPECT_TRUE (fixtures::writeAudioFile (f, fixtures::musicLike (22050.0, seconds, 1, bpm), 22050.0));
            return f;
        }

        void record (const juce::File& f)
        {
            LibraryCacheEntry e;
            e.title = f.getFileName();
            e.key = "--";
            e.modTime = f.getLastModificationTime().toMilliseconds();
            e.size = f.getSize();
            cache->put (f, e);
        }
    };

    // Whether a thread of this process runs at nice 19 (thread names longer
    // than 15 characters are not set on Linux, so the thread is found by its
    // nice value; nothing else in the test process lowers itself).
    bool findIdleThread (int& nice)
    {
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        {
            // Fields after the command's closing parenthesis: nice is field 19, policy 41.
            const auto stat = entry.getFile().getChildFile ("stat").loadFileAsString().fromLastOccurrenceOf (")", false, false);
            juce::StringArray fields;
            fields.addTokens (stat.trim(), " ", {});
            if (fields.size() >= 39 && fields[16].getIntValue() == 19)
            {
                nice = fields[16].getIntValue();
                return true;
            }
        }
        return false;
    }
}

TEST_F (AnalysisTest, AnalysesEachFileOnceInOrderIntoCacheAndResults)
{
    const auto a = music ("a.wav", 120.0);
    const auto b = music ("b.flac", 126.0);
    const auto c = music ("c.wav", 132.0);
    for (auto& f : { a, b, c })
        record (f);

    scanner->enqueue (a);
    scanner->enqueue (b);
    scanner->enqueue (a);   // already pending or being analysed: no second analysis
    scanner->enqueue (c);
    EXPECT_LE (scanner->getPendingCount(), 3);
    runMessageLoopUntil ([this] { return results.size() >= 1; }, 60000);
    scanner->enqueue (a);   // analysed already and unchanged

    ASSERT_TRUE (runMessageLoopUntil ([this] { return results.size() >= 3; }, 60000));
    ASSERT_TRUE (atRest());   // nothing more arrives
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[0].file, a);
    EXPECT_EQ (results[1].file, b);
    EXPECT_EQ (results[2].file, c);
    EXPECT_NEAR (results[0].bpm, 120.0, 1.0);
    EXPECT_NEAR (results[1].bpm, 126.0, 1.0);
    EXPECT_NEAR (results[2].bpm, 132.0, 1.0);
    for (auto& r : results)
        EXPECT_EQ (r.key, "8A / Am") << r.file.getFileName();

    LibraryCacheEntry e;
    ASSERT_TRUE (cache->lookup (b, e));
    EXPECT_NEAR (e.bpm, 126.0, 1.0);
    EXPECT_EQ (e.key, "8A / Am");
    EXPECT_EQ (scanner->getAnalysedCount(), 3);
}

TEST_F (AnalysisTest, RunsAtIdlePriorityAndEndsWhenIdle)
{
    const auto a = music ("long.wav", 124.0, 120.0);
    scanner->enqueue (a);

    int nice = 0;
    bool seen = false;
    for (int i = 0; i < 400 && ! seen; ++i)
    {
        seen = findIdleThread (nice);
        if (! seen)
            juce::Thread::sleep (5);
    }
    ASSERT_TRUE (seen);
    EXPECT_EQ (nice, 19);

    ASSERT_TRUE (runMessageLoopUntil ([this] { return results.size() == 1; }, 60000));
    // Idle for 500 ms: the thread ends, and a later file starts it again.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! scanner->isThreadRunning(); }, 20000));
    scanner->enqueue (music ("later.wav", 130.0));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return results.size() == 2; }, 60000));
    EXPECT_NEAR (results[1].bpm, 130.0, 1.0);
}

TEST_F (AnalysisTest, UnmeasurableAndUndecodableFilesAreNotRetried)
{
    const auto silent = folder.dir.getChildFile ("silent.wav");
    ASSERT_TRUE (fixtures::writeAudioFile (silent, fixtures::Channels { std::vector<float> (22050 * 5, 0.0f) }, 22050.0));
    const auto broken = folder.text ("broken.mp3", "no audio in here");
    const auto good = music ("good.wav", 128.0, 10.0);
    record (silent);

    scanner->enqueue (broken);
    scanner->enqueue (silent);
    scanner->enqueue (good);
    ASSERT_TRUE (runMessageLoopUntil ([this, good] { return ! results.empty() && results.back().file == good; }, 60000));

    // Silence has no tempo: stored as 0, never as the detector's default 124.
    for (auto& r : results)
    {
        EXPECT_NE (r.file, broken);
        if (r.file == silent)
        {
            EXPECT_EQ (r.bpm, 0.0);
        }
    }
    LibraryCacheEntry e;
    ASSERT_TRUE (cache->lookup (silent, e));
    EXPECT_EQ (e.bpm, 0.0);

    // Asked again (as a re-import would), neither is analysed again.
    const auto before = results.size();
    const auto analysed = scanner->getAnalysedCount();
    scanner->enqueue (broken);
    scanner->enqueue (silent);
    EXPECT_EQ (scanner->getPendingCount(), 0);
    runMessageLoopFor (300);
    EXPECT_EQ (results.size(), before);
    EXPECT_EQ (scanner->getAnalysedCount(), analysed);
}

TEST_F (AnalysisTest, StopWithAFullQueueReturnsWithinTheBoundAndDeliversNothingMore)
{
    const auto source = music ("source.wav", 124.0, 240.0);
    for (int i = 0; i < 40; ++i)
    {
        const auto link = folder.dir.getChildFile ("copy" + juce::String (i) + ".wav");
        ASSERT_EQ (::link (source.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
        scanner->enqueue (link);
    }
    ASSERT_TRUE (runMessageLoopUntil ([this] { return scanner->getAnalysedCount() >= 1; }, 60000));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    scanner.reset();   // destruction stops it
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_LT (took, 1000.0);

    const auto delivered = results.size();
    runMessageLoopFor (300);
    EXPECT_LE (results.size(), delivered + 1);   // at most the one already posted
    EXPECT_LT (results.size(), 40u);
}

TEST_F (AnalysisTest, AFileChangedOnDiskIsAnalysedAgainAndAnUnchangedOneIsNot)
{
    const auto a = music ("changing.wav", 120.0, 10.0);
    scanner->enqueue (a);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return results.size() == 1; }, 60000));
    EXPECT_NEAR (results[0].bpm, 120.0, 1.0);

    // Each step changes the file (or not) and asks for it again, as a
    // re-import does; a change of size or of modification time is a change.
    const auto modTime = [&a] { return a.getLastModificationTime(); };
    struct Step
    {
        const char* what;
        std::function<void()> change;
        bool analysedAgain;
        double bpm;
    };
    const Step steps[] = {
        { "unchanged", [] {}, false, 0.0 },
        { "same size, newer time", [&] {
              const auto before = modTime();
              const auto size = a.getSize();
              music ("changing.wav", 132.0, 10.0);
              ASSERT_EQ (a.getSize(), size);
              a.setLastModificationTime (before + juce::RelativeTime::seconds (10.0));
          }, true, 132.0 },
        { "other size, same time", [&] {
              const auto before = modTime();
              music ("changing.wav", 126.0, 12.0);
              a.setLastModificationTime (before);
              ASSERT_EQ (modTime(), before);
          }, true, 126.0 },
        { "only touched", [&] { a.setLastModificationTime (modTime() + juce::RelativeTime::seconds (5.0)); }, true, 126.0 },
        { "unchanged again", [] {}, false, 0.0 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        const auto before = results.size();
        step.change();
        scanner->enqueue (a);
        if (step.analysedAgain)
        {
            ASSERT_TRUE (runMessageLoopUntil ([&] { return results.size() > before; }, 60000));
            EXPECT_EQ (results.back().file, a);
            EXPECT_NEAR (results.back().bpm, step.bpm, 1.0);
        }
        ASSERT_TRUE (atRest());
        EXPECT_EQ (results.size(), before + (step.analysedAgain ? 1 : 0));
        EXPECT_EQ (scanner->getPendingCount(), 0);
    }
}

TEST_F (AnalysisTest, AChangedFileAskedForTwiceWhileWaitingIsAnalysedOnce)
{
    const auto a = music ("a.wav", 120.0, 10.0);
    scanner->enqueue (a);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return results.size() == 1; }, 60000));

    // The worker is busy with a long file while the changed one is asked for
    // twice: it waits in the queue once and is analysed once.
    const auto busy = music ("busy.wav", 124.0, 90.0);
    scanner->enqueue (busy);
    music ("a.wav", 132.0, 11.0);
    scanner->enqueue (a);
    scanner->enqueue (a);
    ASSERT_TRUE (runMessageLoopUntil ([this, a] { return results.size() >= 3 && results.back().file == a; }, 120000));
    ASSERT_TRUE (atRest());
    ASSERT_EQ (results.size(), 3u);
    EXPECT_EQ (results[1].file, busy);
    EXPECT_NEAR (results[2].bpm, 132.0, 1.0);
    EXPECT_EQ (scanner->getPendingCount(), 0);
}

TEST_F (AnalysisTest, AFileAskedForWhileItIsBeingAnalysedIsNotQueuedAgain)
{
    // Long enough that the asks below arrive while its analysis runs.
    const auto a = music ("long.wav", 124.0, 120.0);
    const auto b = music ("b.wav", 130.0, 10.0);
    scanner->enqueue (a);
    // Taken out of the queue and not finished: being analysed.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return scanner->getPendingCount() == 0 && scanner->isThreadRunning(); }, 30000));
    ASSERT_EQ (scanner->getAnalysedCount(), 0);

    scanner->enqueue (a);
    scanner->enqueueAll ({ a, b, a });

    ASSERT_TRUE (runMessageLoopUntil ([this] { return results.size() >= 2; }, 120000));
    ASSERT_TRUE (atRest());   // nothing more arrives
    ASSERT_EQ (results.size(), 2u);
    EXPECT_EQ (results[0].file, a);
    EXPECT_EQ (results[1].file, b);
    EXPECT_EQ (scanner->getAnalysedCount(), 2);
    EXPECT_EQ (scanner->getPendingCount(), 0);
}
