// The removable-drive view against a fixture system root: the drives it lists
// come from a mount table and sysfs folders the test writes, and their mount
// points are real folders with files for the view's scanner.
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "library/AsyncFolderScanner.h"
#include "library/DrivePoller.h"
#include "library/LibraryCache.h"
#include "library/LibraryFixtures.h"
#include "library/UsbLibraryView.h"
#include "library/UsbLoadButtonsComponent.h"
#include "support/DriveFixture.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    // How long each tag read takes, so that a scan lasts as long as a test needs.
    std::atomic<int> readDelayMs { 0 };

    // Rewrites the shared settings file with the given language and onboarding marked done, then
    // has the language manager reread it. Texts fetched after this call follow that language, so
    // SetUp calls it with "en" to undo whatever an earlier test chose.
    void setLanguage (const char* code)
    {
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + code + "\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
    }

    // Each test gets a temporary folder, a fake system root describing one fixed disk and three
    // removable ones, a loaded cache and a tag-text format whose reads can be slowed through
    // readDelayMs. A stick only shows up in the view once plugIn has added a mount line for it.
    struct UsbViewTest : ::testing::Test
    {
        LibraryTestFolder folder;
        DriveFixture fx;
        std::shared_ptr<juce::AudioFormatManager> formats = std::make_shared<juce::AudioFormatManager>();
        std::unique_ptr<LibraryCache> cache;
        // The lines of the fixture's mount table. plugIn and pull edit this list and then rewrite
        // the whole table from it, so the list must always match what fx was last given.
        juce::StringArray mounts;

        void SetUp() override
        {
            setLanguage ("en");
            readDelayMs = 0;
            // The format gets a pointer to the shared delay rather than its current value, so a
            // test can slow down or speed up a scan that is already running by changing
            // readDelayMs.
            formats->registerFormat (new TagTextFormat (200.0, &readDelayMs), true);
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            // Waits up to 5000 ms for the cache to finish loading before any view is built on it.
            cache->waitUntilLoaded (5000);

            // The system on vda; sticks on sdb (labelled MUSIC), sdc (no
            // label) and sdd (labelled LATE), mounted as the test says.
            fx.disk ("vda", false, { "vda1" });
            fx.disk ("sdb", true, { "sdb1" });
            fx.disk ("sdc", true, { "sdc1" });
            fx.disk ("sdd", true, { "sdd1" });
            // These major:minor pairs are the ones the mount lines below and in plugIn carry in
            // their third field. The fixture relies on them to tie a mount back to its disk and
            // partition.
            fx.devLink ("254:1", "vda", "vda1");
            fx.devLink ("8:17", "sdb", "sdb1");
            fx.devLink ("8:33", "sdc", "sdc1");
            fx.devLink ("8:49", "sdd", "sdd1");
            fx.label ("MUSIC", "sdb1");
            fx.label ("LATE", "sdd1");
            // At first only the root on vda1 and a tmpfs are mounted, so no stick is listed until
            // a test plugs one in.
            mounts = { "20 1 254:1 / / rw - ext4 /dev/vda1 rw", "21 20 0:30 / /tmp rw - tmpfs tmpfs rw" };
            fx.mountInfo (mounts);
        }

        // readDelayMs lives at namespace scope and outlives the fixture, so a delay left set here
        // would slow every test that follows.
        void TearDown() override { readDelayMs = 0; }

        // The mount point of a stick, a folder under media/ in the test folder. It is also the
        // path the view reports for that drive.
        juce::File stick (const juce::String& name) const { return folder.dir.getChildFile ("media/" + name); }

        // Writes a track as key=value lines that the tag-text format reads as tags. Title, artist
        // and seconds vary per call, while the BPM and key stay fixed.
        juce::File track (const juce::String& stickName, const juce::String& relative, const juce::String& title,
                          const juce::String& artist = "DJ", double seconds = 200.0)
        {
            return folder.text ("media/" + stickName + "/" + relative,
                                "title=" + title + "\nartist=" + artist + "\nTBPM=124\nkey=Am\nseconds=" + juce::String (seconds));
        }

        // Creates the mount point and appends a mount line whose id is "3" followed by the current
        // line count, with root mount 20 as its parent. With the two initial lines, plugIn("8:17",
        // "sdb1", "MUSIC") adds "32 20 8:17 / <test folder>/media/MUSIC rw,nosuid - vfat /dev/sdb1
        // rw", and the next plug-in gets id 33.
        void plugIn (const juce::String& majorMinor, const juce::String& device, const juce::String& stickName)
        {
            stick (stickName).createDirectory();
            mounts.add ("3" + juce::String (mounts.size()) + " 20 " + majorMinor + " / " + stick (stickName).getFullPathName()
                        + " rw,nosuid - vfat /dev/" + device + " rw");
            fx.mountInfo (mounts);
        }

        // Removes every line that mounts this stick, then rewrites the table.
        void pull (const juce::String& stickName)
        {
            // The loop walks backwards so that removing a line does not shift the next one out of
            // the loop's reach. The path is matched with a space on each side, so pulling a stick
            // named MUSIC leaves a mount point such as MUSIC2 in place.
            for (int i = mounts.size(); --i >= 0;)
                if (mounts[i].contains (" " + stick (stickName).getFullPathName() + " "))
                    mounts.remove (i);
            fx.mountInfo (mounts);
        }

        std::unique_ptr<UsbLibraryView> makeView()
        {
            // The view reads drives from the fixture's root rather than the real system.
            auto view = std::make_unique<UsbLibraryView> (formats, *cache, fx.root);
            // The view is given a size so its table and sidebar have bounds to lay out in.
            view->setSize (1100, 400);
            return view;
        }

        // Runs the message loop until neither the view's scanning flag nor its scanner reports a
        // scan, and gives up after timeoutMs. Both are checked because the view and the scanner
        // each keep their own state.
        static bool waitForScanEnd (UsbLibraryView& view, int timeoutMs = 20000)
        {
            auto a = testAccess (view);
            return runMessageLoopUntil ([&] { return ! a.scanning && ! a.scanner->isScanning(); }, timeoutMs);
        }

        // Drive names in the order the view currently lists them.
        static juce::StringArray driveNames (UsbLibraryView& view)
        {
            juce::StringArray names;
            for (auto& d : testAccess (view).drives)
                names.add (d.name);
            return names;
        }

        static juce::StringArray titles (const std::vector<TrackItem>& tracks)
        {
            juce::StringArray t;
            for (auto& track : tracks)
                t.add (track.title);
            return t;
        }
    };
}

// MUSIC is labelled and sits on sdb1; CARD sits on the unlabelled sdc1. The view must list both in
// mount order, scan the first one on its own, and scan the second only when it is selected.
TEST_F (UsbViewTest, ListsTheSticksByNameAndScansTheFirst)
{
    track ("MUSIC", "a.mp3", "Alpha");
    track ("MUSIC", "House/b.mp3", "Beta");
    track ("CARD", "c.mp3", "Gamma");
    plugIn ("8:17", "sdb1", "MUSIC");
    plugIn ("8:33", "sdc1", "CARD");

    auto view = makeView();
    auto a = testAccess (*view);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 2; }, 20000));
    // sdb1's label becomes its name, while sdc1 has no label and is shown under the fixed name
    // "Unidad USB" followed by its partition.
    EXPECT_EQ (driveNames (*view), juce::StringArray ({ "MUSIC (sdb1)", "Unidad USB (sdc1)" }));
    EXPECT_EQ (a.drives[0].path, stick ("MUSIC").getFullPathName());
    EXPECT_FALSE (a.drives[0].isManual);

    ASSERT_TRUE (waitForScanEnd (*view));
    EXPECT_EQ (a.selectedDrive, 0);
    auto found = titles (view->getTracks());
    // The test does not rely on the order in which the scan reports files, so the titles are
    // sorted before comparing.
    found.sort (false);
    EXPECT_EQ (found, juce::StringArray ({ "Alpha", "Beta" }));
    // Labels come from the root's own name and the folder levels below it.
    EXPECT_EQ (a.sourceLabels, (std::vector<juce::String> { "MUSIC", "MUSIC / House" }));
    EXPECT_EQ (a.statusLabel.getText(), juce::String ("2 tracks"));
    // The header joins the selected drive's name with the all-tracks label.
    EXPECT_EQ (a.headerLabel.getText(), juce::String ("MUSIC (sdb1) > Todas las pistas"));
    EXPECT_TRUE (a.table.isVisible());
    // The manual-browse button only shows in the empty state, and a drive is shown here.
    EXPECT_FALSE (a.manualButton.isVisible());

    // The sidebar is rebuilt after the call that changed it: two drives, the
    // all-sources button and one per source under the selected drive.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.sourceButtons.size() == 3; }, 20000));
    ASSERT_EQ (a.driveButtons.size(), 2u);
    EXPECT_EQ (a.driveButtons[0]->getText(), juce::String ("MUSIC (sdb1)"));
    EXPECT_EQ (a.driveButtons[1]->getText(), juce::String ("Unidad USB (sdc1)"));
    EXPECT_EQ (a.sourceButtons[0]->getText(), juce::String ("All Tracks"));
    EXPECT_EQ (a.sourceButtons[2]->getText(), juce::String ("MUSIC / House"));

    // Another drive: the table empties and the status says a scan runs.
    readDelayMs = 300;
    view->selectDrive (1);
    EXPECT_TRUE (view->getTracks().empty());
    EXPECT_EQ (a.statusLabel.getText(), juce::String ("Syncing: 0 tracks..."));
    readDelayMs = 0;
    ASSERT_TRUE (waitForScanEnd (*view));
    EXPECT_EQ (titles (view->getTracks()), juce::StringArray ({ "Gamma" }));

    // Selecting the selected, scanned drive again does not scan again.
    const auto generation = a.scanner->getGeneration();
    view->selectDrive (1);
    EXPECT_EQ (a.scanner->getGeneration(), generation);
}

// CARD is mounted first, so MUSIC sits at index 1. When the list shifts, the selection must stay
// on MUSIC by following its path rather than its index.
TEST_F (UsbViewTest, TheSelectionFollowsItsDriveWhenDrivesBeforeItComeAndGo)
{
    track ("CARD", "c.mp3", "Gamma");
    track ("MUSIC", "a.mp3", "Alpha");
    plugIn ("8:33", "sdc1", "CARD");
    plugIn ("8:17", "sdb1", "MUSIC");

    auto view = makeView();
    auto a = testAccess (*view);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 2; }, 20000));
    ASSERT_TRUE (waitForScanEnd (*view));
    view->selectDrive (1);
    ASSERT_TRUE (waitForScanEnd (*view));
    ASSERT_EQ (titles (view->getTracks()), juce::StringArray ({ "Alpha" }));
    const auto generation = a.scanner->getGeneration();

    // The card before it is pulled out: MUSIC is now first and stays selected, unscanned.
    pull ("CARD");
    // This asks for a fresh drive list, but the result arrives through the message loop, hence the
    // wait that follows.
    view->refreshDrives();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 1; }, 20000));
    EXPECT_EQ (a.selectedDrive, 0);
    EXPECT_EQ (a.shownDrivePath, stick ("MUSIC").getFullPathName());
    EXPECT_EQ (titles (view->getTracks()), juce::StringArray ({ "Alpha" }));
    // The drive list changed, but the shown drive did not, so no rescan happens.
    EXPECT_EQ (a.scanner->getGeneration(), generation);

    // A stick mounted before it: it moves to position 1 and stays selected.
    stick ("LATE").createDirectory();
    // After CARD was pulled the list holds root, tmpfs and MUSIC, so inserting at index 2 puts
    // LATE's line before MUSIC's. Since drives follow mount-table order, LATE becomes first. Its
    // id 25 does not collide with plugIn's ids in the 30s.
    mounts.insert (2, "25 20 8:49 / " + stick ("LATE").getFullPathName() + " rw - vfat /dev/sdd1 rw");
    fx.mountInfo (mounts);
    view->refreshDrives();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 2; }, 20000));
    EXPECT_EQ (driveNames (*view), juce::StringArray ({ "LATE (sdd1)", "MUSIC (sdb1)" }));
    EXPECT_EQ (a.selectedDrive, 1);
    EXPECT_EQ (titles (view->getTracks()), juce::StringArray ({ "Alpha" }));
    EXPECT_EQ (a.scanner->getGeneration(), generation);
}

// 60 tracks at 60 ms per read take about 3.6 s, which keeps MUSIC's scan running long enough for
// the stick to be pulled in the middle of it.
TEST_F (UsbViewTest, ADriveThatVanishesDuringItsScanStopsItAndClearsItsTracks)
{
    for (int i = 0; i < 60; ++i)
        track ("MUSIC", "f" + juce::String (i) + ".mp3", "Song " + juce::String (i));
    track ("CARD", "c.mp3", "Gamma");
    plugIn ("8:17", "sdb1", "MUSIC");
    plugIn ("8:33", "sdc1", "CARD");
    readDelayMs = 60;   // about 4 s for the stick

    auto view = makeView();
    auto a = testAccess (*view);
    // The first track to appear proves the scan has begun and has not yet finished.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! view->getTracks().empty(); }, 10000));
    ASSERT_TRUE (a.scanner->isScanning());
    const auto generation = a.scanner->getGeneration();

    pull ("MUSIC");
    view->refreshDrives();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 1; }, 20000));
    EXPECT_EQ (driveNames (*view), juce::StringArray ({ "Unidad USB (sdc1)" }));
    // A higher generation shows that the running scan was stopped, or that a new one was started
    // for the remaining drive.
    EXPECT_GT (a.scanner->getGeneration(), generation);

    // The remaining drive is selected and scanned; nothing of the stick comes back.
    readDelayMs = 0;
    ASSERT_TRUE (waitForScanEnd (*view));
    // Any results still posted by the stopped scan are handled before checking, so a late track
    // from MUSIC would have shown up by now.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (a.shownDrivePath, stick ("CARD").getFullPathName());
    EXPECT_EQ (titles (view->getTracks()), juce::StringArray ({ "Gamma" }));
    // The filtered list is checked as well as the full one, since the table is drawn from the
    // filtered list.
    EXPECT_EQ (titles (a.filteredTracks), juce::StringArray ({ "Gamma" }));

    // The last drive vanishing empties the view and shows the empty state.
    readDelayMs = 60;
    pull ("CARD");
    view->refreshDrives();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.empty(); }, 20000));
    // With no drives left, the selection is -1 rather than a stale index.
    EXPECT_EQ (a.selectedDrive, -1);
    EXPECT_TRUE (view->getTracks().empty());
    EXPECT_EQ (view->getNumRows(), 0);
    EXPECT_FALSE (a.table.isVisible());
    EXPECT_TRUE (a.manualButton.isVisible());
    EXPECT_FALSE (a.scanner->isScanning());
}

TEST_F (UsbViewTest, AStickPluggedInIsPickedUpByThePollAndScanned)
{
    track ("MUSIC", "a.mp3", "Alpha");
    auto view = makeView();
    auto a = testAccess (*view);
    // Letting the view's posted messages run first means its initial poll has already reported
    // before the empty state is checked.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_TRUE (a.drives.empty());
    EXPECT_TRUE (a.manualButton.isVisible());

    const auto start = juce::Time::getMillisecondCounter();
    plugIn ("8:17", "sdb1", "MUSIC");
    // The poll (on the message thread) finds the stick within its interval;
    // the scan of its files that follows takes what the machine takes.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 1; }, UsbLibraryView::pollIntervalMs + 20000));
    // The drive must appear within one poll interval plus 2 s of slack, which shows the timer's
    // poll found it.
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, (juce::uint32) UsbLibraryView::pollIntervalMs + 2000);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return view->getTracks().size() == 1; }, 20000));
    EXPECT_EQ (a.selectedDrive, 0);
    EXPECT_TRUE (a.table.isVisible());
}

// A poll that finds the same drives and folders must not rebuild the sidebar's buttons. A manual
// folder that has disappeared is dropped on the next poll.
TEST_F (UsbViewTest, APollWithoutChangeLeavesTheSidebarAlone)
{
    track ("MUSIC", "a.mp3", "Alpha");
    track ("Crate", "x.mp3", "Manual");
    plugIn ("8:17", "sdb1", "MUSIC");
    auto view = makeView();
    auto a = testAccess (*view);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 1; }, 20000));
    ASSERT_TRUE (waitForScanEnd (*view));

    // The manual folder is listed after the sticks, then selected and scanned.
    view->addManualFolder (folder.dir.getChildFile ("media/Crate"));
    ASSERT_TRUE (waitForScanEnd (*view));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.driveButtons.size() == 2; }, 20000));
    EXPECT_EQ (driveNames (*view), juce::StringArray ({ "MUSIC (sdb1)", "Crate" }));
    EXPECT_EQ (a.selectedDrive, 1);
    EXPECT_EQ (titles (view->getTracks()), juce::StringArray ({ "Manual" }));

    // A rebuilt sidebar would create new button objects, so finding the same pointer after the
    // poll shows nothing was rebuilt.
    const auto* firstButton = a.driveButtons[0].get();
    // Runs the poll directly instead of waiting for the timer's interval.
    a.timerCallback();
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (a.driveButtons[0].get(), firstButton);

    // The folder deleted: the next poll drops it and selects the stick.
    folder.dir.getChildFile ("media/Crate").deleteRecursively();
    a.timerCallback();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 1; }, 20000));
    EXPECT_EQ (a.shownDrivePath, stick ("MUSIC").getFullPathName());
    ASSERT_TRUE (waitForScanEnd (*view));
    EXPECT_EQ (titles (view->getTracks()), juce::StringArray ({ "Alpha" }));
}

// Four tracks across the root, House and Techno folders, with "Sunrise" appearing under both House
// and Techno. This lets the test show that the source filter and the search each narrow the list,
// and that the search also matches folder names.
TEST_F (UsbViewTest, SourceFilterAndSearchNarrowTogether)
{
    track ("MUSIC", "a.mp3", "Deep One", "Kim");
    track ("MUSIC", "House/b.mp3", "Warehouse", "Lee");
    track ("MUSIC", "House/c.mp3", "Sunrise", "Kim");
    track ("MUSIC", "Techno/d.mp3", "Sunrise Dub", "Max");
    plugIn ("8:17", "sdb1", "MUSIC");
    auto view = makeView();
    auto a = testAccess (*view);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 1; }, 20000));
    ASSERT_TRUE (waitForScanEnd (*view));
    // Four source buttons: all tracks, the root, House and Techno.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.sourceButtons.size() == 4; }, 20000));

    // Clicking a source button: the filter and the sidebar follow.
    juce::String houseLabel = "MUSIC / House";
    DjButton* houseButton = nullptr;
    for (auto& b : a.sourceButtons)
        if (b->getText() == houseLabel)
            houseButton = b.get();
    ASSERT_NE (houseButton, nullptr);
    // The click's own handler leaves the buttons alone (one of them is
    // running it); the sidebar is rebuilt right after it returns.
    houseButton->onClick();
    EXPECT_EQ (a.currentSource, houseLabel);
    const auto buttonFor = [&] (const juce::String& text) -> DjButton* {
        for (auto& b : a.sourceButtons)
            if (b->getText() == text)
                return b.get();
        return nullptr;
    };
    // Right after the click, the very same button object is still in the sidebar.
    EXPECT_EQ (buttonFor (houseLabel), houseButton);
    // The wait ends once a different object carries the House label, which means the sidebar has
    // been rebuilt after the handler returned.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return buttonFor (houseLabel) != nullptr && buttonFor (houseLabel) != houseButton; }, 20000));
    // The selected source's button uses the drive highlight colour at 18% opacity.
    EXPECT_EQ (buttonFor (houseLabel)->getBackgroundColour(), DjPalette::get (DjPalette::Role::driveHighlight).withAlpha (0.18f));
    auto shown = titles (a.filteredTracks);
    shown.sort (false);
    // Only the two tracks inside House pass the source filter.
    EXPECT_EQ (shown, juce::StringArray ({ "Sunrise", "Warehouse" }));

    a.searchBox.setText ("sunrise", true);   // the box reports the change through a posted message
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (titles (a.filteredTracks), juce::StringArray ({ "Sunrise" }));   // not the Techno one

    // A word of the folder name matches (the source is searched).
    a.currentSource = UsbLibraryView::allSources;
    a.searchBox.setText ("techno", true);
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (titles (a.filteredTracks), juce::StringArray ({ "Sunrise Dub" }));
    // The status uses the same "tracks" wording for a count of one.
    EXPECT_EQ (a.statusLabel.getText(), juce::String ("1 tracks"));
}

TEST_F (UsbViewTest, TableCellsLoadsAndDrags)
{
    track ("MUSIC", "a.mp3", "Alpha", "DJ", 3725.0);
    track ("MUSIC", "b.mp3", "Beta", "DJ", 0.0);
    plugIn ("8:17", "sdb1", "MUSIC");
    auto view = makeView();
    auto a = testAccess (*view);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return a.drives.size() == 1; }, 20000));
    ASSERT_TRUE (waitForScanEnd (*view));
    ASSERT_EQ (view->getNumRows(), 2);

    // 3725 s is 62 min 5 s, and minutes are not folded into hours. 59.9 s is cut down to 59 s
    // rather than rounded up, and zero shows as dashes.
    EXPECT_EQ (UsbLibraryView::formatDuration (3725.0), juce::String ("62:05"));
    EXPECT_EQ (UsbLibraryView::formatDuration (0.0), juce::String ("--:--"));
    EXPECT_EQ (UsbLibraryView::formatDuration (59.9), juce::String ("00:59"));

    std::vector<std::pair<int, juce::File>> loads;
    view->onLoadTrack = [&] (int deck, const juce::File& f) { loads.emplace_back (deck, f); };

    // A load cell reused for another row loads that row.
    std::unique_ptr<juce::Component> cell (view->refreshComponentForCell (0, 7, false, nullptr));
    auto* buttons = dynamic_cast<UsbLoadButtonsComponent*> (cell.get());
    ASSERT_NE (buttons, nullptr);
    // Passing the existing component back returns the same object, now bound to row 1.
    EXPECT_EQ (view->refreshComponentForCell (1, 7, false, cell.get()), cell.get());
    // Button 1 loads into deck 1, and the expected file shows it took row 1 rather than row 0, the
    // row the cell was first made for.
    buttons->getButton (1).triggerClick();
    // The load from the button is delivered through a posted message, so those messages are run
    // before counting loads.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].first, 1);
    EXPECT_EQ (loads[0].second, a.filteredTracks[1].file);

    // A synthetic event with a click count of 2, so the view treats it as a double-click.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                  view.get(), view.get(), juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    // A double-click loads row 0 into deck 0 straight away, with no message loop needed.
    view->cellDoubleClicked (0, 2, click);
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[1].first, 0);
    view->cellDoubleClicked (5, 2, click);   // a row that does not exist
    EXPECT_EQ (loads.size(), 2u);

    juce::SparseSet<int> rows;
    // With no rows selected, the description is void, so no drag begins.
    EXPECT_TRUE (view->getDragSourceDescription (rows).isVoid());
    // The range {0, 2} covers rows 0 and 1, since its end is exclusive. Their full paths are
    // joined by newlines.
    rows.addRange ({ 0, 2 });
    EXPECT_EQ (view->getDragSourceDescription (rows).toString(),
               a.filteredTracks[0].file.getFullPathName() + "\n" + a.filteredTracks[1].file.getFullPathName());
}

TEST_F (UsbViewTest, TextsInSpanishAndEnglish)
{
    // Each case pairs a language code with the texts expected for it. "pt" expects the English
    // texts, which shows that a language without its own texts falls back to English.
    struct Case { const char* language; const char* title; const char* column; const char* manual; const char* hint; };
    const Case cases[] = {
        { "es", "Biblioteca USB", "T\xc3\xadtulo", "Explorar Unidad o Carpeta Manualmente", "Buscar en USB..." },
        { "en", "USB Library", "Title", "Browse Drive or Folder Manually", "Search USB tracks..." },
        { "pt", "USB Library", "Title", "Browse Drive or Folder Manually", "Search USB tracks..." },
    };
    auto view = makeView();
    auto a = testAccess (*view);
    for (const auto& c : cases)
    {
        setLanguage (c.language);
        view->updateTexts();
        // The language code is streamed into the failure message, so a mismatch names the case
        // that failed.
        EXPECT_EQ (a.titleLabel.getText(), juce::String::fromUTF8 (c.title)) << c.language;
        EXPECT_EQ (a.table.getHeader().getColumnName (2), juce::String::fromUTF8 (c.column)) << c.language;
        EXPECT_EQ (a.manualButton.getText(), juce::String::fromUTF8 (c.manual)) << c.language;
        EXPECT_EQ (a.searchBox.getTextToShowWhenEmpty(), juce::String::fromUTF8 (c.hint)) << c.language;
    }
}

// The enumeration blocks until release is signalled, for up to 10 s. requestPoll must return at
// once, and results must reach onResult on the message thread.
TEST (DrivePoller, TheMessageThreadNeverWaitsForAnEnumeration)
{
    // A manual-reset event stays signalled once set, so any enumeration that starts after the
    // release does not block again.
    juce::WaitableEvent release { true };
    std::atomic<int> enumerations { 0 };
    DrivePoller poller ([&] {
        ++enumerations;
        release.wait (10000);
        return std::vector<DriveInfo> { { "/media/x", "X (sdx1)", juce::File ("/media/x"), false } };
    });

    std::vector<DrivePoller::Result> results;
    bool onMessageThread = true;
    poller.onResult = [&] (const DrivePoller::Result& r) {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        results.push_back (r);
    };

    const auto start = juce::Time::getMillisecondCounterHiRes();
    poller.requestPoll ({});
    // requestPoll returns the number of its request, and each Result carries the request it
    // answers in its request field.
    const auto second = poller.requestPoll ({ juce::File ("/nonexistent-dravik-folder") });
    // Repeats the same request while the first enumeration is still blocked.
    poller.requestPoll ({ juce::File ("/nonexistent-dravik-folder") });
    // Far below the 10 s the enumeration hangs for.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

    // The message loop keeps running while the enumeration hangs.
    int ticks = 0;
    // The predicate is never true, so the loop runs for the full 300 ms and counts how many times
    // it got to run.
    runMessageLoopUntil ([&] { ++ticks; return false; }, 300);
    EXPECT_GT (ticks, 5);
    // No result can arrive while the enumeration is still blocked.
    EXPECT_TRUE (results.empty());

    release.signal();
    // Waits for a result answering a request made after the second one, which means the repeated
    // requests were answered too.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! results.empty() && results.back().request > second; }, 20000));
    EXPECT_TRUE (onMessageThread);
    // Requests made during a poll are answered by one more poll, not one each.
    EXPECT_LE (enumerations.load(), 2);
    EXPECT_EQ (results.back().drives.size(), 1u);
    // The folder that does not exist is reported back by its full path.
    EXPECT_EQ (results.back().missingFolders, (std::vector<juce::String> { "/nonexistent-dravik-folder" }));
}
