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
    runMessageLoopFor (200);
    ASSERT_EQ (results.size(), 1u);

    // A run that is not held is joined by the stop: its thread holds nothing
    // once the stop returns.
    scanner->enqueue (folder.text ("last.mp3", "last"));
    scanner->stop();
    EXPECT_FALSE (scanner->isThreadRunning());
    EXPECT_EQ (formats.use_count(), idleHolders);
}
