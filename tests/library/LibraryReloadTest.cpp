// A restart's reload of a cached library: the folder imported again with
// every file known to the metadata cache, taken into the panel one small step
// per turn of the message loop (the window's input is read between any two),
// ending with the table, the counts and the folder tree of a load in one go.
#include "common/TrackSources.h"
#include "library/LibraryComponent.h"
#include "library/FolderTreeComponent.h"
#include "library/LibraryFixtures.h"
#include "support/ViewTestAccess.h"

#include <juce_events/juce_events.h>

#include <map>
#include <sys/eventfd.h>

namespace
{
    // Called at every turn of the message loop: a descriptor that stays
    // readable, so the loop finds it ready whenever it looks at its
    // descriptors, which it does only between two drains of its queue.
    struct LoopTurnProbe
    {
        int fd = ::eventfd (1, EFD_NONBLOCK | EFD_CLOEXEC);
        std::function<void()> onTurn;

        explicit LoopTurnProbe (std::function<void()> callback) : onTurn (std::move (callback))
        {
            juce::LinuxEventLoop::registerFdCallback (fd, [this] (int) { onTurn(); });
        }

        ~LoopTurnProbe()
        {
            juce::LinuxEventLoop::unregisterFdCallback (fd);
            ::close (fd);
        }
    };

    // Holds every round of timer callbacks for a while, as painting the
    // window does (the framework paints from a timer): a round then takes
    // longer than the pause after a merge step.
    struct SlowTimerRounds : juce::Timer
    {
        static constexpr double holdMs = 6.0;
        SlowTimerRounds() { startTimer (1); }
        ~SlowTimerRounds() override { stopTimer(); }
        void timerCallback() override
        {
            const auto until = juce::Time::getMillisecondCounterHiRes() + holdMs;
            while (juce::Time::getMillisecondCounterHiRes() < until)
                continue;
        }
    };

    // Every node of the tree with its own and total counts, one a line.
    juce::String describeTree (FolderTreeComponent& tree)
    {
        juce::String text;
        std::function<void (const FolderTreeComponent::FolderNode&)> visit = [&] (const FolderTreeComponent::FolderNode& node) {
            text << node.path << " " << node.ownCount << " " << node.totalCount << "\n";
            for (const auto& child : node.children)
                visit (child);
        };
        for (const auto& root : testAccess (tree).roots)
            visit (root);
        return text;
    }

    // The rows the tree shows, one a line.
    juce::String describeTreeRows (FolderTreeComponent& tree)
    {
        juce::String text;
        for (const auto& row : testAccess (tree).flatRows)
            text << row.path << " " << row.ownCount << " " << row.totalCount << (row.isExpanded ? " +" : "") << "\n";
        return text;
    }

    // The track count of every label that holds tracks.
    std::map<juce::String, int> labelCounts (FolderTreeComponent& tree)
    {
        std::map<juce::String, int> counts;
        std::function<void (const FolderTreeComponent::FolderNode&)> visit = [&] (const FolderTreeComponent::FolderNode& node) {
            if (node.ownCount > 0 && ! node.isSpecial)
                counts[node.path] = node.ownCount;
            for (const auto& child : node.children)
                visit (child);
        };
        for (const auto& root : testAccess (tree).roots)
            visit (root);
        return counts;
    }

    juce::String describeRows (const LibraryComponent& library)
    {
        juce::String text;
        const auto& list = library.getTrackList();
        for (int row = 0; row < list.getNumRows(); ++row)
            text << list.getRow (row)->file.getFullPathName() << "\n";
        return text;
    }

    struct ReloadTest : ::testing::Test
    {
        static constexpr int trackCount = 3000;
        static constexpr int itemsPerSlice = 25, arrivalsPerRows = 60, labelsPerTree = 6;

        LibraryTestFolder folder;
        std::shared_ptr<juce::AudioFormatManager> tagFormats = std::make_shared<juce::AudioFormatManager>();
        std::unique_ptr<LibraryCache> cache;
        juce::File music;

        // What the first run's panel showed once its import ended, with the
        // sort and the search below applied to every track at once.
        juce::String rows, status, tree, treeRows;
        int trackTotal = 0, rowTotal = 0;

        void SetUp() override
        {
            tagFormats->registerFormat (new TagTextFormat (200.0), true);
            // Genre, artist and album folders; titles that repeat, so that
            // the order of equal titles (their order of arrival) counts.
            for (int i = 0; i < trackCount; ++i)
            {
                const auto path = "Music/Genre " + juce::String (i % 5) + "/Artist " + juce::String (i % 40) + "/Album "
                                + juce::String (i % 200) + "/" + juce::String (i) + ".mp3";
                folder.text (path, "title=Track " + juce::String ((i * 7) % 700) + "\nartist=Artist " + juce::String (i % 40)
                                       + "\nalbum=Album " + juce::String (i % 200) + "\nbpm=" + juce::String (100 + i % 50) + "\nkey=Am");
            }
            music = folder.dir.getChildFile ("Music");

            // The first run: a cold import, every file read, the cache saved.
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            ASSERT_TRUE (cache->waitUntilLoaded (5000));
            {
                LibraryComponent first (tagFormats, *cache);
                first.startFolderImport (music);
                ASSERT_TRUE (runMessageLoopUntil ([&] { return ! first.isSyncing(); }, 120000));
                first.selectSource (TrackSources::allTracks);
                first.sortOrderChanged (3, true);
                first.getSearchBox().setText ("1");
                first.applyFilter ("1");
                rows = describeRows (first);
                status = first.getStatusText();
                trackTotal = first.getTrackList().size();
                rowTotal = first.getNumRows();

                // The same labels given to a tree at once.
                FolderTreeComponent oneGo;
                oneGo.expandPath ("Music");
                oneGo.updateTreeFromLabels (first.getTrackList().getSourceCounts());
                tree = describeTree (oneGo);
                treeRows = describeTreeRows (oneGo);
                first.stopBackgroundWork();
            }
            ASSERT_EQ (trackTotal, trackCount);
            ASSERT_GT (rowTotal, 100);
            ASSERT_LT (rowTotal, trackCount);

            ASSERT_TRUE (cache->save());
            // The restart: the cache read again from its file.
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            ASSERT_TRUE (cache->waitUntilLoaded (10000));
            ASSERT_EQ ((int) cache->size(), trackCount);
        }
    };
}

TEST_F (ReloadTest, ReloadTakesOneBoundedStepPerLoopTurnAndEndsAsALoadInOneGo)
{
    LibraryComponent library (tagFormats, *cache);
    library.setMergeStepLimitsForTest (itemsPerSlice, arrivalsPerRows, labelsPerTree);
    library.sortOrderChanged (3, true);
    library.getSearchBox().setText ("1");
    auto& folderTree = *testAccess (library).folderTree;

    // Between two turns of the loop: how much of each kind of step happened.
    int turns = 0, steppedTurns = 0, mostItems = 0, mostRows = 0, mostLabels = 0, mixedTurns = 0;
    int lastSize = library.getTrackList().size(), lastRows = library.getNumRows();
    auto lastCounts = labelCounts (folderTree);
    LoopTurnProbe probe ([&] {
        ++turns;
        const int size = library.getTrackList().size(), shown = library.getNumRows();
        auto counts = labelCounts (folderTree);
        int changedLabels = 0;
        for (const auto& [label, count] : counts)
            if (lastCounts[label] != count)
                ++changedLabels;
        const int kinds = (size != lastSize ? 1 : 0) + (shown != lastRows ? 1 : 0) + (changedLabels > 0 ? 1 : 0);
        steppedTurns += kinds > 0 ? 1 : 0;
        mixedTurns += kinds > 1 ? 1 : 0;
        mostItems = juce::jmax (mostItems, size - lastSize);
        mostRows = juce::jmax (mostRows, shown - lastRows);
        mostLabels = juce::jmax (mostLabels, changedLabels);
        lastSize = size;
        lastRows = shown;
        lastCounts = std::move (counts);
    });

    SlowTimerRounds slowRounds;
    library.startFolderImport (music);
    library.selectSource (TrackSources::allTracks);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library.isSyncing(); }, 120000));

    EXPECT_LE (mostItems, itemsPerSlice) << "a step took more tracks into the list than a slice holds";
    EXPECT_LE (mostRows, arrivalsPerRows) << "a step showed more new rows than it may take in";
    EXPECT_LE (mostLabels, labelsPerTree) << "a step gave the tree more folders than it may";
    EXPECT_EQ (mixedTurns, 0) << "two steps ran in one turn of the loop, the window's input waiting behind both";
    EXPECT_GE (steppedTurns, trackCount / itemsPerSlice) << "the reload was not taken in steps";
    EXPECT_GT (turns, steppedTurns);

    // What the user sees at the end is what a load in one go shows.
    EXPECT_EQ (library.getTrackList().size(), trackTotal);
    EXPECT_EQ (library.getNumRows(), rowTotal);
    EXPECT_EQ (describeRows (library), rows) << "rows or their order differ";
    EXPECT_EQ (library.getStatusText(), status);
    EXPECT_EQ (describeTree (folderTree), tree);
    EXPECT_EQ (describeTreeRows (folderTree), treeRows);
    library.stopBackgroundWork();
}

TEST_F (ReloadTest, QuitMidReloadRunsNoFurtherStepAndKeepsEveryRecord)
{
    {
        LibraryComponent library (tagFormats, *cache);
        library.setMergeStepLimitsForTest (itemsPerSlice, arrivalsPerRows, labelsPerTree);
        library.startFolderImport (music);
        library.selectSource (TrackSources::allTracks);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return library.getTrackList().size() >= trackCount / 4; }, 120000));
        ASSERT_LT (library.getTrackList().size(), trackCount) << "the reload ended before the quit";

        library.stopBackgroundWork();
        const int listed = library.getTrackList().size(), shown = library.getNumRows();
        runMessageLoopFor (500);
        ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
        EXPECT_EQ (library.getTrackList().size(), listed) << "a step ran after the quit";
        EXPECT_EQ (library.getNumRows(), shown) << "a step ran after the quit";
    }
    cache->stopWorker();
    ASSERT_TRUE (cache->save());

    LibraryCache reread (folder.cacheFile());
    ASSERT_TRUE (reread.waitUntilLoaded (10000));
    EXPECT_EQ ((int) reread.size(), trackCount);
}
