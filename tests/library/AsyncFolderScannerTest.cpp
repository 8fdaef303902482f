/*
 * Tests a scanner that walks a music folder on a background thread, makes a track row for each
 * accepted file (using tags, a cache or the file name), and delivers the rows to the message
 * thread in batches, followed by one finish call with a count and the scan's generation. Each test
 * builds files under a temporary folder, starts a scan and waits through a ScanRecorder, which
 * collects batches, progress counts, finish calls and generations. HeldScanTest keeps a walk stuck
 * inside a format's open, which shows that stopping or destroying the scanner returns within
 * AsyncFolderScanner::stopWaitMs and leaves no thread holding shared state.
 */
#include "library/LibraryFixtures.h"
#include "support/RegularFileHandleTestAccess.h"

#include <unistd.h>

namespace
{
    // Members are destroyed in reverse order: the recorder first, then the scanner, then the cache
    // it borrows by reference. This keeps the cache alive for the scanner's whole life.
    struct ScannerTest : ::testing::Test
    {
        LibraryTestFolder folder;
        EngineFormats formats;
        std::unique_ptr<LibraryCache> cache;
        std::unique_ptr<AsyncFolderScanner> scanner;
        ScanRecorder recorder;

        // The cache must exist before the scanner, which takes it by reference. The recorder
        // attaches only after the scanner exists.
        void SetUp() override
        {
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            scanner = std::make_unique<AsyncFolderScanner> (formats.shared, *cache);
            recorder.attach (*scanner);
        }

        juce::File root() const { return folder.dir.getChildFile ("Music"); }

        // A failed wait inside this void helper ends only the helper, so the calling test
        // continues and reports its own failures.
        void scan (const juce::String& label = "Mix")
        {
            scanner->startScan (root(), label);
            ASSERT_TRUE (recorder.waitForFinish());
        }
    };
}

// The root holds two files and two sub-folders, House (with a nested 2024) and Techno, so the
// ordering rule can be checked at two levels.
TEST_F (ScannerTest, FilesBeforeSubfoldersWithNestedSourceLabels)
{
    folder.wav ("Music/House/2024/deep.wav");
    folder.wav ("Music/House/h1.wav");
    folder.wav ("Music/top1.wav");
    folder.wav ("Music/Techno/t1.wav");
    folder.wav ("Music/top2.wav");
    scan();

    const auto items = recorder.all();
    ASSERT_EQ (items.size(), 5u);
    EXPECT_EQ (recorder.finishedCount, 5);

    // A folder's own files come before any file of its sub-folders, at every level.
    std::vector<juce::String> names;
    for (auto& t : items)
        names.push_back (t.file.getFileName());
    // Returns the index of a name, or names.size() when it is absent, so a missing file also makes
    // the ordering checks fail.
    const auto pos = [&] (const char* n) { return std::find (names.begin(), names.end(), juce::String (n)) - names.begin(); };
    EXPECT_LT (pos ("top1.wav"), pos ("h1.wav"));
    EXPECT_LT (pos ("top2.wav"), pos ("t1.wav"));
    EXPECT_LT (pos ("top2.wav"), pos ("deep.wav"));
    EXPECT_LT (pos ("h1.wav"), pos ("deep.wav"));

    EXPECT_EQ (recorder.find ("top1.wav")->source, "Mix");
    // A source label is the scan label followed by each sub-folder name on the path, joined with "
    // / ".
    EXPECT_EQ (recorder.find ("h1.wav")->source, "Mix / House");
    EXPECT_EQ (recorder.find ("deep.wav")->source, "Mix / House / 2024");
    EXPECT_EQ (recorder.find ("t1.wav")->source, "Mix / Techno");

    const auto* t = recorder.find ("top1.wav");
    EXPECT_EQ (t->rootFolder, root());
    EXPECT_FALSE (t->isDemo);
    // The id is the lowercase hex of the full path's 64-bit hash. The next check shows no zero
    // padding is added in front.
    EXPECT_EQ (t->id, juce::String::toHexString ((juce::int64) t->file.getFullPathName().hashCode64()).toLowerCase());
    EXPECT_FALSE (t->id.startsWith ("0"));
    EXPECT_NEAR (t->durationSeconds, 0.2, 0.001);
    // These values come from a file without tags: the album is the parent folder's name, the
    // artist is a fixed default, bpm is 0 and the key is "--".
    EXPECT_EQ (t->album, "Music");
    EXPECT_EQ (t->artist, "Artista Local");
    EXPECT_EQ (t->bpm, 0.0);
    EXPECT_EQ (t->key, "--");
}

// An empty label falls back to the root folder's own name, which then heads the nested labels as
// well.
TEST_F (ScannerTest, EmptyLabelUsesTheFolderName)
{
    folder.wav ("Music/a.wav");
    folder.wav ("Music/A/b.wav");
    scan ({});
    EXPECT_EQ (recorder.find ("a.wav")->source, "Music");
    EXPECT_EQ (recorder.find ("b.wav")->source, "Music / A");
}

// The files are not audio, yet each one still becomes a row. With at most 60 per batch, 150 rows
// need at least ceil(150/60) = 3 batches.
TEST_F (ScannerTest, BatchesHoldAtMostSixtyItems)
{
    for (int i = 0; i < 150; ++i)
        folder.text ("Music/f" + juce::String (i).paddedLeft ('0', 3) + ".wav", "not audio");
    scan();

    ASSERT_FALSE (recorder.batches.empty());
    size_t total = 0;
    for (auto& b : recorder.batches)
    {
        EXPECT_LE (b.size(), 60u);
        EXPECT_GE (b.size(), 1u);
        total += b.size();
    }
    EXPECT_EQ (total, 150u);
    EXPECT_EQ (recorder.finishedCount, 150);
    // 150 quick items: at least three deliveries (the 60th item flushes at once).
    EXPECT_GE (recorder.batches.size(), 3u);
    // Progress counts must strictly rise, so no delivery repeats or loses a count.
    for (size_t i = 1; i < recorder.progressCounts.size(); ++i)
        EXPECT_GT (recorder.progressCounts[i], recorder.progressCounts[i - 1]);
}

// Folders holding no accepted file still get a finish call (the wait succeeds), with a count of
// zero and no batch at all.
TEST_F (ScannerTest, EmptyFolderFinishesWithZeroAndNoBatch)
{
    root().getChildFile ("sub/deeper").createDirectory();
    folder.text ("Music/notes.txt");
    scan();
    EXPECT_EQ (recorder.finishedCount, 0);
    EXPECT_TRUE (recorder.batches.empty());
}

// Unlike an empty folder, a missing root gets no finish call. The test therefore waits for
// isScanning to go false and then drains the posted messages before checking.
TEST_F (ScannerTest, MissingRootEndsWithoutCallbacks)
{
    scanner->startScan (folder.dir.getChildFile ("nope"), "X");
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! scanner->isScanning(); }, 20000));
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (recorder.finishedCalls, 0);
    EXPECT_TRUE (recorder.batches.empty());
}

// Extensions match without regard to case. Names and folders starting with a dot are skipped, as
// are the listed system folders. A folder name containing a space is still entered. Files without
// an extension, or named only "mp3", are skipped.
TEST_F (ScannerTest, FileRules)
{
    const char* taken[] = { "Music/Track.MP3", "Music/a.wav", "Music/b.Flac", "Music/c.aiff", "Music/d.AIF", "Music/e.m4a",
                            "Music/f.aac", "Music/g.ogg", "Music/Visible Hidden/h.wav" };
    const char* skipped[] = { "Music/v.mp4", "Music/w.wma", "Music/x.m4b", "Music/._track.mp3", "Music/.hidden.mp3",
                              "Music/$Recycle.Bin/r.mp3", "Music/System Volume Information/s.mp3", "Music/.Trashes/t.mp3",
                              "Music/.git/g.mp3", "Music/noext", "Music/mp3" };
    for (auto* n : taken)
        folder.text (n);
    for (auto* n : skipped)
        folder.text (n);
    scan();

    std::set<juce::String> found;
    for (auto& t : recorder.all())
        found.insert (t.file.getRelativePathFrom (folder.dir));
    // Equal counts prove that no skipped file slipped in alongside the accepted ones.
    EXPECT_EQ (found.size(), std::size (taken));
    for (auto* n : taken)
        EXPECT_EQ (found.count (juce::String (n)), 1u) << n;
}

// One link points back to the root and one points a folder at itself. Each of the three files must
// still appear exactly once.
TEST_F (ScannerTest, SymlinkCyclesAreWalkedOnce)
{
    folder.wav ("Music/a.wav");
    folder.wav ("Music/Sub/b.wav");
    folder.wav ("Music/Sub/Deeper/c.wav");
    ASSERT_EQ (::symlink (root().getFullPathName().toRawUTF8(), root().getChildFile ("Sub/Deeper/back-to-root").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink (root().getChildFile ("Sub").getFullPathName().toRawUTF8(), root().getChildFile ("Sub/self").getFullPathName().toRawUTF8()), 0);
    scan();

    EXPECT_EQ (recorder.finishedCount, 3);
    std::set<juce::String> names;
    for (auto& t : recorder.all())
        names.insert (t.file.getFileName());
    EXPECT_EQ (names.size(), 3u);
}

// Links into /proc, /sys and /dev must not be followed. The 5-second bound would catch a walk that
// wandered into them.
TEST_F (ScannerTest, NeverEntersProcSysOrDev)
{
    folder.wav ("Music/a.wav");
    for (auto* target : { "/proc", "/sys", "/dev" })
        ASSERT_EQ (::symlink (target, root().getChildFile (juce::String (target).substring (1) + "-link").getFullPathName().toRawUTF8()), 0);

    const auto start = juce::Time::getMillisecondCounter();
    scan();
    EXPECT_EQ (recorder.finishedCount, 1);
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 5000u);

    // A scan of /proc itself finds nothing.
    ScanRecorder second;
    second.attach (*scanner);
    scanner->startScan (juce::File ("/proc"), "proc");
    ASSERT_TRUE (second.waitForFinish (5000));
    EXPECT_EQ (second.finishedCount, 0);
}

// Twenty nested levels, each adding " / Ln" to the label, check that deep paths are reached and
// labelled fully.
TEST_F (ScannerTest, TwentyDeepTree)
{
    juce::String path ("Music");
    juce::String label ("Mix");
    for (int i = 1; i <= 20; ++i)
    {
        path << "/L" << i;
        label << " / L" << i;
    }
    folder.wav (path + "/deep.wav");
    folder.wav ("Music/top.wav");
    scan();
    ASSERT_NE (recorder.find ("deep.wav"), nullptr);
    EXPECT_EQ (recorder.find ("deep.wav")->source, label);
    EXPECT_EQ (recorder.finishedCount, 2);
}

// The first scan of 400 files is still running when the second one starts. Only the second scan's
// finish and batches may arrive, all tagged with its newer generation.
TEST_F (ScannerTest, SupersededScanDeliversNothing)
{
    for (int i = 0; i < 400; ++i)
        folder.text ("Music/Old/f" + juce::String (i) + ".wav", "not audio");
    folder.wav ("Other/new1.wav");
    folder.wav ("Other/new2.wav");

    scanner->startScan (root().getChildFile ("Old"), "Old");
    // Let the first scan post some batches that are not delivered yet.
    juce::Thread::sleep (30);
    const auto firstGeneration = scanner->getGeneration();
    // Reassigning the recorder clears everything it collected, so anything from the first scan
    // that arrives later would show up below.
    recorder = {};
    recorder.attach (*scanner);
    scanner->startScan (folder.dir.getChildFile ("Other"), "Other");
    ASSERT_TRUE (recorder.waitForFinish());
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! scanner->isScanning(); }, 20000));
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());

    EXPECT_EQ (recorder.finishedCalls, 1);
    EXPECT_EQ (recorder.finishedCount, 2);
    EXPECT_GT (recorder.finishedGeneration, firstGeneration);
    for (auto& t : recorder.all())
        EXPECT_EQ (t.source, "Other");
    for (auto g : recorder.batchGenerations)
        EXPECT_EQ (g, recorder.finishedGeneration);
}

// After a stop, the scanner makes no finish call and delivers no batch, even for rows already
// found.
TEST_F (ScannerTest, StoppedScanDeliversNothingAndDestroyedScannerIsSafe)
{
    for (int i = 0; i < 300; ++i)
        folder.text ("Music/f" + juce::String (i) + ".wav", "x");
    scanner->startScan (root(), "Mix");
    juce::Thread::sleep (20);
    scanner->stopScan();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return ! scanner->isScanning(); }, 20000));
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (recorder.finishedCalls, 0);
    EXPECT_TRUE (recorder.batches.empty());

    scanner->startScan (root(), "Mix");
    juce::Thread::sleep (20);
    // Draining the messages after destruction checks that calls posted by the destroyed scanner
    // never reach the recorder.
    scanner.reset();   // posted calls arrive after the scanner is gone
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (recorder.finishedCalls, 0);
}

// The title tag's "(Official Video)" is stripped, TBPM is read as a number and TKEY is shown in
// the "8A / Am" form. The second file has no tags, so the underscores in its name become spaces
// and " - " splits it into artist and title.
TEST_F (ScannerTest, TagsAreReadAndCached)
{
    juce::StringPairArray tags;
    tags.set ("title", "Real Title (Official Video)");
    tags.set ("artist", "Real Artist");
    tags.set ("album", "Real Album");
    tags.set ("TBPM", "128");
    tags.set ("TKEY", "Am");
    folder.encoded ("Music/01 - File Artist - File Title.mp3", "sine=f=440", 1.0, tags);
    folder.wav ("Music/02_Someone_-_Something_(Official_Video).wav");
    scan();

    const auto* mp3 = recorder.find ("01 - File Artist - File Title.mp3");
    ASSERT_NE (mp3, nullptr);
    EXPECT_EQ (mp3->title, "Real Title");
    EXPECT_EQ (mp3->artist, "Real Artist");
    EXPECT_EQ (mp3->album, "Real Album");
    EXPECT_EQ (mp3->bpm, 128.0);
    EXPECT_EQ (mp3->key, "8A / Am");
    EXPECT_NEAR (mp3->durationSeconds, 1.0, 0.1);

    const auto* named = recorder.find ("02_Someone_-_Something_(Official_Video).wav");
    ASSERT_NE (named, nullptr);
    EXPECT_EQ (named->artist, "Someone");
    EXPECT_EQ (named->title, "Something");

    // Every file has a record with its time and size; a second scan takes the
    // records as they are (a changed record shows that no tag was read).
    LibraryCacheEntry e;
    ASSERT_TRUE (cache->lookup (mp3->file, e));
    EXPECT_EQ (e.title, "Real Title");
    e.title = "From Cache";
    cache->put (mp3->file, e);

    ScanRecorder second;
    second.attach (*scanner);
    scanner->startScan (root(), "Mix");
    ASSERT_TRUE (second.waitForFinish());
    EXPECT_EQ (second.find ("01 - File Artist - File Title.mp3")->title, "From Cache");
}

// Each broken or unreadable file must still produce a row, and none may end the scan early. The
// expected count is 7, one per file.
TEST_F (ScannerTest, BadFilesBecomeRowsAndNeverStopTheScan)
{
    juce::Random random (42);
    juce::MemoryBlock noise (64 * 1024);
    random.fillBitsRandomly (noise.getData(), noise.getSize());

    const auto flac = folder.encoded ("src/good.flac", "sine=f=300", 2.0);
    juce::MemoryBlock flacBytes;
    flac.loadFileAsData (flacBytes);
    // Keeping only the first third of a valid FLAC file gives a truncated stream.
    flacBytes.setSize (flacBytes.getSize() / 3);

    folder.bytes ("Music/zero.mp3", {});
    folder.bytes ("Music/truncated.flac", flacBytes);
    folder.bytes ("Music/noise.mp3", noise);
    folder.bytes ("Music/noise.m4a", noise);
    folder.bytes ("Music/noise.flac", noise);
    folder.bytes ("Music/Artist - Locked.wav", noise);
    ::chmod (root().getChildFile ("Artist - Locked.wav").getFullPathName().toRawUTF8(), 0);
    folder.wav ("Music/zz good.wav");
    scan();

    EXPECT_EQ (recorder.finishedCount, 7);
    for (auto* name : { "zero.mp3", "noise.mp3", "noise.m4a", "noise.flac" })
    {
        const auto* t = recorder.find (name);
        ASSERT_NE (t, nullptr) << name;
        // When a file can't be read, its title falls back to the file name without its extension.
        EXPECT_EQ (t->title, juce::String (name).upToLastOccurrenceOf (".", false, false));
        EXPECT_EQ (t->bpm, 0.0);
        EXPECT_EQ (t->key, "--");
    }
    const auto* locked = recorder.find ("Artist - Locked.wav");
    ASSERT_NE (locked, nullptr);
    EXPECT_EQ (locked->artist, "Artist");
    EXPECT_EQ (locked->title, "Locked");
    // An unreadable file still gets its artist and title from its name, but its duration is zero.
    EXPECT_EQ (locked->durationSeconds, 0.0);
    ASSERT_NE (recorder.find ("truncated.flac"), nullptr);
    ASSERT_NE (recorder.find ("zz good.wav"), nullptr);
    EXPECT_GT (recorder.find ("zz good.wav")->durationSeconds, 0.0);
}

namespace
{
    // The FIFO a test renames over a listed track, between the scan's look
    // at the entry and its open (RegularFileHandle's test pause).
    juce::File fifoTarget, fifoSpare;
    // The hook runs on the scan thread, so the count is atomic for the test thread to read.
    std::atomic<int> fifoSwaps { 0 };

    // Called before each open. Only the target is swapped, and rename replaces it in one step.
    // Once moved, the spare no longer exists, so any later call's rename fails and the count can't
    // pass 1.
    void renameFifoOverTarget (const juce::File& file)
    {
        if (file == fifoTarget && ::rename (fifoSpare.getFullPathName().toRawUTF8(), fifoTarget.getFullPathName().toRawUTF8()) == 0)
            ++fifoSwaps;
    }
}


// b.wav is listed as a regular file but opened as a FIFO. The releaser frees a blocked open only
// after 20 s, so finishing in under 10 s shows the open never waited.
TEST_F (ScannerTest, AFifoSwappedInBetweenTheListingAndTheOpenBlocksNothingAndIsNotListed)
{
    folder.wav ("Music/a.wav");
    fifoTarget = folder.wav ("Music/Sub/b.wav");
    folder.wav ("Music/Sub/c.wav");
    fifoSpare = folder.dir.getChildFile ("spare-fifo");
    ASSERT_EQ (::mkfifo (fifoSpare.getFullPathName().toRawUTF8(), 0644), 0);
    fifoSwaps = 0;
    // A scan that opened the FIFO would wait until this lets it go.
    FifoReleaser release (fifoTarget, 20000);

    // The hook is process-wide state. It is cleared before the first assertion below, so a failed
    // assertion can't leave it set for later tests.
    RegularFileHandle::TestAccess::setBeforeOpen (renameFifoOverTarget);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    scanner->startScan (root(), "Mix");
    const bool finished = recorder.waitForFinish (30000);
    const auto took = juce::Time::getMillisecondCounterHiRes() - start;
    RegularFileHandle::TestAccess::setBeforeOpen (nullptr);

    ASSERT_TRUE (finished);
    EXPECT_EQ (fifoSwaps.load(), 1);
    EXPECT_LT (took, 10000.0);
    EXPECT_NE (recorder.find ("a.wav"), nullptr);
    EXPECT_NE (recorder.find ("c.wav"), nullptr);
    EXPECT_EQ (recorder.find ("b.wav"), nullptr);
    EXPECT_EQ (recorder.finishedCount, 2);

    // Stopping a scan is quick too (nothing it does can wait on another process).
    scanner->startScan (root(), "Mix");
    const auto stopStart = juce::Time::getMillisecondCounterHiRes();
    scanner->stopScan();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - stopStart, 2000.0);
}

namespace
{
    // A walk held inside one file (its open does not return until the test
    // releases it), with formats the test holds jointly with the scanner.
    struct HeldScanTest : ::testing::Test
    {
        // The gate and the formats are shared pointers, so use_count shows whether the scan thread
        // still holds them.
        LibraryTestFolder folder;
        std::shared_ptr<StallingFormat::Gate> gate = std::make_shared<StallingFormat::Gate>();
        std::shared_ptr<juce::AudioFormatManager> formats = std::make_shared<juce::AudioFormatManager>();
        std::unique_ptr<LibraryCache> cache;
        std::unique_ptr<AsyncFolderScanner> scanner;
        ScanRecorder recorder;
        // Holders of the formats while no thread runs: the test and the scanner.
        long idleHolders = 0;

        void SetUp() override
        {
            formats->registerFormat (new StallingFormat (StallingFormat::Where::open, gate), true);
            folder.text ("Held/held.mp3", "stall");
            folder.text ("Open/a.mp3", "a");
            folder.text ("Open/b.mp3", "b");
            cache = std::make_unique<LibraryCache> (folder.cacheFile());
            scanner = std::make_unique<AsyncFolderScanner> (formats, *cache);
            // Taken after the scanner is built but before any scan starts: the holders while no
            // thread runs.
            idleHolders = formats.use_count();
            recorder.attach (*scanner);
            scanner->startScan (folder.dir.getChildFile ("Held"), "Mix");
            // SetUp returns only once the walk is inside the stalling open of held.mp3.
            ASSERT_TRUE (gate->entered.wait (30000));
        }

        // The release lets the held open return. The count must fall back to idleHolders, or to 1
        // if a test destroyed the scanner.
        void TearDown() override
        {
            gate->release.signal();
            // Whatever the test did, no thread may still use the fixture.
            EXPECT_TRUE (runMessageLoopUntil ([this] { return gate->left.load() && formats.use_count() == (scanner != nullptr ? idleHolders : 1); }, 20000));
        }
    };
}

// The walk is still held, so destruction can't join it. It has to give the walk up within the stop
// bound.
TEST_F (HeldScanTest, DestroyingTheScannerLetsGoOfTheHeldWalkWithinTheBound)
{
    EXPECT_LT (millisecondsTaken ([this] { scanner.reset(); }), AsyncFolderScanner::stopWaitMs + 1000.0);

    // The cache the walk borrowed goes too; then the open returns, and the
    // walk ends on its own without touching either (the sanitizer build
    // catches a touch) or delivering anything.
    cache.reset();
    gate->release.signal();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return gate->left.load() && formats.use_count() == 1; }, 20000));
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_TRUE (recorder.batches.empty());
    EXPECT_TRUE (recorder.progressCounts.empty());
    EXPECT_EQ (recorder.finishedCalls, 0);
}

// isScanning reports false even though the held thread is still inside its open.
TEST_F (HeldScanTest, AStopThatLetsGoReturnsWithinTheBoundAndTheNextScanWorks)
{
    EXPECT_LT (millisecondsTaken ([this] { scanner->stopScan(); }), AsyncFolderScanner::stopWaitMs + 1000.0);
    EXPECT_FALSE (scanner->isScanning());

    scanner->startScan (folder.dir.getChildFile ("Open"), "Mix");
    ASSERT_TRUE (recorder.waitForFinish());
    EXPECT_EQ (recorder.finishedCount, 2);
    // The new scan's finish carries the current generation, so nothing from the held walk gets
    // mixed in.
    EXPECT_EQ (recorder.finishedGeneration, scanner->getGeneration());
    for (auto g : recorder.batchGenerations)
        EXPECT_EQ (g, recorder.finishedGeneration);

    // The held walk ends once released and delivers nothing of its own.
    gate->release.signal();
    ASSERT_TRUE (runMessageLoopUntil ([this] { return gate->left.load() && formats.use_count() == idleHolders; }, 20000));
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (recorder.finishedCalls, 1);
    EXPECT_EQ (recorder.all().size(), 2u);

    // A walk that is not held is joined by the stop: its state is gone once
    // the stop returns.
    scanner->startScan (folder.dir.getChildFile ("Open"), "Mix");
    // A scan that is not held must hand back its share of the formats before the stop returns,
    // which the next line checks at once.
    scanner->stopScan();
    EXPECT_EQ (formats.use_count(), idleHolders);
}
