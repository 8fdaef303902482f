/*
 * Exercises the library panel end to end: each test builds a LibraryComponent over the fixture's
 * LibraryCache, feeds it files through addChosenFiles, startFolderImport or the downloads folder,
 * and checks the rows, sources, status, queue and analysis counts that result. Folder imports
 * finish in the background, so tests pump the message loop until isSyncing is false before reading
 * the list. Tag tests use a format that reads the "name=value" lines written into each file, while
 * audio tests use engineFormats with generated WAVs. Several tests time stops and imports against
 * FIFOs and dangling links, so a blocking open shows up as a timeout.
 */
#include "common/DownloadsFolder.h"
#include "library/AsyncFolderScanner.h"
#include "library/BackgroundBpmScanner.h"
#include "library/LibraryComponent.h"
#include "library/LibraryFixtures.h"
#include "support/ViewTestAccess.h"

namespace
{
    // gtest builds a new fixture for every test, so each test gets its own folder and cache file
    // and no record carries over.
    struct LibraryTest : ::testing::Test
    {
        LibraryTestFolder folder;
        // Held by shared pointer because the component takes its formats that way, as
        // engineFormats.shared shows.
        std::shared_ptr<juce::AudioFormatManager> tagFormats = std::make_shared<juce::AudioFormatManager>();
        EngineFormats engineFormats;
        // Built in SetUp so it reads its file from this test's folder.
        std::unique_ptr<LibraryCache> cache;

        void SetUp() override
        {
            // The true makes it the default format; the 10.0 is the length every readable tagged
            // file reports, checked as durationSeconds below.
            tagFormats->registerFormat (new TagTextFormat (10.0), true);
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            // The bool result is ignored here; tests that put records need the load done first, or
            // a late load could overwrite them.
            cache->waitUntilLoaded (5000);
        }

        // Writes the tag text under "files/", so every tagged file shares one directory the cases
        // can rebuild paths from.
        juce::File tagged (const juce::String& name, const juce::String& lines)
        {
            return folder.text ("files/" + name, lines);
        }

        // Returns null for a file not listed, so callers ASSERT_NE before touching the track.
        static const TrackItem* findTrack (const LibraryComponent& library, const juce::File& f)
        {
            const int i = library.getTrackList().indexOf (f);
            // indexOf gives a position in arrival order, the order operator[] uses; getRow instead
            // follows the sorted, filtered view.
            return i < 0 ? nullptr : &library.getTrackList()[i];
        }
    };
}

// The fallbacks shown by the cases: with no tags, "03_Artist_-_Song_(Official Video)" loses its
// underscores, its leading number and its suffix and splits at " - " into artist Artist and title
// Song. A tag title "A - B" splits the same way and overrides the artist tag. x3 shows a later
// TBPM=128 does not replace the rejected bpm=300, while tempo=40 is still in range.
TEST_F (LibraryTest, AddPathReadsTagsWithFallbacks)
{
    LibraryComponent library (tagFormats, *cache);
    struct Case { const char* name; const char* tags; const char* title; const char* artist; const char* album; double bpm; const char* key; bool queued; };
    const Case cases[] = {
        { "03_Artist_-_Song_(Official Video).mp3", "", "Song", "Artist", "Local Audio", 0.0, "--", true },
        { "x1.mp3", "artist=Local Artist\ntitle=A - B\nalbum=Alb (HQ)", "B", "A", "Alb", 0.0, "--", true },
        { "x2.mp3", "title=T\nartist=R\nTBPM=128\nkey=Am", "T", "R", "Local Audio", 128.0, "8A / Am", false },
        // A tempo out of range and a key text that names no key are unknown.
        { "x3.mp3", "title=T\nartist=R\nbpm=300\nTBPM=128\ninitialkey=xyz", "T", "R", "Local Audio", 0.0, "--", true },
        { "x4.mp3", "title=T\nartist=R\ntempo=40\nTKEY=7B", "T", "R", "Local Audio", 40.0, "7B / F", false },
        { "07 Song.mp3", "", "Song", "Artista Local", "Local Audio", 0.0, "--", true },
        { "y2mate.com - Cool Tune.mp3", "artist=Someone", "Cool Tune", "Someone", "Local Audio", 0.0, "--", true },
    };

    juce::Array<juce::File> files;
    for (auto& c : cases)
        files.add (tagged (c.name, c.tags));
    library.getAnalysisScanner().stop();   // keep the queue observable
    // All seven arrive in one call, in array order, which fixes the ids checked at the end.
    library.addChosenFiles (files);

    ASSERT_EQ (library.getTrackList().size(), (int) std::size (cases));
    for (auto& c : cases)
    {
        const auto* t = findTrack (library, folder.dir.getChildFile ("files").getChildFile (c.name));
        ASSERT_NE (t, nullptr) << c.name;
        EXPECT_EQ (t->title, c.title) << c.name;
        EXPECT_EQ (t->artist, c.artist) << c.name;
        EXPECT_EQ (t->album, c.album) << c.name;
        EXPECT_EQ (t->bpm, c.bpm) << c.name;
        EXPECT_EQ (t->key, c.key) << c.name;
        // Chosen files all go to "Mis Archivos" and have no root folder, unlike imported ones.
        EXPECT_EQ (t->source, "Mis Archivos");
        EXPECT_EQ (t->rootFolder, juce::File());
        EXPECT_NEAR (t->durationSeconds, 10.0, 1e-9);
    }
    // Ids are decimal strings counted from "1" in arrival order: the seventh file gets "7".
    EXPECT_EQ (library.getTrackList()[0].id, "1");
    EXPECT_EQ (library.getTrackList()[6].id, "7");
}

// "unreadable" is no tag text the format accepts, so only the name is used. "Name_Here" turns its
// underscore into a space, "12. Other" loses its number and dot and gets the default artist, and
// duration stays 0.
TEST_F (LibraryTest, UnreadableFileIsListedAndNotAnalysed)
{
    LibraryComponent library (tagFormats, *cache);
    library.addChosenFiles ({ tagged ("Band - Name_Here.mp3", "unreadable"), tagged ("12. Other.mp3", "unreadable") });
    ASSERT_EQ (library.getTrackList().size(), 2);
    const auto& a = library.getTrackList()[0];
    EXPECT_EQ (a.artist, "Band");
    EXPECT_EQ (a.title, "Name Here");
    EXPECT_EQ (a.album, "Local Audio");
    EXPECT_EQ (a.bpm, 0.0);
    EXPECT_EQ (a.key, "--");
    EXPECT_EQ (a.durationSeconds, 0.0);
    const auto& b = library.getTrackList()[1];
    EXPECT_EQ (b.title, "Other");
    EXPECT_EQ (b.artist, "Artista Local");
    // Zero pending and zero analysed: a file that could not be read is never queued for analysis.
    EXPECT_EQ (library.getAnalysisScanner().getPendingCount() + library.getAnalysisScanner().getAnalysedCount(), 0);
}

// A cache record whose time and size match the file is used instead of the file's tags and without
// the name cleanup, so "(Official Video)" stays.
TEST_F (LibraryTest, CacheRecordIsTakenAsItIs)
{
    const auto f = tagged ("cached.mp3", "title=From Tags");
    LibraryCacheEntry e;
    e.title = "From Cache (Official Video)";
    e.artist = "Cached Artist";
    e.album = "Cached Album";
    e.duration = 99.0;
    e.bpm = 101.0;
    e.key = "3A / Bbm";
    // Time and size are what the cache compares; a different value would make the record miss and
    // the tags be read.
    e.modTime = f.getLastModificationTime().toMilliseconds();
    e.size = f.getSize();
    cache->put (f, e);

    LibraryComponent library (tagFormats, *cache);
    library.addChosenFiles ({ f });
    const auto* t = findTrack (library, f);
    ASSERT_NE (t, nullptr);
    EXPECT_EQ (t->title, "From Cache (Official Video)");
    EXPECT_EQ (t->durationSeconds, 99.0);
    EXPECT_EQ (t->bpm, 101.0);
    // The record already has a tempo of 101, so nothing is queued.
    EXPECT_EQ (library.getAnalysisScanner().getPendingCount() + library.getAnalysisScanner().getAnalysedCount(), 0);
}

// one.wav is chosen twice in one call and then found again by the import; two.wav only by the
// import.
TEST_F (LibraryTest, SameFileTwiceByAnyPathLeavesOneTrack)
{
    LibraryComponent library (engineFormats.shared, *cache);
    const auto root = folder.dir.getChildFile ("House");
    const auto f = folder.wav ("House/one.wav");
    folder.wav ("House/Voze/two.wav");

    library.addChosenFiles ({ f, f });
    library.startFolderImport (root);
    // The import runs in the background; the wait is capped at 30 s.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library.isSyncing(); }, 30000));
    ASSERT_EQ (library.getTrackList().size(), 2);
    EXPECT_EQ (library.getTrackList()[0].source, "Mis Archivos");   // the first add wins
    // A sub-folder's source joins the imported folder's name and the relative path with " / ". Its
    // id "2" shows the duplicate adds used up no ids.
    EXPECT_EQ (library.getTrackList()[1].source, "House / Voze");
    EXPECT_EQ (library.getTrackList()[1].id, "2");
}

// An import selects the folder as the current source at once. The status is cyan (0, 229, 255)
// while syncing, then white and "House  5 ...", the count being the rows this source shows.
TEST_F (LibraryTest, FolderImportSelectsTheFolderAndStatusFollowsTheScan)
{
    LibraryComponent library (engineFormats.shared, *cache);
    const auto root = folder.dir.getChildFile ("House");
    for (int i = 0; i < 5; ++i)
        folder.wav ("House/h" + juce::String (i) + ".wav");
    folder.wav ("House/Voze/v.wav");

    library.startFolderImport (root);
    // Checked straight after the call, so the syncing state starts before any result arrives.
    EXPECT_TRUE (library.isSyncing());
    EXPECT_EQ (library.getCurrentSource(), "House");
    EXPECT_TRUE (library.getStatusText().contains ("Sincronizando: ") || library.getStatusText().contains ("Syncing: "));
    EXPECT_EQ (library.getStatusColour(), juce::Colour (0, 229, 255));

    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library.isSyncing(); }, 30000));
    EXPECT_EQ (library.getTrackList().size(), 6);
    EXPECT_EQ (library.getNumRows(), 5);   // "House" shows its own files, not "House / Voze"
    EXPECT_EQ (library.getStatusColour(), juce::Colours::white);
    EXPECT_TRUE (library.getStatusText().startsWith ("House  5 "));

    // "Todas las Pistas" is the all-tracks source, holding all six files.
    library.selectSource ("Todas las Pistas");
    EXPECT_EQ (library.getNumRows(), 6);

    // Unsync takes the sub-folder too, and a second import brings both back.
    library.removeSource ("House");
    // The sub-folder's source goes with its parent, so nothing is left.
    EXPECT_EQ (library.getTrackList().size(), 0);
    library.startFolderImport (root);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library.isSyncing(); }, 30000));
    EXPECT_EQ (library.getTrackList().size(), 6);

    // Unsyncing "Todas las Pistas" or "Descargas" does nothing.
    library.removeSource ("Todas las Pistas");
    library.removeSource ("Descargas");
    EXPECT_EQ (library.getTrackList().size(), 6);
}

// 600 non-audio files keep the import running long enough to remove its source mid-scan.
TEST_F (LibraryTest, UnsyncingAFolderStillImportingStopsTheImport)
{
    LibraryComponent library (engineFormats.shared, *cache);
    for (int i = 0; i < 600; ++i)
        folder.text ("Big/f" + juce::String (i) + ".wav", "not audio");
    library.startFolderImport (folder.dir.getChildFile ("Big"));
    // Only waits for the first row; the bool result is not checked.
    runMessageLoopUntil ([&] { return library.getTrackList().size() > 0; }, 10000);
    library.removeSource ("Big");
    // Removing the source ends the syncing state before it returns.
    EXPECT_FALSE (library.isSyncing());
    // 600 ms lets any scan results still in flight arrive; none may bring rows back.
    runMessageLoopFor (600);
    EXPECT_EQ (library.getTrackList().size(), 0);
    // With its source gone the selection falls back to all tracks.
    EXPECT_EQ (library.getCurrentSource(), "Todas las Pistas");
}

// An empty FLAC, random bytes named MP3 and M4A, and one real WAV: all four get rows.
TEST_F (LibraryTest, BadFilesInAScannedFolderShowAsRows)
{
    LibraryComponent library (engineFormats.shared, *cache);
    juce::MemoryBlock noise (8192);
    // A fixed seed of 5 makes the noise the same on every run.
    juce::Random (5).fillBitsRandomly (noise.getData(), noise.getSize());
    folder.bytes ("Mixed/zero.flac", {});
    folder.bytes ("Mixed/noise.mp3", noise);
    folder.bytes ("Mixed/noise.m4a", noise);
    folder.wav ("Mixed/fine.wav");

    library.startFolderImport (folder.dir.getChildFile ("Mixed"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library.isSyncing(); }, 30000));
    EXPECT_EQ (library.getNumRows(), 4);
    // Rows paint whatever they hold.
    juce::Image image (juce::Image::RGB, 200, 34, true);
    juce::Graphics g (image);
    // Nothing is asserted: each of the nine columns of every row only has to paint without
    // failing.
    for (int r = 0; r < library.getNumRows(); ++r)
        for (int column = 1; column <= 9; ++column)
            library.paintCell (g, r, column, 200, 34, false);
}

TEST_F (LibraryTest, FilterSortAndDragTextThroughTheComponent)
{
    // The scanner is stopped so analysis cannot change the tempos the sorts depend on.
    LibraryComponent library (tagFormats, *cache);
    library.getAnalysisScanner().stop();
    library.addChosenFiles ({ tagged ("a.mp3", "title=Zeta\nartist=X\nalbum=Rock Classics\nbpm=120"),
                              tagged ("b.mp3", "title=alpha\nartist=Y\nbpm=128"),
                              tagged ("c.mp3", "title=Mid\nartist=Z\nbpm=120") });
    library.selectSource ("Todas las Pistas");
    EXPECT_EQ (library.getNumRows(), 3);
    // The status ends with the row count in whichever of three languages is loaded.
    EXPECT_TRUE (library.getStatusText().endsWith ("  3 Canciones") || library.getStatusText().endsWith ("  3 Tracks")
                 || library.getStatusText().endsWith ("  3 Faixas"));

    // Column 3 sorts by title ignoring case: alpha, Mid, Zeta, so the files run b, c, a.
    library.sortOrderChanged (3, true);
    juce::SparseSet<int> rows;
    rows.addRange ({ 0, 3 });
    const auto dir = folder.dir.getChildFile ("files");
    // Drag text is the full paths of the chosen rows in display order, one per line.
    EXPECT_EQ (library.getDragSourceDescription (rows).toString(),
               dir.getChildFile ("b.mp3").getFullPathName() + "\n" + dir.getChildFile ("c.mp3").getFullPathName() + "\n"
                   + dir.getChildFile ("a.mp3").getFullPathName());

    // Column 7 descending sorts by tempo: 128 first, then the two 120s.
    library.sortOrderChanged (7, false);
    EXPECT_EQ (library.getTrackList().getRow (0)->title, "alpha");
    EXPECT_EQ (library.getTrackList().getRow (1)->title, "Zeta");   // equal tempo: arrival order
    EXPECT_EQ (library.getTrackList().getRow (2)->title, "Mid");

    // Spaces are trimmed and case ignored; "rock" matches a's album "Rock Classics".
    library.applyFilter ("  ROCK ");
    EXPECT_EQ (library.getNumRows(), 1);
    // An empty row set gives a void description, not an empty string.
    EXPECT_TRUE (library.getDragSourceDescription ({}).isVoid());

    std::vector<juce::File> loaded;
    library.onLoadTrack = [&] (int deck, const juce::File& f) { EXPECT_EQ (deck, 0); loaded.push_back (f); };
    // The event claims two clicks, as a double click carries.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &library, &library,
                                  juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 2, false);
    library.cellDoubleClicked (0, 3, click);
    // Row 5 lies past the one filtered row, so it loads nothing.
    library.cellDoubleClicked (5, 3, click);
    ASSERT_EQ (loaded.size(), 1u);
    EXPECT_EQ (loaded[0], dir.getChildFile ("a.mp3"));
}

// a gets a cache record with matching time and size but empty fields, so analysis results have a
// record to land in.
TEST_F (LibraryTest, AnalysisResultsMergeIntoRowsQueueAndCache)
{
    LibraryComponent library (tagFormats, *cache);
    library.getAnalysisScanner().stop();
    const auto a = tagged ("a.mp3", "title=A");
    const auto b = tagged ("b.mp3", "title=B\nbpm=125\nkey=5A");
    library.addChosenFiles ({ a, b });
    LibraryCacheEntry e;
    e.modTime = a.getLastModificationTime().toMilliseconds();
    e.size = a.getSize();
    cache->put (a, e);

    TrackItem queued;
    queued.file = a;
    // The queue holds a twice; entries no result reaches keep 124 and "8A", as checked below.
    library.setAutomixQueue ({ queued, queued });

    // A result above 250 arrives as 0 from the analysis: the key still applies.
    library.updateTrackAnalysis (a, 0.0, "8A / Am");
    // The tempo given after the analysis replaces the 0 it delivered.
    library.setTrackBpm (a, 127.0);
    library.setTrackBpm (b, 0.0);       // ignored
    library.setTrackKey (b, "--");      // ignored
    EXPECT_EQ (findTrack (library, a)->bpm, 127.0);
    EXPECT_EQ (findTrack (library, a)->key, "8A / Am");
    EXPECT_EQ (findTrack (library, b)->bpm, 125.0);
    // b's tag "5A" gains its key name, shown as "5A / Cm".
    EXPECT_EQ (findTrack (library, b)->key, "5A / Cm");

    // The record of a now stores the merged tempo and key.
    ASSERT_TRUE (cache->getStoredEntry (a.getFullPathName(), e));
    EXPECT_EQ (e.bpm, 127.0);
    EXPECT_EQ (e.key, "8A / Am");

    // The queue: only the first entry of the file takes the result, and its
    // row (the tempo badge) shows it after the coalesced refresh.
    ASSERT_EQ (library.getAutomixQueue().size(), 2u);
    EXPECT_EQ (library.getAutomixQueue()[0].bpm, 127.0);
    EXPECT_EQ (library.getAutomixQueue()[1].bpm, 124.0);
    // testAccess reaches the queue view's private rows.
    auto& rows = testAccess (*testAccess (library).queueView).content->rows;
    ASSERT_EQ (rows.size(), 2u);
    EXPECT_EQ (rows[0]->track.bpm, 124.0);   // not before the refresh
    // Waits up to 20 s for the refresh to reach the first row.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return rows.size() == 2 && rows[0]->track.bpm == 127.0; }, 20000));
    EXPECT_EQ (rows[0]->track.key, "8A / Am");
    EXPECT_EQ (rows[1]->track.bpm, 124.0);
    EXPECT_EQ (rows[1]->track.key, "8A");

    // A file no list holds changes only the cache (when it has a record).
    const auto other = tagged ("other.mp3", "");
    // other is in no list and has no cache record; the result must not add it.
    library.updateTrackAnalysis (other, 99.0, "1A");
    EXPECT_FALSE (library.getTrackList().contains (other));
}

// Every spelling of a key maps to one Camelot code with a key name: G#m, Abm and "g# minor" all
// give "1A / Abm", F# and Gb give "2B / F#", D# and Eb give "5B / Eb".
TEST_F (LibraryTest, KeysTaggedInAnySpellingGetTheirCodeAndSortInCamelotOrder)
{
    LibraryComponent library (tagFormats, *cache);
    library.getAnalysisScanner().stop();
    struct Case { const char* name; const char* tag; const char* key; };
    const Case cases[] = {
        { "a.mp3", "G#m", "1A / Abm" }, { "b.mp3", "12A", "12A / C#m" }, { "c.mp3", "D#", "5B / Eb" },
        { "d.mp3", "Abm", "1A / Abm" }, { "e.mp3", "A#m", "3A / Bbm" },  { "f.mp3", "C#", "3B / Db" },
        { "g.mp3", "F#", "2B / F#" },   { "h.mp3", "Gb", "2B / F#" },    { "i.mp3", "Eb", "5B / Eb" },
        { "j.mp3", "g# minor", "1A / Abm" },
    };
    for (auto& c : cases)
        folder.text (juce::String ("Keys/") + c.name, juce::String ("title=") + c.name + "\nbpm=120\nkey=" + c.tag);

    // A record of an earlier scan that kept the tag's spelling.
    const auto old = folder.text ("Keys/k.mp3", "title=k.mp3\nbpm=120\nkey=5A");
    LibraryCacheEntry e;
    e.title = "k.mp3";
    e.bpm = 120.0;
    e.key = "G#m";
    e.modTime = old.getLastModificationTime().toMilliseconds();
    e.size = old.getSize();
    cache->put (old, e);

    library.startFolderImport (folder.dir.getChildFile ("Keys"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library.isSyncing(); }, 30000));
    // The cases plus k.mp3.
    ASSERT_EQ (library.getTrackList().size(), (int) std::size (cases) + 1);
    for (auto& c : cases)
    {
        const auto* t = findTrack (library, folder.dir.getChildFile ("Keys").getChildFile (c.name));
        ASSERT_NE (t, nullptr) << c.name;
        EXPECT_EQ (t->key, c.key) << c.tag;
    }
    EXPECT_EQ (findTrack (library, old)->key, "1A / Abm");
    // Every file has a tempo and a key, so none is sent for analysis.
    EXPECT_EQ (library.getAnalysisScanner().getPendingCount() + library.getAnalysisScanner().getAnalysedCount(), 0)
        << "a key was found in every tag";

    // Camelot order: each spelling beside the other spellings of its key.
    library.sortOrderChanged (8, true);
    juce::StringArray shown;
    for (int r = 0; r < library.getNumRows(); ++r)
        shown.add (library.getTrackList().getRow (r)->key);
    EXPECT_EQ (shown.joinIntoString (","), "1A / Abm,1A / Abm,1A / Abm,1A / Abm,2B / F#,2B / F#,3A / Bbm,3B / Db,5B / Eb,5B / Eb,12A / C#m");
}

TEST_F (LibraryTest, BackgroundAnalysisFillsRowsOfAnImport)
{
    LibraryComponent library (engineFormats.shared, *cache);
    // 3-second sines at 440 and 220 Hz with no tags, so both go to analysis.
    folder.wav ("Sines/s1.wav", 3.0, 440.0);
    folder.wav ("Sines/s2.wav", 3.0, 220.0);
    library.startFolderImport (folder.dir.getChildFile ("Sines"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library.isSyncing(); }, 30000));
    ASSERT_EQ (library.getTrackList().size(), 2);

    // Both have no tags: both are analysed once; pure sines give a key but no tempo.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return library.getAnalysisScanner().getAnalysedCount() >= 2; }, 60000));
    // The scanner at rest (its run ended, its results handed over by its
    // 100 ms timer) before counting, however long the machine takes.
    auto& analysis = library.getAnalysisScanner();
    // Waits for the analysis thread to end with nothing pending.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! analysis.isThreadRunning() && analysis.getPendingCount() == 0; }, 60000));
    runMessageLoopFor (300);
    // Flushes messages posted while the run ended, so the count below includes every delivered
    // result.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    // Exactly two: neither file was analysed twice.
    EXPECT_EQ (library.getAnalysisScanner().getAnalysedCount(), 2);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ (library.getTrackList()[i].bpm, 0.0);
}

TEST_F (LibraryTest, DestroyingWithALongQueueReturnsQuickly)
{
    // Held as a const pointer; resetting it below needs the const_cast.
    const auto library = std::make_unique<LibraryComponent> (engineFormats.shared, *cache);
    const auto f = folder.wav ("long/one.wav", 60.0);
    juce::Array<juce::File> files;
    // Thirty copies of one 60-second file give a long analysis queue.
    for (int i = 0; i < 30; ++i)
    {
        const auto link = folder.dir.getChildFile ("long/l" + juce::String (i) + ".wav");
        f.copyFileTo (link);
        files.add (link);
    }
    library->addChosenFiles (files);
    // 100 ms lets the analysis begin, so the destructor has a running thread to stop.
    runMessageLoopFor (100);

    // Working through the thirty one-minute files would take many seconds;
    // a stop takes a moment, or a little longer when the machine is so busy
    // that the nice-19 analysis thread waits for a turn to see it.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const_cast<std::unique_ptr<LibraryComponent>&> (library).reset();
    // Destruction under 5 s shows the work stopped rather than finished.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);
    // Results posted before the destruction are delivered now, with the component gone.
    runMessageLoopFor (200);   // results posted before are dropped safely
}

TEST_F (LibraryTest, FifoAndDanglingLinkInAnImportedFolderAreNotListedAndBlockNothing)
{
    auto library = std::make_unique<LibraryComponent> (engineFormats.shared, *cache);
    const auto fine = folder.wav ("Odd/fine.wav");
    // Each AudioNamedFifo makes a named pipe at the path; the comments below put its guard at 20
    // s.
    AudioNamedFifo pipe (folder.dir.getChildFile ("Odd/pipe.mp3"));
    AudioNamedFifo deeper (folder.dir.getChildFile ("Odd/Sub/deeper.wav"));
    // A link whose target does not exist, with an audio extension.
    const auto dangling = danglingLink (folder.dir.getChildFile ("Odd/gone.flac"));
    const auto danglingDeeper = danglingLink (folder.dir.getChildFile ("Odd/Sub/gone.mp3"));

    // The import finishes, long before the FIFOs' guards would let a
    // blocked open go (20 s), however busy the machine.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    library->startFolderImport (folder.dir.getChildFile ("Odd"));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! library->isSyncing(); }, 30000));
    // Finishing within 10 s shows no open of a FIFO waited on its guard.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);

    // Only the real file is listed; pipes and dangling links are skipped at any depth.
    ASSERT_EQ (library->getTrackList().size(), 1);
    EXPECT_EQ (library->getTrackList()[0].file, fine);
    for (const auto& f : { pipe.file, deeper.file, dangling, danglingDeeper })
        EXPECT_FALSE (library->getTrackList().contains (f)) << f.getFullPathName();

    // Unsyncing the folder and quitting while its import runs again return
    // long before a blocked open would be let go (20 s). A stop may itself
    // wait up to 2 s for the walk before it lets go of it, and a busy
    // machine adds to that: the bound only catches a wait for a FIFO.
    library->startFolderImport (folder.dir.getChildFile ("Odd"));
    auto t = juce::Time::getMillisecondCounterHiRes();
    // Removing the source during the second scan must not wait on a FIFO either.
    library->removeSource ("Odd");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t, 10000.0);
    EXPECT_EQ (library->getTrackList().size(), 0);

    library->startFolderImport (folder.dir.getChildFile ("Odd"));
    runMessageLoopFor (50);
    t = juce::Time::getMillisecondCounterHiRes();
    // Destroying the component during a third scan, bounded the same way.
    library.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t, 10000.0);
}

TEST_F (LibraryTest, FifoOrDanglingLinkChosenDroppedOrQueuedIsNeverOpened)
{
    LibraryComponent library (engineFormats.shared, *cache);
    const auto fine = folder.wav ("one/fine.wav", 2.0);
    // A blocked open would only be let go after 20 s: the nice-19 analysis
    // thread may need several seconds on a busy machine.
    AudioNamedFifo pipe (folder.dir.getChildFile ("one/pipe.wav"), 20000);
    const auto dangling = danglingLink (folder.dir.getChildFile ("one/gone.wav"));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The FIFO is first in the analysis queue, the real file after it.
    library.getAnalysisScanner().enqueue (pipe.file);
    library.addChosenFiles ({ pipe.file, dangling, fine });
    // The queue text names only the FIFO and the dangling link, so nothing may join the queue.
    library.addToQueueFromDescription (pipe.file.getFullPathName() + "\n" + dangling.getFullPathName());
    // All three calls together return within 10 s, so none opened the FIFO.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);

    ASSERT_EQ (library.getTrackList().size(), 1);
    EXPECT_EQ (library.getTrackList()[0].file, fine);
    EXPECT_TRUE (library.getAutomixQueue().empty());

    // The analysis thread skips the FIFO and goes on to the next file at once.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return library.getAnalysisScanner().getAnalysedCount() >= 1; }, 15000));
}

TEST_F (LibraryTest, FifoAndDanglingLinkInTheDownloadsFolderDoNotHoldTheStart)
{
    const auto downloads = DownloadsFolder::get();
    downloads.createDirectory();
    // 4410 samples at 44100 Hz: a 0.1-second mono sine.
    ASSERT_TRUE (testaudio::writeSineWav (downloads.getChildFile ("Artist - Song.wav"), 44100.0, 1, 4410, 440.0));
    {
        AudioNamedFifo pipe (downloads.getChildFile ("p.mp3"));
        const auto dangling = danglingLink (downloads.getChildFile ("gone.mp3"));

        const auto start = juce::Time::getMillisecondCounterHiRes();
        {
            LibraryComponent library (engineFormats.shared, *cache);
            // The downloads folder is read during construction, and the FIFO must not hold it up.
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
            ASSERT_EQ (library.getTrackList().size(), 1);
            // "Artist - Song" gives the title Song.
            EXPECT_EQ (library.getTrackList()[0].title, "Song");

            // A reload skips the pipe and the link again and leaves the one row.
            library.reloadDownloadsFolder();
            EXPECT_EQ (library.getTrackList().size(), 1);
        }
        // Covers the destructor as well as construction.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
    }
    // Removes the folder so later tests start without these files.
    downloads.deleteRecursively();
}

// At quit the panel stops its scan and analysis and hands the cache's save to
// the cache's writer thread: the file appears, whole, without anyone calling
// save().
TEST_F (LibraryTest, StoppingTheBackgroundWorkHasTheCacheWriterSaveIt)
{
    LibraryComponent library (engineFormats.shared, *cache);
    const auto f = folder.wav ("kept/one.wav");
    LibraryCacheEntry e;
    e.title = "Kept";
    e.bpm = 128.0;
    // Values only this record carries; the lookup below must match them exactly.
    e.modTime = 1234;
    e.size = 5678;
    cache->put (f, e);
    runMessageLoopFor (300);
    // 300 ms after a put no file exists, so a put alone does not trigger a save.
    ASSERT_FALSE (folder.cacheFile().exists()) << "a record alone does not make the cache write";

    // Stops the scan and analysis and hands the save to the cache's writer thread.
    library.stopBackgroundWork();
    // Waits for the file and for the cache to report nothing unsaved.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return folder.cacheFile().existsAsFile() && ! cache->isDirty(); }, 10000));

    // A second cache reading the same file shows the save was complete.
    LibraryCache reread (folder.cacheFile());
    ASSERT_TRUE (reread.waitUntilLoaded (5000));
    LibraryCacheEntry back;
    ASSERT_TRUE (reread.lookup (f, 1234, 5678, back));
    EXPECT_EQ (back.title, "Kept");
    EXPECT_EQ (back.bpm, 128.0);
}
