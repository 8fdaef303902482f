/*
 * Checks the library cache against its file and its callers. The bytes LibraryCacheJson writes
 * must match the framework's JSON writer. A record hits only while the audio file's modification
 * time and size match. Saves happen only when something is dirty or the file is missing, and they
 * keep records loaded in the background. Corrupt files are kept aside under numbered names.
 * Results given from several threads land in order. Each test works in its own random temp folder
 * through CacheFolder, and most call waitUntilLoaded first, because the cache reads its file in
 * the background.
 */
#include "library/LibraryCache.h"

#include "engine/formats/AudioTagReader.h"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>
#include <vector>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Declared ahead of CacheFolder because its destructor calls it.
    bool setFolderReadOnly (const juce::File& dir, bool readOnly);

    struct CacheFolder
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("cache-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        CacheFolder() { dir.createDirectory(); }
        ~CacheFolder()
        {
            // Write permission comes back first, because a folder left read-only (or immutable) by
            // a test would make the delete below fail.
            setFolderReadOnly (dir, false);
            dir.deleteRecursively();
        }
        juce::File file() const { return dir.getChildFile ("library_cache.json"); }
    };

    // Makes a folder refuse new files: by its mode, or (for root, whom modes do
    // not stop) by the file system's immutable flag. False when neither works.
    bool setFolderReadOnly (const juce::File& dir, bool readOnly)
    {
        // For other users, mode 0555 removes write permission and 0755 restores it. For root,
        // chattr runs instead and counts only if it exits with code 0, waiting up to 10 s.
        if (::geteuid() != 0)
            return ::chmod (dir.getFullPathName().toRawUTF8(), readOnly ? 0555 : 0755) == 0;

        juce::ChildProcess chattr;
        if (! chattr.start (juce::StringArray { "chattr", readOnly ? "+i" : "-i", dir.getFullPathName() }))
            return false;
        chattr.waitForProcessToFinish (10000);
        return chattr.getExitCode() == 0;
    }

    // Writes exactly `bytes` zero bytes, since MemoryBlock is cleared on creation. The file's size
    // is then known, and size is one of the two things lookup compares.
    juce::File makeAudioStandIn (const juce::File& f, int bytes)
    {
        juce::MemoryBlock data ((size_t) bytes, true);
        f.replaceWithData (data.getData(), data.getSize());
        return f;
    }

    // Takes f's current modification time and size, so a lookup of f hits until the file changes.
    // Tempo 0 and key "--" mean no analysis yet.
    LibraryCacheEntry entryFor (const juce::File& f, const juce::String& title)
    {
        LibraryCacheEntry e;
        e.title = title;
        e.artist = "Artist";
        e.album = "Album";
        e.duration = 201.5;
        e.bpm = 0.0;
        e.key = "--";
        e.modTime = f.getLastModificationTime().toMilliseconds();
        e.size = f.getSize();
        return e;
    }

    // The text the framework's own JSON writer gives for the same records,
    // built the slow way (property by property).
    juce::String frameworkText (const std::vector<std::pair<juce::String, LibraryCacheEntry>>& entries)
    {
        // root is released into a var at the end, and each child object is handed to a var when
        // set as a property. toString is asked for one line and at most 15 decimal places. modTime
        // and size are cast to int64 so they are written as integers.
        auto root = std::make_unique<juce::DynamicObject>();
        for (auto& [path, e] : entries)
        {
            auto* o = new juce::DynamicObject();
            o->setProperty ("title", e.title);
            o->setProperty ("artist", e.artist);
            o->setProperty ("album", e.album);
            o->setProperty ("duration", e.duration);
            o->setProperty ("bpm", e.bpm);
            o->setProperty ("key", e.key);
            o->setProperty ("modTime", (juce::int64) e.modTime);
            o->setProperty ("size", (juce::int64) e.size);
            root->setProperty (juce::Identifier (path), juce::var (o));
        }
        return juce::JSON::toString (juce::var (root.release()), true, 15);
    }
}

TEST (LibraryCache, WrittenBytesAreThoseOfTheFrameworkWriter)
{
    std::vector<std::pair<juce::String, LibraryCacheEntry>> entries;
    // The titles cover a quote, a backslash, control bytes, DEL and multi-byte UTF-8 of several
    // lengths. The numbers include a tiny value and values with many decimals, to test how doubles
    // are written.
    const char* titles[] = { "Plain", "Quote \" and \\ backslash", "Tab\tNew\nline\r\a\b\f",
                             "Acc\xc3\xa9nt \xe2\x80\x94 dash", "Emoji \xf0\x9f\x8e\xb5 note", "Ctl \x01\x1f\x7f" };
    const double numbers[] = { 0.0, 128.0, 127.96, 0.1, 1.0e-7, 3599.4, 1234567.891, 60.000000001 };
    int n = 0;
    for (auto* t : titles)
    {
        LibraryCacheEntry e;
        e.title = juce::String::fromUTF8 (t);
        e.artist = "A/r\\tist";
        e.album = juce::String::fromUTF8 ("\xc3\x81lbum");
        // Duration and tempo read the table at offsets 0 and 3 modulo 8, so each record pairs two
        // different numbers. A size of 5000000000 * n passes 32 bits from n = 1.
        e.duration = numbers[n % 8];
        e.bpm = numbers[(n + 3) % 8];
        e.key = n % 2 == 0 ? "8A / Am" : "--";
        e.modTime = 1700000000123LL + n;
        e.size = (juce::int64) 5000000000LL * n;
        // Paths hold a quote and a non-ASCII character, so member names are escaped like values.
        entries.emplace_back ("/music/Folder " + juce::String (n) + juce::String::fromUTF8 ("/caf\xc3\xa9 \"") + juce::String (n) + ".mp3", e);
        ++n;
    }

    // Whole strings are compared, so any difference in spacing, escaping or number form fails. An
    // empty list must give "{}".
    EXPECT_EQ (LibraryCacheJson::toText (entries), frameworkText (entries));
    EXPECT_EQ (LibraryCacheJson::toText ({}), "{}");

    // And the framework reads our text back to the same records.
    LibraryCacheMap readBack;
    const auto text = LibraryCacheJson::toText (entries);
    ASSERT_EQ (LibraryCacheJson::read (text.toRawUTF8(), text.getNumBytesAsUTF8(), readBack), LibraryCacheJson::ReadResult::ok);
    ASSERT_EQ (readBack.size(), entries.size());
    for (auto& [path, e] : entries)
    {
        const auto& r = readBack.at (path);
        EXPECT_EQ (r.title, e.title);
        EXPECT_EQ (r.album, e.album);
        // The written number is the var's text for the double, which need not read back to the
        // same double. The expected value goes through that same text.
        EXPECT_EQ (r.duration, juce::var (e.duration).toString().getDoubleValue());
        EXPECT_EQ (r.modTime, e.modTime);
        EXPECT_EQ (r.size, e.size);
    }
}

TEST (LibraryCache, FileOnDiskIsExactlyTheJsonText)
{
    CacheFolder folder;
    const auto audio = makeAudioStandIn (folder.dir.getChildFile ("a.mp3"), 1234);
    {
        LibraryCache cache (folder.file());
        ASSERT_TRUE (cache.waitUntilLoaded (5000));
        cache.put (audio, entryFor (audio, "Song"));
        ASSERT_TRUE (cache.save());
    }
    const auto e = entryFor (audio, "Song");
    // The expected layout is one line, ": " after each name and ", " between members. A double is
    // written with a decimal point even when whole (0.0), and integers are written plain.
    const auto expected = "{\"" + audio.getFullPathName() + "\": {\"title\": \"Song\", \"artist\": \"Artist\", \"album\": \"Album\", "
                          "\"duration\": 201.5, \"bpm\": 0.0, \"key\": \"--\", \"modTime\": " + juce::String (e.modTime)
                          + ", \"size\": 1234}}";
    juce::MemoryBlock bytes;
    ASSERT_TRUE (folder.file().loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), expected);
    EXPECT_NE (((const unsigned char*) bytes.getData())[0], 0xef);   // no byte-order mark

    // An empty cache is an empty object.
    CacheFolder other;
    // An empty cache with no file yet still writes, because the file is missing.
    LibraryCache empty (other.file());
    ASSERT_TRUE (empty.save());
    EXPECT_EQ (other.file().loadFileAsString(), "{}");
}

TEST (LibraryCache, HitAndMissByModificationTimeAndSize)
{
    CacheFolder folder;
    const auto audio = makeAudioStandIn (folder.dir.getChildFile ("a.flac"), 1000);
    LibraryCache cache (folder.file());
    ASSERT_TRUE (cache.waitUntilLoaded (5000));
    cache.put (audio, entryFor (audio, "Song"));

    LibraryCacheEntry out;
    ASSERT_TRUE (cache.lookup (audio, out));
    EXPECT_EQ (out.title, "Song");

    // Same size, new time: a miss, and the output is left alone.
    out.title = "untouched";
    // The time moves 5 s forward while the size stays the same, so the miss comes from the time
    // alone.
    ASSERT_TRUE (audio.setLastModificationTime (audio.getLastModificationTime() + juce::RelativeTime::seconds (5)));
    EXPECT_FALSE (cache.lookup (audio, out));
    EXPECT_EQ (out.title, "untouched");

    // Put again with the new time: a hit; then a size change with the time set back: a miss.
    cache.put (audio, entryFor (audio, "Song 2"));
    ASSERT_TRUE (cache.lookup (audio, out));
    EXPECT_EQ (out.title, "Song 2");
    const auto time = audio.getLastModificationTime();
    // The file is rewritten one byte longer and its old time is put back, so only the size
    // differs.
    makeAudioStandIn (audio, 1001);
    audio.setLastModificationTime (time);
    EXPECT_FALSE (cache.lookup (audio, out));

    // A path that has no record misses.
    EXPECT_FALSE (cache.lookup (folder.dir.getChildFile ("missing.mp3"), out));
}

TEST (LibraryCache, PathsDifferingInCaseAreDifferentRecords)
{
    CacheFolder folder;
    const auto lower = makeAudioStandIn (folder.dir.getChildFile ("song.mp3"), 100);
    const auto upper = makeAudioStandIn (folder.dir.getChildFile ("SONG.mp3"), 100);
    LibraryCache cache (folder.file());
    cache.waitUntilLoaded (5000);
    cache.put (lower, entryFor (lower, "lower"));
    cache.put (upper, entryFor (upper, "upper"));
    // Keys compare path text with case, so two paths that differ only in letter case are two
    // records.
    EXPECT_EQ (cache.size(), 2u);

    LibraryCacheEntry out;
    ASSERT_TRUE (cache.lookup (lower, out));
    EXPECT_EQ (out.title, "lower");
    ASSERT_TRUE (cache.lookup (upper, out));
    EXPECT_EQ (out.title, "upper");
}

TEST (LibraryCache, SavedRecordsLoadInANewInstance)
{
    CacheFolder folder;
    const auto audio = makeAudioStandIn (folder.dir.getChildFile ("x.wav"), 300);
    {
        LibraryCache cache (folder.file());
        cache.waitUntilLoaded (5000);
        auto e = entryFor (audio, juce::String::fromUTF8 ("T\xc3\xadtulo \xf0\x9f\x8e\xb5"));
        e.bpm = 126.0;
        e.key = "5A / Cm";
        cache.put (audio, e);
        ASSERT_TRUE (cache.save());
        // A successful save clears the dirty flag, and a new instance that only loads the file is
        // clean as well.
        EXPECT_FALSE (cache.isDirty());
    }
    LibraryCache again (folder.file());
    ASSERT_TRUE (again.waitUntilLoaded (5000));
    LibraryCacheEntry out;
    ASSERT_TRUE (again.lookup (audio, out));
    EXPECT_EQ (out.title, juce::String::fromUTF8 ("T\xc3\xadtulo \xf0\x9f\x8e\xb5"));
    EXPECT_EQ (out.bpm, 126.0);
    EXPECT_EQ (out.key, "5A / Cm");
    EXPECT_FALSE (again.isDirty());
}

TEST (LibraryCache, SaveWritesOnlyWhenDirtyOrMissing)
{
    CacheFolder folder;
    LibraryCache cache (folder.file());
    cache.waitUntilLoaded (5000);
    ASSERT_TRUE (cache.save());
    ASSERT_TRUE (folder.file().existsAsFile());

    // A clean cache whose file exists writes nothing.
    folder.file().replaceWithText ("sentinel");
    // The cache is clean and the file exists, so save returns true without writing, even though
    // the file is no longer JSON.
    ASSERT_TRUE (cache.save());
    EXPECT_EQ (folder.file().loadFileAsString(), "sentinel");

    // A clean cache whose file was deleted writes it again.
    folder.file().deleteFile();
    ASSERT_TRUE (cache.save());
    EXPECT_EQ (folder.file().loadFileAsString(), "{}");
}

TEST (LibraryCache, UpdateAnalysisTouchesOnlyExistingRecords)
{
    CacheFolder folder;
    const auto audio = makeAudioStandIn (folder.dir.getChildFile ("a.mp3"), 10);
    LibraryCache cache (folder.file());
    cache.waitUntilLoaded (5000);
    cache.put (audio, entryFor (audio, "Song"));
    ASSERT_TRUE (cache.save());

    // bpm 0 and "--": no field changes, but the cache is dirty.
    cache.updateAnalysis (audio, 0.0, "--");
    EXPECT_TRUE (cache.isDirty());
    LibraryCacheEntry out;
    cache.lookup (audio, out);
    EXPECT_EQ (out.bpm, 0.0);
    EXPECT_EQ (out.key, "--");

    cache.updateAnalysis (audio, 128.0, "8A / Am");
    cache.lookup (audio, out);
    EXPECT_EQ (out.bpm, 128.0);
    EXPECT_EQ (out.key, "8A / Am");

    // No record: nothing is created.
    cache.updateAnalysis (folder.dir.getChildFile ("other.mp3"), 120.0, "1A / G#m");
    EXPECT_EQ (cache.size(), 1u);
}

// Results that arrive while other threads hold the map lock (a folder walk's
// lookups, a save copying the records) are set aside and applied by the next
// holder: none is lost, and for each file the result given last wins.
TEST (LibraryCache, AnalysisGivenWhileTheMapIsBusyIsKeptInOrder)
{
    CacheFolder folder;
    std::vector<juce::File> files;
    LibraryCache cache (folder.file());
    cache.waitUntilLoaded (5000);
    for (int i = 0; i < 4; ++i)
    {
        files.push_back (makeAudioStandIn (folder.dir.getChildFile ("t" + juce::String (i) + ".mp3"), 10 + i));
        cache.put (files.back(), entryFor (files.back(), "Song"));
    }

    std::atomic<bool> done { false };
    std::vector<std::thread> busy;
    // Two threads look up files[0] until done is set, keeping the map lock busy during every
    // update below.
    for (int t = 0; t < 2; ++t)
        busy.emplace_back ([&] {
            LibraryCacheEntry out;
            while (! done.load())
                cache.lookup (files[0], out);
        });

    // From two threads at once, each its own files, tempi rising.
    const auto give = [&] (int first) {
        for (int step = 1; step <= 2000; ++step)
            for (int i = first; i < first + 2; ++i)
                cache.updateAnalysis (files[(size_t) i], 60.0 + step * 0.05, juce::String (1 + step % 12) + "A");
    };
    std::thread other ([&] { give (2); });
    give (0);
    other.join();
    done = true;
    for (auto& b : busy)
        b.join();

    for (const auto& f : files)
    {
        LibraryCacheEntry out;
        ASSERT_TRUE (cache.getStoredEntry (f.getFullPathName(), out)) << f.getFileName();
        EXPECT_DOUBLE_EQ (out.bpm, 60.0 + 2000 * 0.05) << f.getFileName();
        EXPECT_EQ (out.key, juce::String (1 + 2000 % 12) + "A") << f.getFileName();
    }
}

TEST (LibraryCache, CorruptFileIsKeptAsideAndLoadsEmpty)
{
    // A truncated object, text that is not JSON, an array at the top, and valid JSON followed by
    // more text. Each is moved aside unchanged as .corrupt and the cache starts empty.
    const char* bad[] = { "{\"a\": {\"title\": \"x\"", "not json at all", "[1, 2, 3]", "{\"a\": {}} trailing" };
    for (auto* text : bad)
    {
        CacheFolder folder;
        folder.file().replaceWithText (text);
        {
            LibraryCache cache (folder.file());
            ASSERT_TRUE (cache.waitUntilLoaded (5000));
            EXPECT_EQ (cache.size(), 0u) << text;
            const auto aside = folder.dir.getChildFile ("library_cache.json.corrupt");
            ASSERT_TRUE (aside.existsAsFile()) << text;
            EXPECT_EQ (aside.loadFileAsString(), juce::String (text));
            // The next save writes a fresh file.
            EXPECT_TRUE (cache.save());
            EXPECT_EQ (folder.file().loadFileAsString(), "{}");
        }
    }
}

TEST (LibraryCache, SecondCorruptFileIsKeptUnderTheNextNumber)
{
    // Two bad caches at two starts in a row, then a third: each is kept, none
    // replaces the copy kept before it.
    CacheFolder folder;
    const char* bad[] = { "{\"first\": {\"title\": \"x\"", "second not json", "[\"third\"]" };
    // The first kept copy has no number, and later ones are numbered from 2, so no kept copy is
    // overwritten.
    const char* names[] = { "library_cache.json.corrupt", "library_cache.json.2.corrupt", "library_cache.json.3.corrupt" };
    for (int start = 0; start < 3; ++start)
    {
        folder.file().replaceWithText (bad[start]);
        LibraryCache cache (folder.file());
        ASSERT_TRUE (cache.waitUntilLoaded (5000));
        EXPECT_EQ (cache.size(), 0u);
        // Each round's save writes "{}", and the next round then replaces it with its own bad
        // text.
        EXPECT_TRUE (cache.save());
    }
    for (int i = 0; i < 3; ++i)
    {
        const auto kept = folder.dir.getChildFile (names[i]);
        ASSERT_TRUE (kept.existsAsFile()) << names[i];
        EXPECT_EQ (kept.loadFileAsString(), juce::String (bad[i])) << names[i];
    }
    EXPECT_EQ (folder.file().loadFileAsString(), "{}");
}

TEST (LibraryCache, EntriesThatAreNotObjectsAreSkipped)
{
    CacheFolder folder;
    // Values that are not objects (a string, a number) are skipped without counting as corruption.
    // Unknown members, even nested ones, are ignored, and missing texts stay empty. The size 6.9
    // is read as 6.
    folder.file().replaceWithText ("{\"/a.mp3\": \"text\", \"/b.mp3\": {\"title\": \"B\", \"bpm\": 120, \"extra\": [1, {\"x\": 2}], "
                                   "\"modTime\": 5, \"size\": 6.9}, \"/c.mp3\": 3}");
    LibraryCache cache (folder.file());
    ASSERT_TRUE (cache.waitUntilLoaded (5000));
    EXPECT_EQ (cache.size(), 1u);
    LibraryCacheEntry e;
    ASSERT_TRUE (cache.getStoredEntry ("/b.mp3", e));
    EXPECT_EQ (e.title, "B");
    EXPECT_EQ (e.artist, "");
    EXPECT_EQ (e.bpm, 120.0);
    EXPECT_EQ (e.modTime, 5);
    EXPECT_EQ (e.size, 6);
    EXPECT_FALSE (folder.dir.getChildFile ("library_cache.json.corrupt").exists());
}

TEST (LibraryCache, ReaderRefusesDeepNesting)
{
    // The 1000 nested arrays inside one value must be refused as malformed. Text of only
    // whitespace counts as empty, and a byte that is not valid UTF-8 is malformed.
    std::string deep = "{\"/a.mp3\": {\"title\": ";
    for (int i = 0; i < 1000; ++i) deep += "[";
    for (int i = 0; i < 1000; ++i) deep += "]";
    deep += "}}";
    LibraryCacheMap out;
    EXPECT_EQ (LibraryCacheJson::read (deep.data(), deep.size(), out), LibraryCacheJson::ReadResult::malformed);
    EXPECT_EQ (LibraryCacheJson::read ("  \r\n", 4, out), LibraryCacheJson::ReadResult::empty);
    const std::string badUtf8 = "{\"/a\xff.mp3\": {}}";
    EXPECT_EQ (LibraryCacheJson::read (badUtf8.data(), badUtf8.size(), out), LibraryCacheJson::ReadResult::malformed);
}

TEST (LibraryCache, FailedWriteKeepsCacheDirtyAndOldFileIntact)
{
    CacheFolder folder;
    const auto audio = makeAudioStandIn (folder.dir.getChildFile ("a.mp3"), 10);
    LibraryCache cache (folder.file());
    cache.waitUntilLoaded (5000);
    cache.put (audio, entryFor (audio, "First"));
    ASSERT_TRUE (cache.save());
    const auto before = folder.file().loadFileAsString();

    cache.put (audio, entryFor (audio, "Second"));
    // Where neither chmod nor chattr works, the test is skipped rather than failed.
    if (! setFolderReadOnly (folder.dir, true))
        GTEST_SKIP() << "no way to make a folder read-only here";
    EXPECT_FALSE (cache.save());
    EXPECT_TRUE (cache.isDirty());
    // The failed write leaves the old file as it was, neither emptied nor cut short.
    EXPECT_EQ (folder.file().loadFileAsString(), before);

    // Writable again: the next save writes the change (no new change needed).
    ASSERT_TRUE (setFolderReadOnly (folder.dir, false));
    // The change stays dirty through the failure, so this save writes it without a new put.
    EXPECT_TRUE (cache.save());
    EXPECT_FALSE (cache.isDirty());
    EXPECT_TRUE (folder.file().loadFileAsString().contains ("\"Second\""));
}

TEST (LibraryCache, RecordsStoredBeforeTheLoadFinishesWin)
{
    CacheFolder folder;
    const auto audio = makeAudioStandIn (folder.dir.getChildFile ("a.mp3"), 10);
    {
        LibraryCache cache (folder.file());
        cache.waitUntilLoaded (5000);
        cache.put (audio, entryFor (audio, "Old"));
        cache.save();
    }
    // A save never replaces the file with less than it held, even right after construction.
    LibraryCache cache (folder.file());
    const auto other = makeAudioStandIn (folder.dir.getChildFile ("b.mp3"), 10);
    cache.put (other, entryFor (other, "New"));
    ASSERT_TRUE (cache.save());
    EXPECT_EQ (cache.size(), 2u);
    const auto text = folder.file().loadFileAsString();
    EXPECT_TRUE (text.contains ("\"Old\""));
    EXPECT_TRUE (text.contains ("\"New\""));
}

TEST (LibraryCache, AnalysisSaveIsThrottledAndRunsOnTheWorker)
{
    CacheFolder folder;
    const auto audio = makeAudioStandIn (folder.dir.getChildFile ("a.mp3"), 10);
    LibraryCache cache (folder.file());
    cache.waitUntilLoaded (5000);
    cache.put (audio, entryFor (audio, "Song"));
    ASSERT_TRUE (cache.save());   // the last save is now: no save within 25 s
    // The new result makes the cache dirty, but 300 ms later the file still lacks it.
    cache.updateAnalysis (audio, 130.0, "1A / G#m");
    juce::Thread::sleep (300);
    EXPECT_TRUE (cache.isDirty());
    EXPECT_FALSE (folder.file().loadFileAsString().contains ("\"bpm\": 130"));

    // The save is polled for up to 5 s (500 waits of 10 ms), and afterwards the dirty flag is
    // clear.
    cache.requestSave();
    for (int i = 0; i < 500 && ! folder.file().loadFileAsString().contains ("\"bpm\": 130.0"); ++i)
        juce::Thread::sleep (10);
    EXPECT_TRUE (folder.file().loadFileAsString().contains ("\"bpm\": 130.0"));
    EXPECT_FALSE (cache.isDirty());
}

TEST (LibraryCache, TextsAreKeptNoLongerThanATagIsRead)
{
    // A file written before texts were bounded holds a 10 MB artist; a record
    // stored now is given 10 MB texts. Neither keeps more than the bound, in
    // memory or in the file written after them.
    CacheFolder folder;
    // The artist, album and key texts are 10 million characters each, which is why the loads below
    // may wait up to 20 s.
    const std::string huge (10000000, 'a');
    const std::string shortTitle ("Short");
    folder.file().replaceWithText (juce::String::fromUTF8 (("{\"/old.mp3\": {\"title\": \"" + shortTitle + "\", \"artist\": \"" + huge
                                                            + "\", \"album\": \"" + huge + "\", \"duration\": 2.0, \"bpm\": 120, \"key\": \""
                                                            + huge + "\", \"modTime\": 1, \"size\": 2}}").c_str()));
    const auto limit = AudioTagReader::maxTextLength;
    {
        LibraryCache cache (folder.file());
        ASSERT_TRUE (cache.waitUntilLoaded (20000));
        LibraryCacheEntry old;
        ASSERT_TRUE (cache.getStoredEntry ("/old.mp3", old));
        EXPECT_EQ (old.title, juce::String (shortTitle));
        EXPECT_EQ (old.artist.length(), limit);
        EXPECT_EQ (old.album.length(), limit);
        // The key is only bounded here, not required to be exactly the limit.
        EXPECT_LE (old.key.length(), limit);
        EXPECT_EQ (old.duration, 2.0);

        LibraryCacheEntry fresh;
        fresh.title = juce::String::repeatedString ("t", 5000000);
        // The artist is built from two-byte UTF-8 characters. The bound counts characters, so the
        // stored text equals the first `limit` characters.
        fresh.artist = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 5000000);
        fresh.album = "Album";
        fresh.key = "8A / Am";
        cache.put (juce::File ("/new.mp3"), fresh);
        LibraryCacheEntry stored;
        ASSERT_TRUE (cache.getStoredEntry ("/new.mp3", stored));
        EXPECT_EQ (stored.title.length(), limit);
        EXPECT_EQ (stored.artist, fresh.artist.substring (0, limit));
        EXPECT_EQ (stored.album, juce::String ("Album"));
        ASSERT_TRUE (cache.save());
    }

    // Two records of four bounded texts each, and their names and figures.
    EXPECT_LT (folder.file().getSize(), 16 * 1024);
    LibraryCache reread (folder.file());
    ASSERT_TRUE (reread.waitUntilLoaded (20000));
    LibraryCacheEntry stored;
    ASSERT_TRUE (reread.getStoredEntry ("/new.mp3", stored));
    EXPECT_EQ (stored.title.length(), limit);
}
