// The library panel and its automix queue column, driven through the
// panel's own operations and drop targets: the table at 10,000 tracks, the
// view tabs, the texts, the MIDI browser, the downloads overlay, and the
// queue's drops, reorders, removals and badges.
#include "common/DownloadsFolder.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "engine/analysis/KeyAnalysis.h"
#include "library/LibraryFixtures.h"
#include "library/LoadButtonsComponent.h"
#include "support/ViewTestAccess.h"

#include <set>

namespace
{
    // Counts which rows the table asks to paint.
    struct CountingLibrary : LibraryComponent
    {
        using LibraryComponent::LibraryComponent;
        // Row indices the table asked to paint; paintTable clears the set before each snapshot.
        std::set<int> paintedRows;
        // Records the row and then paints as the base does, so the images the tests inspect are
        // the panel's own.
        void paintCell (juce::Graphics& g, int row, int column, int w, int h, bool selected) override
        {
            paintedRows.insert (row);
            LibraryComponent::paintCell (g, row, column, w, h, selected);
        }
    };

    // A queue track with a fixed tempo and a path under /music that need not exist. The queue
    // tests compare titles only.
    TrackItem makeTrack (const juce::String& title, double seconds = 240.0)
    {
        TrackItem t;
        t.title = title;
        t.artist = "Artist " + title;
        t.durationSeconds = seconds;
        t.bpm = 126.0;
        t.file = juce::File ("/music/" + title + ".wav");
        return t;
    }

    // One track per character, in order: "ABCD" gives tracks titled A, B, C and D. titlesOf turns
    // a queue back into that string, so orders can be compared as text.
    std::vector<TrackItem> makeQueue (const juce::String& titles)
    {
        std::vector<TrackItem> q;
        for (auto c : titles)
            q.push_back (makeTrack (juce::String::charToString (c)));
        return q;
    }

    juce::String titlesOf (const std::vector<TrackItem>& tracks)
    {
        juce::String s;
        for (auto& t : tracks)
            s << t.title;
        return s;
    }

    struct PanelTest : ::testing::Test
    {
        LibraryTestFolder folder;
        EngineFormats formats;
        std::unique_ptr<LibraryCache> cache;
        std::unique_ptr<CountingLibrary> library;

        // Every callback the panel fires is recorded here, so tests can check what it told the
        // main component and how often.
        std::vector<std::pair<int, juce::File>> loads;
        std::vector<juce::String> queueChanges;
        int starts = 0, stops = 0, smarts = 0;
        std::vector<int> settingsOpened;

        void SetUp() override
        {
            // Preference 1 is the language whose texts the tests below expect (e.g. "Detener
            // Automix"). TearDown restores it because TextsInEachLanguage switches languages.
            LanguageManager::getInstance().setLanguagePreference (1);
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            cache->waitUntilLoaded (5000);
            // The panel receives the shared pointer, so it holds the format manager jointly with
            // the fixture.
            library = std::make_unique<CountingLibrary> (formats.shared, *cache);
            library->setSize (1400, 600);
            library->onLoadTrack = [this] (int deck, const juce::File& f) { loads.emplace_back (deck, f); };
            library->onQueueChanged = [this] (const std::vector<TrackItem>& q) { queueChanges.push_back (titlesOf (q)); };
            library->onStartAutomix = [this] (const std::vector<TrackItem>&) { ++starts; };
            library->onStopAutomix = [this] { ++stops; };
            library->onSmartAutomix = [this] { ++smarts; };
            library->onOpenSettings = [this] (int tab) { settingsOpened.push_back (tab); };
        }

        void TearDown() override
        {
            // The panel is destroyed first; the cache and folder, declared earlier, are destroyed
            // after it.
            library.reset();
            LanguageManager::getInstance().setLanguagePreference (1);
        }

        LibraryComponent::TestAccess access() { return testAccess (*library); }
        LibraryComponent::AutomixQueueView& queueView() { return *access().queueView; }

        // Tracks that the metadata cache knows (files that do not exist have
        // time and size 0, which the records carry), added as single files.
        void fill (int n, const std::function<void (int, LibraryCacheEntry&)>& tweak = {})
        {
            // For track i: the title is zero-padded to five digits so title order equals number
            // order, artist is i % 97, album i % 13, duration 200 + i % 100 s and tempo 120 + i %
            // 10. For i = 9999 that gives 299 s and 129, which the table test reads back as
            // "04:59" and "129.0".
            for (int i = 0; i < n; ++i)
            {
                LibraryCacheEntry e;
                e.title = "Track " + juce::String (i).paddedLeft ('0', 5);
                e.artist = "Artist " + juce::String (i % 97);
                e.album = "Album " + juce::String (i % 13);
                e.duration = 200.0 + (i % 100);
                e.bpm = 120.0 + (i % 10);
                e.key = "5B";
                if (tweak)
                    tweak (i, e);
                const auto file = folder.dir.getChildFile ("none").getChildFile ("t" + juce::String (i) + ".wav");
                // The entry is stored before the track is added, so adding finds it in the cache.
                cache->put (file, e);
                library->addTrackFromFile (file, "Mis Archivos", {});
            }
            // After adding, the All Tracks source is selected so that the table lists every filled
            // track.
            library->selectSource ("Todas las Pistas");
        }

        // Must build the same path as fill, since rows and their kept texts are found by it.
        juce::File fileOfTrack (int i) const { return folder.dir.getChildFile ("none").getChildFile ("t" + juce::String (i) + ".wav"); }

        // The kept texts are looked up by the track's full path.
        const auto& textsOf (int trackIndex)
        {
            return access().rowTexts.at (fileOfTrack (trackIndex).getFullPathName());
        }

        // Taking the snapshot paints the table, so paintedRows holds just the rows this one paint
        // drew.
        juce::Image paintTable()
        {
            library->paintedRows.clear();
            return access().table.createComponentSnapshot (access().table.getLocalBounds());
        }

        // What the queue rows show: title, then "*" on air or ">" next.
        juce::String rowsShown()
        {
            juce::String s;
            for (auto& row : testAccess (queueView()).content->rows)
                s << row->track.title << (row->isOnAir ? "*" : "") << (row->isNext ? ">" : "");
            return s;
        }

        // A drag over the queue view, at the gap before row `gap`.
        juce::DragAndDropTarget::SourceDetails at (const juce::String& text, int gap)
        {
            return { text, nullptr, { 60, 2 + LibraryComponent::queueRowHeight * gap } };
        }
    };

    // A pixel matches when its red, green and blue are each within 11 of the colour; alpha is
    // ignored.
    bool hasColourNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto p = image.getPixelAt (x, y);
                if (std::abs (p.getRed() - colour.getRed()) < 12 && std::abs (p.getGreen() - colour.getGreen()) < 12
                    && std::abs (p.getBlue() - colour.getBlue()) < 12)
                    return true;
            }
        return false;
    }
}

//==============================================================================
TEST_F (PanelTest, TableOfTenThousandTracksPaintsOnlyVisibleRowsWithTheirFormats)
{
    // Rows 0 to 3 take edge values; all other rows keep fill's defaults.
    fill (10000, [] (int i, LibraryCacheEntry& e) {
        const double durations[] = { 59.6, 3599.4, 3600.0, 0.0 };
        const double tempos[] = { 127.96, 0.0, 99.94, 174.0 };
        const char* keys[] = { "8A / Am", "--", "12B / E", "" };
        if (i < 4)
        {
            e.duration = durations[i];
            e.bpm = tempos[i];
            e.key = keys[i];
        }
    });
    ASSERT_EQ (library->getNumRows(), 10000);
    auto& table = access().table;

    paintTable();
    // Rows are 34 px high; the extra row is one cut off at the bottom.
    const int visibleRows = (table.getHeight() - table.getHeaderHeight()) / 34 + 1;
    // The count may be one off either way, depending on where the last row is cut.
    EXPECT_GE ((int) library->paintedRows.size(), visibleRows - 1);
    EXPECT_LE ((int) library->paintedRows.size(), visibleRows + 1) << "only the rows on screen are painted";
    // The highest painted index equals count - 1 only when the painted rows run from 0 upwards
    // with no gaps, i.e. from the top of the table.
    EXPECT_EQ (*library->paintedRows.rbegin(), (int) library->paintedRows.size() - 1);

    // Durations, tempos and keys as the cells show them.
    const char* expectDuration[] = { "01:00", "59:59", "1:00:00", "--:--" };
    // 59.6 s rounds to "01:00" and 3599.4 to "59:59"; 3600 switches to hours as "1:00:00", and 0
    // shows "--:--". Tempos keep one decimal (127.96 gives "128.0", 99.94 gives "99.9"), and 0
    // shows "--".
    const char* expectTempo[] = { "128.0", "--", "99.9", "174.0" };
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (textsOf (i).duration, expectDuration[i]) << i;
        EXPECT_EQ (textsOf (i).tempo, expectTempo[i]) << i;
        // The cover is 34 - 14 = 20 px wide.
        EXPECT_EQ (textsOf (i).cover.getWidth(), 34 - 14) << "the cover is scaled to the cell once";
    }
    EXPECT_EQ (textsOf (0).keyDisplay, formatKeyDisplay ("8A / Am"));
    EXPECT_EQ (textsOf (0).keyColour, keyToColour ("8A / Am"));
    // Rows 0 and 2 have different keys, so their colours must differ.
    EXPECT_NE (textsOf (0).keyColour, textsOf (2).keyColour);

    // A row's texts are made once: painting again reuses them.
    const auto coverBefore = textsOf (5).cover;
    // juce::Image == is true only when both sides refer to the same shared image, so a rebuilt
    // cover with equal pixels would fail this.
    paintTable();
    EXPECT_TRUE (textsOf (5).cover == coverBefore) << "same image, not a new one";

    // Scrolled to the end: the last rows are painted, nothing from the top.
    table.scrollToEnsureRowIsOnscreen (9999);
    // After scrolling, the painted rows must be the last screenful, within one row.
    paintTable();
    EXPECT_EQ (*library->paintedRows.rbegin(), 9999);
    EXPECT_GE (*library->paintedRows.begin(), 9999 - visibleRows - 1);
    EXPECT_EQ (textsOf (9999).duration, "04:59");
    EXPECT_EQ (textsOf (9999).tempo, "129.0");
    EXPECT_LE (access().rowTexts.size(), 4096u) << "the kept texts are bounded";

    // The reused load cell of a row near the end loads that row's track.
    auto* cell = dynamic_cast<LoadButtonsComponent*> (table.getCellComponent (9, 9995));
    // Column 9 is the load column. The table reuses cell components, so this checks that the
    // component now showing row 9995 is bound to that row's track.
    ASSERT_NE (cell, nullptr);
    cell->deckButton (1).triggerClick();
    runMessageLoopFor (20);
    ASSERT_EQ (loads.size(), 1u);
    // Rows follow fill's order here, so row 9995's file is fileOfTrack(9995), and deckButton(1)
    // asks for deck 1.
    EXPECT_EQ (loads[0], (std::pair<int, juce::File> (1, fileOfTrack (9995))));
}

TEST_F (PanelTest, DeckMarksStayOnTheFirstTwoRowsWhateverTheSort)
{
    fill (50);
    // Column 3 is the title column, and false sorts it descending, so Track 00049 comes first.
    library->sortOrderChanged (3, false);
    ASSERT_EQ (library->getTrackList().getRow (0)->title, "Track 00049");

    const auto image = paintTable();
    const int top = access().table.getHeaderHeight();
    // The leftmost 38 px of a 34 px high row, where the deck marks are drawn.
    const auto firstColumn = [&] (int row) { return juce::Rectangle<int> (0, top + row * 34, 38, 34); };
    // Row 0 carries deck A's accent and row 1 deck B's, whichever tracks they show after sorting.
    // Row 2 carries neither.
    const auto deckA = DjPalette::get (DjPalette::Role::deckAAccent), deckB = DjPalette::get (DjPalette::Role::libraryAccent);
    EXPECT_TRUE (hasColourNear (image, firstColumn (0), deckA));
    EXPECT_FALSE (hasColourNear (image, firstColumn (0), deckB));
    EXPECT_TRUE (hasColourNear (image, firstColumn (1), deckB));
    EXPECT_FALSE (hasColourNear (image, firstColumn (2), deckA));
    EXPECT_FALSE (hasColourNear (image, firstColumn (2), deckB));

    // The first two rows are tinted, the others alternate.
    const auto lead = DjPalette::get (DjPalette::Role::libraryRowLead);
    // Sampled at x 300, 2 px into each row. Row 1, a lead row, differs from the odd-row colour
    // while row 3 has it. Row 0 is not the plain lead colour because it is blended over the table.
    const auto odd = DjPalette::get (DjPalette::Role::libraryRowOdd);
    EXPECT_NE (image.getPixelAt (300, top + 34 + 2), odd);
    EXPECT_EQ (image.getPixelAt (300, top + 3 * 34 + 2), odd);
    EXPECT_NE (image.getPixelAt (300, top + 2), lead) << "drawn at 60 % over the table";
}

TEST_F (PanelTest, TheFiveTabsSelectTheirViews)
{
    // Tab index to view mode. Tabs 2 and 3 are swapped: tab 2 (Sparkles) selects mode 3, and tab 3
    // (YouTube) selects mode 2.
    const int expectedModes[] = { 0, 1, 3, 2, 4 };
    auto& tabs = access().viewTabs;
    ASSERT_EQ (tabs.size(), 5);
    const LucideIcons::IconType icons[] = { LucideIcons::IconType::Music, LucideIcons::IconType::UsbDrive, LucideIcons::IconType::Sparkles,
                                            LucideIcons::IconType::YouTube, LucideIcons::IconType::SoundCloud };
    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (tabs[i]->getIcon(), icons[i]);
        // Tabs are 32 x 30 at x 5, stacked every 36 px from y 7.
        EXPECT_EQ (tabs[i]->getBounds(), juce::Rectangle<int> (5, 7 + 36 * i, 32, 30));
    }

    // This order visits each other view first and ends on the local one, tab 0.
    for (int i : { 1, 2, 3, 4, 0 })
    {
        tabs[i]->triggerClick();
        runMessageLoopFor (10);
        const int mode = expectedModes[i];
        EXPECT_EQ (library->getViewMode(), mode);
        // Mode 0 is the local library. Its table, search box, tree, queue and start button are
        // visible only there.
        const bool local = mode == 0;
        EXPECT_EQ (access().table.isVisible(), local);
        EXPECT_EQ (access().searchBox.isVisible(), local);
        EXPECT_EQ (access().folderTree->isVisible(), local);
        EXPECT_EQ (access().queueView->isVisible(), local);
        EXPECT_EQ (access().startAutomixButton.isVisible(), local);
        EXPECT_EQ (access().usbView->isVisible(), mode == 1);
        EXPECT_EQ (access().youTubeView->isVisible(), mode == 2);
        EXPECT_EQ (access().aiMatchView->isVisible(), mode == 3);
        EXPECT_EQ (access().soundCloudView->isVisible(), mode == 4);
        if (! local)
            for (auto* v : { static_cast<juce::Component*> (access().usbView.get()), access().youTubeView.get(), access().aiMatchView.get(), access().soundCloudView.get() })
            {
                if (v->isVisible())
                {
                    // The other views fill the panel to the right of the 42 px tab strip: 1358 x
                    // 600.
                    EXPECT_EQ (v->getBounds(), juce::Rectangle<int> (42, 0, 1400 - 42, 600));
                }
            }

        // The active tab takes its colours; the others are idle.
        for (int t = 0; t < 5; ++t)
        {
            const bool active = t == i;
            // Idle tabs keep libraryTabFace as their background; the active tab's background
            // differs from it.
            EXPECT_EQ (tabs[t]->getBackgroundColour() == DjPalette::get (DjPalette::Role::libraryTabFace), ! active) << t;
        }
    }
    EXPECT_EQ (tabs[1]->getBackgroundColour(), DjPalette::get (DjPalette::Role::libraryTabFace));
    EXPECT_EQ (tabs[0]->getTextColour(), DjPalette::get (DjPalette::Role::libraryAccent));
    tabs[1]->triggerClick();
    runMessageLoopFor (10);
    // The drives tab, when active, takes its own colour at 25 % alpha. Tab 0 keeps its accent text
    // even while idle.
    EXPECT_EQ (tabs[1]->getBackgroundColour(), DjPalette::get (DjPalette::Role::libraryDrivesTab).withAlpha (0.25f));
    EXPECT_EQ (tabs[0]->getTextColour(), DjPalette::get (DjPalette::Role::libraryAccent)) << "the first tab keeps its cyan";
}

TEST_F (PanelTest, TextsInEachLanguage)
{
    struct Case
    {
        // `preference` picks the language. The strings, given as UTF-8 bytes, are what the header
        // columns, buttons, search hint, tab tooltip and queue header should show.
        int preference;
        const char *title, *duration, *load, *add, *hint, *tab3, *queue, *start, *smart;
    };
    const Case cases[] = {
        { 1, "T\xc3\x8dTULO", "DURACI\xc3\x93N", "CARGAR", "A\xc3\xb1" "adir", "Explora Mis Archivos...", "Recomendaciones IA (AI Match)",
          "COLA DE REPRODUCCI\xc3\x93N", "Comenzar Automix", "AutoMix IA" },
        { 2, "TITLE", "DURATION", "LOAD", "Add", "Browse My Files...", "AI Match Recommendations", "PLAYBACK QUEUE", "Start Automix",
          "Smart AutoMix" },
        { 3, "T\xc3\x8dTULO", "DURA\xc3\x87\xc3\x83O", "CARREGAR", "Adicionar", "Explorar Meus Arquivos...",
          "Recomenda\xc3\xa7\xc3\xb5" "es IA (AI Match)", "FILA DE REPRODU\xc3\x87\xc3\x83O", "Iniciar Automix", "AutoMix IA" },
    };
    for (const auto& c : cases)
    {
        LanguageManager::getInstance().setLanguagePreference (c.preference);
        auto& header = access().table.getHeader();
        // Header column ids: 3 is title, 6 duration, 9 load and 7 BPM; the BPM name is the same in
        // every language.
        EXPECT_EQ (header.getColumnName (3), juce::String::fromUTF8 (c.title));
        EXPECT_EQ (header.getColumnName (6), juce::String::fromUTF8 (c.duration));
        EXPECT_EQ (header.getColumnName (9), juce::String::fromUTF8 (c.load));
        EXPECT_EQ (header.getColumnName (7), "BPM");
        EXPECT_EQ (access().addButton.getText(), juce::String::fromUTF8 (c.add));
        EXPECT_EQ (access().searchBox.getTextToShowWhenEmpty(), juce::String::fromUTF8 (c.hint));
        EXPECT_EQ (access().viewTabs[2]->getTooltip(), juce::String::fromUTF8 (c.tab3));
        // The SoundCloud tooltip is the same in all three languages.
        EXPECT_EQ (access().viewTabs[4]->getTooltip(), "SoundCloud DJ Streaming");
        EXPECT_EQ (access().queueHeaderLabel.getText(), juce::String::fromUTF8 (c.queue));
        EXPECT_EQ (access().startAutomixButton.getText(), juce::String::fromUTF8 (c.start));
        EXPECT_EQ (access().smartAutomixButton.getText(), juce::String::fromUTF8 (c.smart));
    }

    // The queue header counts the queued tracks.
    library->setAutomixQueue (makeQueue ("AB"));
    const char* counted[] = { "COLA \xc2\xb7 2 pistas", "QUEUE \xc2\xb7 2 tracks", "FILA \xc2\xb7 2 faixas" };
    // lang + 1 maps 0..2 to preferences 1..3, the same order as the cases above. The count of the
    // two queued tracks shows in each language.
    for (int lang = 0; lang < 3; ++lang)
    {
        LanguageManager::getInstance().setLanguagePreference (lang + 1);
        EXPECT_EQ (access().queueHeaderLabel.getText(), juce::String::fromUTF8 (counted[lang]));
    }
}

TEST_F (PanelTest, MidiBrowserMovesSelectsAndLoads)
{
    // With no rows, a load has nothing to select and fires no load.
    library->loadSelectedToDeck (0);
    EXPECT_TRUE (loads.empty()) << "an empty table loads nothing";

    fill (20);
    auto& table = access().table;
    library->browserRotate (1);
    EXPECT_EQ (table.getSelectedRow(), 0) << "+1 with no selection selects row 0";
    table.selectRow (2);
    // Rotation is clamped to the table: row 2 minus 5 stops at row 0, and row 18 plus 5 stops at
    // row 19, the last of 20.
    library->browserRotate (-5);
    EXPECT_EQ (table.getSelectedRow(), 0);
    table.selectRow (18);
    library->browserRotate (5);
    EXPECT_EQ (table.getSelectedRow(), 19);
    EXPECT_EQ (table.getNumSelectedRows(), 1);

    library->loadSelectedToDeck (1);
    ASSERT_EQ (loads.size(), 1u);
    EXPECT_EQ (loads[0].first, 1);
    EXPECT_EQ (loads[0].second, library->getTrackList().getRow (19)->file);

    // With nothing selected, a load first selects row 0 and then loads its track.
    table.deselectAllRows();
    library->loadSelectedToDeck (0);
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (table.getSelectedRow(), 0);
    EXPECT_EQ (loads[1].second, library->getTrackList().getRow (0)->file);

    // Push moves to the tree and back; coming back with no selection selects row 0.
    library->browserPush();
    EXPECT_TRUE (access().browserFocusOnTree);
    // The selection is cleared while the tree has focus, so the push back to the table must choose
    // a row itself.
    table.deselectAllRows();
    library->browserPush();
    EXPECT_FALSE (access().browserFocusOnTree);
    EXPECT_EQ (table.getSelectedRow(), 0);
}

TEST_F (PanelTest, KeysSelectAllAndLoadTheSelectedRow)
{
    // Ctrl+A is consumed even with no rows, and then selects none.
    EXPECT_TRUE (library->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a'))) << "consumed on an empty table";
    EXPECT_EQ (access().table.getNumSelectedRows(), 0);
    EXPECT_FALSE (library->keyPressed (juce::KeyPress ('1', {}, '1'))) << "nothing selected";

    fill (5);
    EXPECT_TRUE (library->keyPressed (juce::KeyPress ('a', juce::ModifierKeys::ctrlModifier, 'a')));
    EXPECT_EQ (access().table.getNumSelectedRows(), 5);
    // selectRow leaves only row 3 selected after the select-all.
    access().table.selectRow (3);
    // Digit keys load the selected row: '2' onto deck 1 and '1' onto deck 0. '3' is not handled
    // and loads nothing.
    EXPECT_TRUE (library->keyPressed (juce::KeyPress ('2', {}, '2')));
    EXPECT_TRUE (library->keyPressed (juce::KeyPress ('1', {}, '1')));
    EXPECT_FALSE (library->keyPressed (juce::KeyPress ('3', {}, '3')));
    ASSERT_EQ (loads.size(), 2u);
    EXPECT_EQ (loads[0], (std::pair<int, juce::File> (1, library->getTrackList().getRow (3)->file)));
    EXPECT_EQ (loads[1], (std::pair<int, juce::File> (0, library->getTrackList().getRow (3)->file)));
}

TEST_F (PanelTest, EmptyDownloadsShowTheOverlayForTheSavingState)
{
    for (bool saving : { false, true })
    {
        // The overlay's title and action depend on saveDownloadedTracks, so the setting is written
        // before the downloads source is selected.
        SettingsFile::write ("saveDownloadedTracks", saving);
        library->selectSource ("Descargas");
        auto& overlay = *access().downloadsOverlay;
        ASSERT_TRUE (overlay.isVisible());
        auto o = testAccess (overlay);
        EXPECT_EQ (o.titleLabel.getText(), juce::String::fromUTF8 (saving ? "A\xc3\xban no tienes canciones descargadas"
                                                                          : "Carpeta de Descargas vac\xc3\xad" "a"));
        // The overlay starts at the table's first row, just below its header.
        EXPECT_EQ (overlay.getBounds().getY(), access().table.getY() + access().table.getHeaderHeight());

        // When saving, the action switches to view mode 2 and hides the overlay, and
        // setViewMode(0) returns to the local view for the next pass. When not saving, the action
        // opens settings at tab 0.
        o.actionButton.triggerClick();
        runMessageLoopFor (10);
        if (saving)
        {
            EXPECT_EQ (library->getViewMode(), 2) << "go to YouTube";
            EXPECT_FALSE (overlay.isVisible());
            library->setViewMode (0);
        }
        else
        {
            EXPECT_EQ (settingsOpened, std::vector<int> { 0 });
        }
    }

    // Leaving the downloads source hides the overlay.
    library->selectSource ("Todas las Pistas");
    EXPECT_FALSE (access().downloadsOverlay->isVisible());
}

//==============================================================================
// The automix queue.
TEST_F (PanelTest, DraggedRowsLandInTheGapTheMarkShows)
{
    // `gap` is the gap above row `gap` in the original order. A row moved down is taken out first,
    // so it lands at gap - 1. For {0, 3}: A leaves ABCD, giving BCD, then goes in at index 2,
    // giving BCAD. A gap directly above or below the row leaves the order as it is, and a gap past
    // the end is clamped to 4.
    struct Case { int from, gap; const char* expected; const char* why; };
    const Case cases[] = {
        { 0, 3, "BCAD", "top row to the gap between C and D" },
        { 0, 4, "BCDA", "top row below the last" },
        { 3, 0, "DABC", "bottom row to the top" },
        { 1, 3, "ACBD", "middle row down" },
        { 2, 1, "ACBD", "middle row up" },
        { 2, 2, "ABCD", "the gap right above the row" },
        { 2, 3, "ABCD", "the gap right below the row" },
        { 3, 9, "ABCD", "bottom row below itself (past the end)" },
    };
    for (const auto& c : cases)
    {
        // C is on air: whatever moves, the ON AIR row stays C and NEXT the one after it.
        library->setAutomixQueue (makeQueue ("ABCD"));
        // C, at index 2, is on air in every case.
        library->setAutomixRunning (true);
        library->setAutomixCurrentIndex (2);
        queueChanges.clear();

        // The "automix_reorder:" prefix followed by a row index marks a drag from inside the
        // queue, as opposed to a file drag.
        const auto text = "automix_reorder:" + juce::String (c.from);
        auto& view = queueView();
        ASSERT_TRUE (view.isInterestedInDragSource (at (text, c.gap)));
        view.itemDragEnter (at (text, c.gap));
        // The drop mark sits at the gap, clamped to the row count.
        EXPECT_EQ (testAccess (view).content->dropIndex, juce::jmin (c.gap, 4)) << c.why;
        EXPECT_FALSE (testAccess (view).isFileDragOver);
        view.itemDropped (at (text, c.gap));
        // The mark is cleared once the drop has been handled.
        EXPECT_EQ (testAccess (view).content->dropIndex, -1);

        EXPECT_EQ (titlesOf (library->getAutomixQueue()), c.expected) << c.why;
        const bool moved = juce::String (c.expected) != "ABCD";
        // onQueueChanged fires once for a real move and not at all when the order stays the same.
        EXPECT_EQ (queueChanges.size(), moved ? 1u : 0u) << c.why;

        const auto order = juce::String (c.expected);
        // The on-air index follows C to its new place, and NEXT is the row after it.
        const int onAir = order.indexOfChar ('C');
        EXPECT_EQ (access().automixCurrentIndex, onAir) << c.why;
        juce::String expectedRows;
        for (int i = 0; i < 4; ++i)
            expectedRows << juce::String::charToString (order[i]) << (i == onAir ? "*" : "") << (i == onAir + 1 ? ">" : "");
        EXPECT_EQ (rowsShown(), expectedRows) << c.why;
        library->setAutomixRunning (false);
    }

    // Out-of-range moves change nothing.
    library->setAutomixQueue (makeQueue ("ABC"));
    // moveQueueItem takes a source index and a destination index, both of which must be rows. So
    // -1 and 3 (the size) are out of range, and 1 to 1 is no move.
    library->moveQueueItem (-1, 1);
    library->moveQueueItem (0, 3);
    library->moveQueueItem (1, 1);
    EXPECT_EQ (titlesOf (library->getAutomixQueue()), "ABC");
}

TEST_F (PanelTest, DropsQueueLongTracksAndIgnoreShortOnes)
{
    // Files outside the library: read on the spot.
    const auto jingle = folder.dir.getChildFile ("drops/jingle_45s.wav");
    // 8000 Hz keeps the files small: 45 s and 300 s of sine.
    const auto track = folder.dir.getChildFile ("drops/long_track.wav");
    jingle.getParentDirectory().createDirectory();
    ASSERT_TRUE (testaudio::writeSineWav (jingle, 8000.0, 1, 45 * 8000, 440.0, 0.3f));
    ASSERT_TRUE (testaudio::writeSineWav (track, 8000.0, 1, 300 * 8000, 440.0, 0.3f));

    auto& view = queueView();
    // A file drag shows the file highlight and no gap mark.
    view.itemDragEnter (at (jingle.getFullPathName(), 0));
    EXPECT_TRUE (testAccess (view).isFileDragOver);
    EXPECT_EQ (testAccess (view).content->dropIndex, -1);
    // Each line is a path. The blank line, the space-padded path with no file behind it and the
    // relative path queue nothing, and the 45 s jingle is too short. That leaves only the 300 s
    // track.
    view.itemDropped (at (jingle.getFullPathName() + "\n" + track.getFullPathName() + "\n\n  /no/such/file.wav \nrelative.wav", 0));
    EXPECT_FALSE (testAccess (view).isFileDragOver);

    ASSERT_EQ (library->getAutomixQueue().size(), 1u) << "the 45-second jingle is not queued";
    const auto& queued = library->getAutomixQueue()[0];
    EXPECT_EQ (queued.file, track);
    // A file read on the spot takes its title from its name, with underscores turned into spaces,
    // and gets fixed artist and album texts.
    EXPECT_EQ (queued.title, "long track");
    EXPECT_EQ (queued.artist, "Artista Local");
    EXPECT_EQ (queued.album, "Local Audio");
    EXPECT_NEAR (queued.durationSeconds, 300.0, 0.01);
    EXPECT_FALSE (library->getTrackList().contains (track)) << "a dropped file does not join the library";
    EXPECT_TRUE (queueChanges.empty()) << "drops tell the main component nothing";

    // Library tracks: copies, twice when dropped twice; short ones never.
    fill (3, [] (int i, LibraryCacheEntry& e) { e.duration = i == 1 ? 30.0 : (i == 2 ? 0.0 : 240.0); });
    // The three tracks last 240 s, 30 s and 0 s. The 30 s one is left out, but the 0 s one is
    // queued.
    const auto text = fileOfTrack (0).getFullPathName() + "\n" + fileOfTrack (1).getFullPathName() + "\n" + fileOfTrack (2).getFullPathName();
    // Although they are dropped at gap 0, the tracks go after the track already queued. Track 0,
    // dropped a second time, is queued a second time.
    view.itemDropped (at (text, 0));
    view.itemDropped (at (fileOfTrack (0).getFullPathName(), 0));
    EXPECT_EQ (titlesOf (library->getAutomixQueue()), "long trackTrack 00000Track 00002Track 00000");

    // The panel itself takes drops in its right 250 px (the column's buttons),
    // not over the table.
    const auto onStart = access().startAutomixButton.getBounds().getCentre();
    // Dragging over the queue area turns its highlight on; leaving turns it off.
    library->itemDragMove ({ fileOfTrack (0).getFullPathName(), nullptr, access().queueArea.getCentre() });
    EXPECT_TRUE (access().queueDropHighlight);
    library->itemDragExit ({ fileOfTrack (0).getFullPathName(), nullptr, onStart });
    EXPECT_FALSE (access().queueDropHighlight);
    // A drop on the start button, inside the queue column, appends track 2. The drop at the
    // table's centre is ignored, so the size goes from 4 to 5.
    library->itemDropped ({ fileOfTrack (2).getFullPathName(), nullptr, onStart });
    library->itemDropped ({ fileOfTrack (0).getFullPathName(), nullptr, access().table.getBounds().getCentre() });
    EXPECT_EQ (library->getAutomixQueue().size(), 5u);
    EXPECT_EQ (library->getAutomixQueue().back().title, "Track 00002");
}

TEST_F (PanelTest, RemovingTheOnlyEntryStopsAutomix)
{
    library->setAutomixQueue (makeQueue ("A"));
    EXPECT_TRUE (access().clearQueueButton.isVisible());
    ASSERT_EQ (testAccess (queueView()).content->rows.size(), 1u);

    // The row's delete cross.
    testAccess (queueView()).content->rows[0]->deleteButton.onClick();
    // The cross's handler is called directly, and the test then waits for the queue to empty.
    runMessageLoopUntil ([this] { return library->getAutomixQueue().empty(); }, 20000);

    EXPECT_TRUE (library->getAutomixQueue().empty());
    // Emptying the queue sends a stop even though automix is not running, plus one queue change
    // whose track list is empty.
    EXPECT_EQ (stops, 1) << "even though automix was not running";
    EXPECT_EQ (queueChanges, std::vector<juce::String> { "" });
    // With no tracks, the header shows its plain title without a count, and both the clear button
    // and the rows' viewport are hidden.
    EXPECT_EQ (access().queueHeaderLabel.getText(), juce::String::fromUTF8 ("COLA DE REPRODUCCI\xc3\x93N"));
    EXPECT_FALSE (access().clearQueueButton.isVisible());
    EXPECT_FALSE (testAccess (queueView()).viewport.isVisible());
    EXPECT_FALSE (access().automixRunning);

    // Removing from an empty queue does nothing, so there is no second stop.
    library->removeFromQueue (0);
    EXPECT_EQ (stops, 1) << "nothing to remove";
}

TEST_F (PanelTest, RemovingEntriesKeepsTheOnAirAndNextRows)
{
    // `current` is the on-air index before the removal (-1: no transition yet), and `index` is
    // what the panel keeps afterwards. For {2, 0}: A goes, so C moves to 1 and D, after it, is
    // next. When the on-air entry itself goes, the index points at the row before it, so the entry
    // that followed is still next and no row shows on air.
    struct Case { int current, removed; const char* rows; int index; const char* why; };
    const Case cases[] = {
        { 2, 0, "BC*D>", 1, "above the entry on air" },
        { 2, 3, "ABC*", 2, "below it: C stays on air, nothing follows" },
        { 1, 1, "AC>D", 0, "the entry on air itself: none on air, the next still next" },
        { 0, 0, "B>CD", -1, "the first entry on air" },
        { 3, 3, "ABC", 2, "the last entry on air: nothing comes next" },
        { -1, 0, "B>CD", -1, "before the first transition" },
    };
    for (const auto& c : cases)
    {
        library->setAutomixQueue (makeQueue ("ABCD"));
        library->setAutomixRunning (true);
        library->setAutomixCurrentIndex (c.current);
        library->removeFromQueue (c.removed);
        EXPECT_EQ (rowsShown(), c.rows) << c.why;
        EXPECT_EQ (access().automixCurrentIndex, c.index) << c.why;
        // None of these removals stops automix.
        EXPECT_EQ (stops, 0);
        library->setAutomixRunning (false);
    }

    // After the entry on air went, the main component first confirms the
    // derived index (still nothing on air), later names the new one.
    library->setAutomixQueue (makeQueue ("ABCD"));
    // After the on-air entry is removed, confirming index 0 still shows C as next with no row on
    // air. Moving D to the top keeps C next, now at the end, until index 2 names C as on air.
    library->setAutomixRunning (true);
    library->setAutomixCurrentIndex (1);
    library->removeFromQueue (1);
    library->setAutomixCurrentIndex (0);
    EXPECT_EQ (rowsShown(), "AC>D");
    library->moveQueueItem (2, 0);   // D to the top: C still comes next
    EXPECT_EQ (rowsShown(), "DAC>");
    library->setAutomixCurrentIndex (2);
    EXPECT_EQ (rowsShown(), "DAC*");
}

TEST_F (PanelTest, BadgesFollowTheIndexAndTheRunningFlag)
{
    library->setAutomixQueue (makeQueue ("ABCDE"));
    // While not running, no row has a badge. Once running with no index set, the first row is
    // next.
    EXPECT_EQ (rowsShown(), "ABCDE") << "not running: tempos only";
    library->setAutomixRunning (true);
    EXPECT_EQ (rowsShown(), "A>BCDE") << "running before the first transition";
    library->setAutomixCurrentIndex (2);
    EXPECT_EQ (rowsShown(), "ABC*D>E");
    // Stopping removes all badges, whatever the index.
    library->setAutomixRunning (false);
    EXPECT_EQ (rowsShown(), "ABCDE");
}

TEST_F (PanelTest, StartSmartAndClearButtonsFollowTheState)
{
    auto& start = access().startAutomixButton;
    auto& smart = access().smartAutomixButton;
    auto& clear = access().clearQueueButton;
    const auto click = [] (DjButton& b) { b.triggerClick(); runMessageLoopFor (10); };

    // With an empty queue the start button does nothing and keeps its idle face.
    click (start);
    EXPECT_EQ (starts, 0) << "an empty queue starts nothing";
    EXPECT_EQ (start.getBackgroundColour(), DjPalette::get (DjPalette::Role::queueIdleFace));

    library->setAutomixQueue (makeQueue ("AB"));
    EXPECT_EQ (start.getBackgroundColour(), DjPalette::get (DjPalette::Role::queueStartFace).withAlpha (0.25f));
    click (start);
    // Starting only asks the main component. The panel's running flag changes when
    // setAutomixRunning reports back.
    EXPECT_EQ (starts, 1);
    EXPECT_FALSE (access().automixRunning) << "the main component answers with the running state";

    library->setAutomixRunning (true);
    EXPECT_EQ (start.getText(), "Detener Automix");
    EXPECT_EQ (start.getIcon(), LucideIcons::IconType::Pause);
    EXPECT_FALSE (clear.isVisible());
    // While automix runs, the clear button is hidden, a clear request is ignored, and the start
    // button stops automix instead.
    library->clearQueueButtonClicked();
    EXPECT_EQ (library->getAutomixQueue().size(), 2u) << "no clearing while automix runs";
    click (start);
    EXPECT_EQ (stops, 1);

    library->setAutomixRunning (false);
    EXPECT_TRUE (clear.isVisible());
    // The header label is 212 px wide beside the clear button and widens to 234 px once the button
    // hides.
    EXPECT_EQ (access().queueHeaderLabel.getBounds().getWidth(), 212);
    click (clear);
    EXPECT_TRUE (library->getAutomixQueue().empty());
    EXPECT_FALSE (clear.isVisible());
    EXPECT_EQ (access().queueHeaderLabel.getBounds().getWidth(), 234);
    // Clearing resets the on-air index to -1 and fires no onQueueChanged.
    EXPECT_EQ (access().automixCurrentIndex, -1);
    EXPECT_TRUE (queueChanges.empty()) << "clearing fires no callback";

    // While a smart request is pending, both buttons are disabled, and even a direct call to the
    // click handler sends no second request.
    library->setSmartAutomixBusy (true);
    EXPECT_FALSE (smart.isEnabled());
    EXPECT_FALSE (start.isEnabled());
    EXPECT_EQ (smart.getText(), juce::String::fromUTF8 ("Consultando IA\xe2\x80\xa6"));
    testAccess (*library).smartAutomixButton.onClick();
    EXPECT_EQ (smarts, 0) << "no second request while one is pending";
    library->setSmartAutomixBusy (false);
    click (smart);
    EXPECT_EQ (smarts, 1);
    EXPECT_EQ (smart.getText(), "AutoMix IA");

    // A status text from automix shows until the next edit of the queue.
    library->setAutomixStatus ("Mezclando");
    // A status text replaces the header's text and tooltip until the queue next changes; after
    // that the count of queued tracks shows again.
    EXPECT_EQ (access().queueHeaderLabel.getText(), "Mezclando");
    EXPECT_EQ (access().queueHeaderLabel.getTooltip(), "Mezclando");
    library->addToQueue (makeQueue ("C"));
    EXPECT_EQ (access().queueHeaderLabel.getText(), juce::String::fromUTF8 ("COLA \xc2\xb7 1 pistas"));

    // The clear button belongs to the local view only.
    library->setViewMode (1);
    // View mode 1 hides the clear button. Back in mode 0 it shows again, since the queue still
    // holds a track.
    EXPECT_FALSE (clear.isVisible());
    library->setViewMode (0);
    EXPECT_TRUE (clear.isVisible());
}

TEST_F (PanelTest, KeyPillsShowEveryKeyWholeInTheKeyColumn)
{
    // Every key as the table shows it, painted in the KEY column at its
    // width (68 px) and in a wide cell: the text's ink must be as wide in
    // both (no letter cut off, no squeezing) and lie inside the cell.
    std::vector<juce::String> keys;
    // 12 pitch classes, each minor and major: 24 keys, one row per key.
    for (int pc = 0; pc < 12; ++pc)
        for (bool minor : { true, false })
            keys.push_back (KeyAnalysis::camelotOf (pc, minor) + " / " + KeyAnalysis::nameOf (pc, minor));
    fill ((int) keys.size(), [&keys] (int i, LibraryCacheEntry& e) { e.key = keys[(size_t) i]; });
    ASSERT_EQ (library->getNumRows(), (int) keys.size());
    const int columnWidth = access().table.getHeader().getColumnWidth (8);
    // Column 8 is the key column, 68 px wide.
    ASSERT_EQ (columnWidth, 68);

    // Paints one key cell into a transparent image 34 px high, so any nonzero alpha is something
    // the cell drew.
    const auto paintKey = [this] (int row, int width) {
        juce::Image image (juce::Image::ARGB, width, 34, true);
        juce::Graphics g (image);
        library->paintCell (g, row, 8, width, 34, false);
        return image;
    };
    // The pixel columns the pill covers, on its middle line.
    const auto pillOf = [&paintKey] (int row, int width) {
        const auto image = paintKey (row, width);
        juce::Range<int> pill;
        for (int x = 0; x < width; ++x)
            if (image.getPixelAt (x, 17).getAlpha() > 0)
                pill = pill.isEmpty() ? juce::Range<int> (x, x + 1) : pill.getUnionWith (juce::Range<int> (x, x + 1));
        return pill;
    };

    // The leftmost and rightmost pixel columns where the text is drawn
    // (opaque pixels: the pill's fill and outline are translucent).
    const auto inkOf = [&paintKey] (int row, int width) {
        const auto image = paintKey (row, width);
        juce::Range<int> ink;
        bool any = false;
        for (int x = 0; x < width; ++x)
            for (int y = 9; y < 25; ++y)
                if (image.getPixelAt (x, y).getAlpha() >= 150)
                {
                    ink = any ? ink.getUnionWith (juce::Range<int> (x, x + 1)) : juce::Range<int> (x, x + 1);
                    any = true;
                    break;
                }
        return ink;
    };

    for (int row = 0; row < library->getNumRows(); ++row)
    {
        const auto key = library->getTrackList().getRow (row)->key;
        SCOPED_TRACE (key);
        const auto inColumn = inkOf (row, columnWidth);
        const auto wide = inkOf (row, 200);
        // The wide cell draws the text whole; a length over 20 px confirms the scan found it.
        ASSERT_GT (wide.getLength(), 20);
        // Being within 1 px of the wide cell's ink width means the 68 px cell neither cut nor
        // squeezed the text.
        EXPECT_NEAR (inColumn.getLength(), wide.getLength(), 1);
        EXPECT_GE (inColumn.getStart(), 2);
        EXPECT_LE (inColumn.getEnd(), columnWidth - 2);

        // The text keeps clear of the pill's outline on both sides (whatever
        // the font's exact widths, a pill cut to the text loses a letter).
        const auto pill = pillOf (row, columnWidth);
        // At least 3 px between the text and the pill's edge on each side.
        EXPECT_GE (inColumn.getStart() - pill.getStart(), 3);
        EXPECT_GE (pill.getEnd() - inColumn.getEnd(), 3);
    }
}
