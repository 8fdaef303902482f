#include "library/BackgroundBpmScanner.h"
#include "library/LibraryFixtures.h"

namespace
{
    // An analysis held inside one block read (the decoder does not return
    // until the test releases it), with formats the test holds jointly with
    // the scanner.
    struct HeldAnalysisTest : ::testing::Test
    {
        LibraryTestFolder folder;
        std::shared_ptr<StallingFormat::Gate> gate = std::make_shared<StallingFormat::Gate>();
        std::shared_ptr<juce::AudioFormatManager> formats = std::make_shared<juce::AudioFormatManager>();
        std::unique_ptr<LibraryCache> cache;
        std::unique_ptr<BackgroundBpmScanner> scanner;
        // Holders of the formats while no thread runs: the test and the scanner.
        long idleHolders = 0;
        std::vector<juce::File> results;

        void SetUp() override
        {
            formats->registerFormat (new StallingFormat (StallingFormat::Where::read, gate), true);
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            cache->waitUntilLoaded (5000);
            scanner = std::make_unique<BackgroundBpmScanner> (formats, *cache);
            idleHolders = formats.use_count();
            scanner->onResult = [this] (const juce::File& f, double, const juce::String&) { results.push_back (f); };
            scanner->enqueue (folder.text ("held.mp3", "stall"));
            ASSERT_TRUE (gate->entered.wait (30000));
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

        void TearDown() override
        {
            gate->release.signal();
            // Whatever the test did, no thread may still use the fixture.
            EXPECT_TRUE (runMessageLoopUntil ([this] { return gate->left.load() && formats.use_count() == (scanner != nullptr ? idleHolders : 1); }, 20000));
        }
    };
}

TEST_F (HeldAnalysisTest, DestroyingTheScannerLetsGoOfTheHeldAnalysisWithinTheBound)
{
    scanner->enqueue (folder.text ("next.mp3", "next"));
    EXPECT_LT (millisecondsTaken ([this] { scanner.reset(); }), BackgroundBpmScanner::stopWaitMs + 1000.0);

    // The cache the analysis borrowed goes too; then the read returns, and
    // the analysis ends on its own without touching either (the sanitizer
    // build catches a touch) or delivering a result.
    cache.reset();
    gate->release.signal();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return gate->left.load() && formats.use_count() == 1; }, 20000));
    runMessageLoopFor (200);
    EXPECT_TRUE (results.empty());
}

TEST_F (HeldAnalysisTest, AStopThatLetsGoReturnsWithinTheBoundAndLaterFilesAreAnalysed)
{
    EXPECT_LT (millisecondsTaken ([this] { scanner->stop(); }), BackgroundBpmScanner::stopWaitMs + 1000.0);
    EXPECT_FALSE (scanner->isThreadRunning());
    EXPECT_EQ (scanner->getPendingCount(), 0);

    const auto next = folder.text ("next.mp3", "next");
    scanner->enqueue (next);
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! results.empty(); }, 30000));
    EXPECT_EQ (results.front(), next);

    // The held analysis ends once released and delivers nothing of its own.
    gate->release.signal();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return gate->left.load() && formats.use_count() == idleHolders; }, 20000));
    ASSERT_TRUE (atRest());
    ASSERT_EQ (results.size(), 1u);

    // A run that is not held is joined by the stop: its thread holds nothing
    // once the stop returns.
    scanner->enqueue (folder.text ("last.mp3", "last"));
    scanner->stop();
    EXPECT_FALSE (scanner->isThreadRunning());
    EXPECT_EQ (formats.use_count(), idleHolders);
}

struct BackgroundBpmScanner::TestAccess
{
    using TestPoint = BackgroundBpmScanner::TestPoint;
    static void setTestPoint (BackgroundBpmScanner& s, std::function<void (TestPoint)> point) { s.testPoint = std::move (point); }
    static size_t mostRequestedPathsMovedAtOnce (const BackgroundBpmScanner& s) { return s.requestedPaths.mostMovedAtOnce; }
    static size_t requestedPathCount (const BackgroundBpmScanner& s)
    {
        size_t n = 0;
        for (const auto& shard : s.requestedPaths.shards)
            n += shard.size();
        return n;
    }
};

TEST (BackgroundBpmScannerRequests, AnImportsRequestsNeverRehashEveryFileAskedForAtOnce)
{
    // An import asks for its tracks one slice after another on the message
    // thread. The record of what was asked for grows with the library; the
    // one request that makes it grow must move a small part of it, not every
    // path asked for so far, or that request costs more the larger the library.
    LibraryTestFolder folder;
    auto formats = std::make_shared<juce::AudioFormatManager>();
    formats->registerFormat (new TagTextFormat (2.0), true);
    LibraryCache cache (folder.cacheFile());
    cache.waitUntilLoaded (5000);
    BackgroundBpmScanner scanner (formats, cache);

    constexpr int tracks = 40000, slice = 60;
    const auto pathOf = [&folder] (int i) {
        return folder.dir.getChildFile ("Genre " + juce::String (i % 12) + "/Album " + juce::String (i % 700) + "/" + juce::String (i) + " Track.mp3");
    };
    for (int pass = 0; pass < 2; ++pass)
    {
        for (int first = 0; first < tracks; first += slice)
        {
            std::vector<juce::File> files;
            for (int i = first; i < juce::jmin (tracks, first + slice); ++i)
                files.push_back (pathOf (i));
            scanner.enqueueAll (files);
        }
    }

    // Asked twice, each path is recorded once.
    EXPECT_EQ (BackgroundBpmScanner::TestAccess::requestedPathCount (scanner), (size_t) tracks);
    EXPECT_LE (BackgroundBpmScanner::TestAccess::mostRequestedPathsMovedAtOnce (scanner), (size_t) tracks / 64)
        << "one request rehashed a large part of every path asked for";
    scanner.stop();
}

// A scanner with three files to ask for, one after the other, and the
// results it hands over; the tests force the order of its runs.
class BackgroundBpmScannerRestart : public ::testing::Test
{
protected:
    using TestAccess = BackgroundBpmScanner::TestAccess;
    using TestPoint = TestAccess::TestPoint;

    void SetUp() override
    {
        formats->registerFormat (new TagTextFormat (2.0), true);
        cache.waitUntilLoaded (5000);
        scanner.onResult = [this] (const juce::File& f, double, const juce::String&) { results.push_back (f); };
    }

    void expectEachAnalysedOnceInOrder()
    {
        EXPECT_EQ (results, (std::vector<juce::File> { first, second, third }));
        EXPECT_EQ (scanner.getPendingCount(), 0);
        scanner.stop();
    }

    LibraryTestFolder folder;
    std::shared_ptr<juce::AudioFormatManager> formats = std::make_shared<juce::AudioFormatManager>();
    LibraryCache cache { folder.cacheFile() };
    BackgroundBpmScanner scanner { formats, cache };
    std::vector<juce::File> results;
    const juce::File first = folder.text ("first.mp3", "title=first");
    const juce::File second = folder.text ("second.mp3", "title=second");
    const juce::File third = folder.text ("third.mp3", "title=third");
};

TEST_F (BackgroundBpmScannerRestart, ARunLetGoOfWhileEndingNeverTakesTheActiveFlagFromTheNextRun)
{
    // The order forced here: a run that found nothing more to do gives up
    // its active flag and is held before it looks for a batch that came
    // meanwhile; a new file restarts the worker, and the held run is let go
    // of; the new run analyses that file and ends. Then, while the next file
    // is being handed over (pushed, not yet signalled), the held run goes on
    // and looks: it must leave the flag alone, so that the hand-over starts a
    // run for that file.

    struct Order
    {
        std::atomic<int> endings { 0 };
        std::atomic<bool> handOverArmed { false };
        std::thread::id heldRun;
        juce::WaitableEvent held { true }, release { true }, heldRunLooked { true };
    };
    auto order = std::make_shared<Order>();
    TestAccess::setTestPoint (scanner, [order] (TestPoint point)
    {
        switch (point)
        {
            case TestPoint::runEnding:
                if (order->endings++ == 0)
                {
                    order->heldRun = std::this_thread::get_id();
                    order->held.signal();
                    order->release.wait (30000);
                }
                break;
            case TestPoint::runRestartChecked:
                if (std::this_thread::get_id() == order->heldRun)
                    order->heldRunLooked.signal();
                break;
            case TestPoint::batchHandedOver:
                if (order->handOverArmed.exchange (false))
                {
                    order->release.signal();
                    order->heldRunLooked.wait (30000);
                }
                break;
        }
    });

    scanner.enqueue (first);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return order->held.wait (0); }, 30000)) << "the first run ends";

    // Restarts the worker: the held run is let go of without a wait (it is
    // held far longer than any wait the message thread could afford).
    const auto restartStart = juce::Time::getMillisecondCounterHiRes();
    scanner.enqueue (second);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - restartStart, 900.0)
        << "the restart waited for the ending run, which is held";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return results.size() == 2 && ! scanner.isThreadRunning(); }, 30000))
        << "the new run analyses the file and ends";

    order->handOverArmed = true;
    scanner.enqueue (third);
    EXPECT_TRUE (order->heldRunLooked.wait (0)) << "the held run looked during the hand-over";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return results.size() == 3; }, 30000))
        << "no analysis runs any more: the let-go run left the flag set with nothing running";
    expectEachAnalysedOnceInOrder();
}

TEST_F (BackgroundBpmScannerRestart, ARunLetGoOfInsideItsLastLookNeverTakesTheFlagALaterRunGaveUp)
{
    // The order forced here: a run that found nothing more to do gives up
    // its flag; a new file is pushed, and before its sender takes the flag
    // the run looks, finds the file and is held just before it would take
    // the flag back. The sender takes the flag, lets go of the held run
    // without waiting and starts a new one, which analyses the file and ends.
    // While the next file is handed over, the held run goes on: the flag it
    // would take back is no longer its own, so that hand-over starts a run.

    struct Order
    {
        std::atomic<int> endings { 0 }, handOvers { 0 };
        std::thread::id heldRun;
        juce::WaitableEvent ended { true }, endingRelease { true }, looking { true }, lookRelease { true }, heldRunLooked { true };
    };
    auto order = std::make_shared<Order>();
    TestAccess::setTestPoint (scanner, [order] (TestPoint point)
    {
        switch (point)
        {
            case TestPoint::runEnding:
                if (order->endings++ == 0)
                {
                    order->heldRun = std::this_thread::get_id();
                    order->ended.signal();
                    order->endingRelease.wait (30000);
                }
                break;
            case TestPoint::runLooking:
                if (std::this_thread::get_id() == order->heldRun)
                {
                    order->looking.signal();
                    order->lookRelease.wait (30000);
                }
                break;
            case TestPoint::runRestartChecked:
                if (std::this_thread::get_id() == order->heldRun)
                    order->heldRunLooked.signal();
                break;
            case TestPoint::batchHandedOver:
            {
                const int n = order->handOvers++;
                if (n == 1)
                {
                    // The second file: the ended run looks and is held.
                    order->endingRelease.signal();
                    order->looking.wait (30000);
                }
                else if (n == 2)
                {
                    order->lookRelease.signal();
                    order->heldRunLooked.wait (30000);
                }
                break;
            }
        }
    });

    scanner.enqueue (first);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return order->ended.wait (0); }, 30000)) << "the first run ends";

    scanner.enqueue (second);
    EXPECT_TRUE (order->looking.wait (0)) << "the ended run looked and found the second file";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return results.size() == 2 && ! scanner.isThreadRunning(); }, 30000))
        << "the new run analyses the file and ends";

    scanner.enqueue (third);
    EXPECT_TRUE (order->heldRunLooked.wait (0)) << "the held run went on during the hand-over";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return results.size() == 3; }, 30000))
        << "no analysis runs any more: the let-go run took the flag with nothing running";
    expectEachAnalysedOnceInOrder();
}

TEST (BackgroundBpmScannerResults, ComeInTheOrderFoundAndStopAtACallbackThatDestroysTheScanner)
{
    // Results reach the message thread in batches: a callback that destroys
    // the scanner (the panel closed on a result) ends the batch there.
    LibraryTestFolder folder;
    auto formats = std::make_shared<juce::AudioFormatManager>();
    formats->registerFormat (new TagTextFormat (2.0), true);
    LibraryCache cache (folder.cacheFile());
    cache.waitUntilLoaded (5000);

    std::vector<juce::File> files;
    for (int i = 0; i < 6; ++i)
        files.push_back (folder.text ("track" + juce::String (i) + ".mp3", "title=t" + juce::String (i)));

    auto scanner = std::make_unique<BackgroundBpmScanner> (formats, cache);
    std::vector<juce::File> results;
    scanner->onResult = [&results] (const juce::File& f, double, const juce::String&) { results.push_back (f); };
    scanner->enqueueAll (files);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return results.size() == files.size(); }, 60000));
    EXPECT_EQ (results, files);

    // Asked again unchanged: nothing more. Then new files, and the first
    // result destroys the scanner.
    results.clear();
    std::vector<juce::File> more;
    for (int i = 0; i < 4; ++i)
        more.push_back (folder.text ("more" + juce::String (i) + ".mp3", "title=m" + juce::String (i)));
    scanner->onResult = [&] (const juce::File& f, double, const juce::String&) {
        results.push_back (f);
        scanner.reset();
    };
    scanner->enqueueAll (files);
    scanner->enqueueAll (more);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return scanner == nullptr; }, 60000));
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results.front(), more.front());
}
