// The folder tree inside the library panel, in a window, clicked through the
// window's peer: selecting a folder filters the table, and unsyncing a folder
// that is still being imported stops the import for good.
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "library/AsyncFolderScanner.h"
#include "library/FolderTreeComponent.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFixtures.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    // Each TagTextFormat open reads this through the pointer given in SetUp. At namespace scope it
    // outlives any format that points to it. SetUp and TearDown zero it so that one test's delay
    // does not slow the next.
    std::atomic<int> tagReadDelayMs { 0 };

    struct LibraryTreeWindowTest : ::testing::Test
    {
        LibraryTestFolder folder;
        std::shared_ptr<juce::AudioFormatManager> formats = std::make_shared<juce::AudioFormatManager>();
        // Members are destroyed in reverse order. So the panel, which is built from *cache, goes
        // before the cache, and the test folder that holds the cache file goes last.
        std::unique_ptr<LibraryCache> cache;
        std::unique_ptr<LibraryComponent> library;

        void SetUp() override
        {
            // The settings are written before loadFromSettings reads them, so the language is "en"
            // at the start of every test here.
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            tagReadDelayMs = 0;
            // Each test registers the tag-reading format in a fresh manager. Files without a
            // "seconds" line read as 180 s long, and each open first sleeps for tagReadDelayMs.
            formats->registerFormat (new TagTextFormat (180.0, &tagReadDelayMs), true);
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            // The cache has finished loading before the panel that uses it is built.
            cache->waitUntilLoaded (5000);

            library = std::make_unique<LibraryComponent> (formats, *cache);
            library->setBounds (20, 20, 1360, 420);
            // A desktop window gives the panel a real peer, which the clickThroughPeer helpers
            // send their mouse events through. Clicks start only after waitUntilShowing confirms
            // the window is on screen.
            library->addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
            library->setVisible (true);
            ASSERT_TRUE (windowevents::waitUntilShowing (*library));
        }

        void TearDown() override
        {
            // The unsync test leaves a popup menu window open. Dismissing it and pumping messages
            // for 50 ms lets that window go before the panel is destroyed.
            juce::PopupMenu::dismissAllActiveMenus();
            runMessageLoopFor (50);
            library.reset();
            tagReadDelayMs = 0;
        }

        FolderTreeComponent& tree() { return *testAccess (*library).folderTree; }
        juce::Component& rows() { return testAccess (tree()).rowList(); }

        // Linear search of the tree's visible rows in display order. It returns -1 for a path with
        // no row, whether its parent is closed or the folder was removed; the tests use this for
        // both cases.
        int rowIndexOf (const juce::String& path)
        {
            const auto& flat = testAccess (tree()).flatRows;
            for (size_t i = 0; i < flat.size(); ++i)
                if (flat[i].path == path)
                    return (int) i;
            return -1;
        }

        // A point 100 px in and 14 px below the top of the given row. For row 2 that is y = 2 *
        // rowHeight + 14.
        juce::Point<int> rowPoint (int row) { return { 100, FolderTreeComponent::rowHeight * row + 14 }; }

        // The first showing desktop window other than the panel, which after a right-click is the
        // popup menu. Returns nullptr while none is up.
        juce::Component* menuWindow()
        {
            auto& desktop = juce::Desktop::getInstance();
            for (int i = 0; i < desktop.getNumComponents(); ++i)
                if (auto* c = desktop.getComponent (i); c != library.get() && c->isShowing())
                    return c;
            return nullptr;
        }

        // Sub-folder sources join names with " / ". So for "Big", both "Big" and "Big / Sub"
        // count, while "Bigger" does not.
        int tracksWithin (const juce::String& label)
        {
            int n = 0;
            for (const auto& t : library->getAllLocalTracks())
                if (t.source == label || t.source.startsWith (label + " / "))
                    ++n;
            return n;
        }
    };
}

TEST_F (LibraryTreeWindowTest, ClickingAFolderShowsItsTracks)
{
    // Each file's text is a single "title=" line, so the format reads it as a 180 s track tagged
    // with its own relative path.
    for (auto* f : { "Crate/a.mp3", "Crate/Deep/b.mp3", "Other/c.mp3" })
        folder.text (f, juce::String ("title=") + f);
    // Each import is waited for before the next starts, so the two scans never overlap.
    library->startFolderImport (folder.dir.getChildFile ("Crate"));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! library->isSyncing(); }, 10000));
    library->startFolderImport (folder.dir.getChildFile ("Other"));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! library->isSyncing(); }, 10000));

    // Rows: All Tracks, Downloads, Crate, Other.
    ASSERT_EQ (rowIndexOf ("Crate"), 2);
    // Crate holds a.mp3 directly and b.mp3 under Deep, yet selecting it lists one row: the one
    // whose source is exactly "Crate".
    windowevents::clickThroughPeer (*library, rows(), {}, rowPoint (2));
    EXPECT_EQ (library->getCurrentSource(), juce::String ("Crate"));
    EXPECT_EQ (tree().getSelectedPath(), juce::String ("Crate"));
    ASSERT_EQ (library->getTrackList().getNumRows(), 1);
    EXPECT_EQ (library->getTrackList().getRow (0)->source, juce::String ("Crate"));

    // Row 0 is All Tracks, which lists all three imported files: a, b and c.
    windowevents::clickThroughPeer (*library, rows(), {}, rowPoint (0));
    EXPECT_EQ (library->getTrackList().getNumRows(), 3);
}

TEST_F (LibraryTreeWindowTest, AnImportedFolderOpensInTheTreeAndItsSubFoldersAreClickable)
{
    for (auto* f : { "Crate/a.mp3", "Crate/Deep/b.mp3", "Crate/Deep/Inner/c.mp3", "Crate/Wide/d.mp3" })
        folder.text (f, juce::String ("title=") + f);
    library->startFolderImport (folder.dir.getChildFile ("Crate"));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! library->isSyncing(); }, 10000));

    // Rows: All Tracks, Downloads, Crate (open and selected), its two
    // sub-folders (closed: only the imported folder itself opens).
    const auto& flat = testAccess (tree()).flatRows;
    // Only the imported folder is opened. Deep and Wide get rows 3 and 4, but Deep stays closed,
    // so Deep / Inner has no row.
    ASSERT_EQ (rowIndexOf ("Crate"), 2);
    EXPECT_TRUE (flat[2].isExpanded);
    EXPECT_EQ (tree().getSelectedPath(), juce::String ("Crate"));
    ASSERT_EQ (rowIndexOf ("Crate / Deep"), 3);
    EXPECT_EQ (rowIndexOf ("Crate / Wide"), 4);
    EXPECT_FALSE (flat[3].isExpanded);
    EXPECT_LT (rowIndexOf ("Crate / Deep / Inner"), 0);

    // The user reaches a sub-folder with one click.
    windowevents::clickThroughPeer (*library, rows(), {}, rowPoint (3));
    // Selecting Deep lists b.mp3 alone; c.mp3 belongs to Deep / Inner.
    EXPECT_EQ (library->getCurrentSource(), juce::String ("Crate / Deep"));
    ASSERT_EQ (library->getTrackList().getNumRows(), 1);
    EXPECT_EQ (library->getTrackList().getRow (0)->file, folder.dir.getChildFile ("Crate/Deep/b.mp3"));
}

TEST_F (LibraryTreeWindowTest, UnsyncingAFolderBeingImportedStopsItsImport)
{
    // 80 files: the 40 even-numbered ones sit directly in Big, and the 40 odd-numbered ones in
    // Big/Sub.
    for (int i = 0; i < 80; ++i)
        folder.text ("Big/" + juce::String (i % 2 == 0 ? "" : "Sub/") + "t" + juce::String (i) + ".mp3", "title=T" + juce::String (i));
    // 40 ms per open times 80 files is 3.2 s, long enough for the unsync to arrive while the scan
    // is still running.
    tagReadDelayMs = 40;   // over 3 s for the whole folder

    library->startFolderImport (folder.dir.getChildFile ("Big"));
    // Waits until Big has a row and at least one of its tracks has arrived, so the import is
    // unsynced part way through.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return rowIndexOf ("Big") >= 0 && tracksWithin ("Big") > 0; }, 10000));
    ASSERT_TRUE (library->isSyncing());
    ASSERT_TRUE (library->getFolderScanner().isScanning());

    const int row = rowIndexOf ("Big");
    windowevents::clickThroughPeer (*library, rows(), juce::ModifierKeys::rightButtonModifier, rowPoint (row));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return menuWindow() != nullptr; }, 20000));
    runMessageLoopFor (400);
    auto* menu = menuWindow();
    ASSERT_NE (menu, nullptr);
    // The press lands 12 px below the menu's top, on its first item, which this test takes to be
    // the unsync entry.
    const juce::Point<int> item (menu->getWidth() / 2, 12);
    // Press and release go through the menu's own peer 100 ms apart, as a real click would.
    windowevents::pressThroughPeer (*menu, *menu, {}, item);
    runMessageLoopFor (100);
    windowevents::releaseThroughPeer (*menu, *menu, item);

    // The folder's row leaving the tree is the sign that the unsync has been handled.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return rowIndexOf ("Big") < 0; }, 20000));
    EXPECT_FALSE (library->isSyncing());
    EXPECT_FALSE (library->getFolderScanner().isScanning());
    EXPECT_EQ (tracksWithin ("Big"), 0);

    // Nothing of the stopped import comes back: the scanner's thread has
    // ended, and what it and any other work posted has been handled.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! library->getFolderScanner().isScanning(); }, 20000));
    // The count is checked again only after the scanner has stopped and all posted background work
    // has run. A batch delivered late by the stopped import would show up here as tracks under
    // Big.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (tracksWithin ("Big"), 0);
    EXPECT_LT (rowIndexOf ("Big"), 0);
    // With its folder gone, the panel falls back to the All Tracks source.
    EXPECT_EQ (library->getCurrentSource(), juce::String ("Todas las Pistas"));
}

TEST_F (LibraryTreeWindowTest, TheMidiBrowserMovesThroughTheTree)
{
    for (auto* f : { "Crate/a.mp3", "Crate/Deep/b.mp3", "Other/c.mp3" })
        folder.text (f, juce::String ("title=") + f);
    library->startFolderImport (folder.dir.getChildFile ("Crate"));
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! library->isSyncing(); }, 10000));
    // The panel's source and the tree's selection both start at All Tracks, row 0, so the
    // rotations below count from there.
    library->selectSource ("Todas las Pistas");
    tree().setSelectedPath ("Todas las Pistas");

    library->browserPush();   // from the table to the tree
    ASSERT_TRUE (testAccess (*library).browserFocusOnTree);
    // Two steps from row 0 reach row 2, Crate. Selecting it in the tree also switches the panel's
    // source.
    library->browserRotate (2);   // All Tracks -> Downloads -> Crate
    EXPECT_EQ (tree().getSelectedPath(), juce::String ("Crate"));
    EXPECT_EQ (library->getCurrentSource(), juce::String ("Crate"));

    // The import opened the folder; a push on a folder with sub-folders
    // closes and opens it and keeps the focus on the tree.
    EXPECT_GE (rowIndexOf ("Crate / Deep"), 0);
    // The first push closes Crate, hiding Deep's row; the second opens it again.
    library->browserPush();
    EXPECT_TRUE (testAccess (*library).browserFocusOnTree);
    EXPECT_LT (rowIndexOf ("Crate / Deep"), 0);
    library->browserPush();
    EXPECT_TRUE (testAccess (*library).browserFocusOnTree);
    EXPECT_GE (rowIndexOf ("Crate / Deep"), 0);
    // One step from Crate reaches its first child row, Crate / Deep.
    library->browserRotate (1);
    EXPECT_EQ (library->getCurrentSource(), juce::String ("Crate / Deep"));

    // On a folder without sub-folders the push moves to the table.
    library->browserPush();
    // Deep has no sub-folders, so the push just made handed focus to the table, which selected its
    // first row.
    EXPECT_FALSE (testAccess (*library).browserFocusOnTree);
    EXPECT_EQ (testAccess (*library).table.getSelectedRow(), 0);
}
