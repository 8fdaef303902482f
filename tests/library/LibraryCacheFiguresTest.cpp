// Figures read back from the cache file are checked like any input: a tempo,
// length or key out of range is unknown (so it is analysed or read again),
// never shown or written back as it was stored.
#include "library/LibraryCache.h"
#include "library/LibraryTrackList.h"

#include <gtest/gtest.h>

namespace
{
    // Each case gets a fresh temp folder whose name ends in a random 64-bit hex number, so no two
    // folders share a cache file. The destructor deletes the folder with everything written inside
    // it.
    struct CacheFolder
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("cache-figures-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        CacheFolder() { dir.createDirectory(); }
        ~CacheFolder() { dir.deleteRecursively(); }
        juce::File file() const { return dir.getChildFile ("library_cache.json"); }
    };

    // Builds one "path": {...} member of the cache object. Duration, bpm and key are pasted in
    // raw, so a caller passes quoted text for a string and bare text for a number. That lets the
    // cases mix numbers, strings and quoted words such as "Infinity".
    juce::String record (const juce::String& path, const juce::String& duration, const juce::String& bpm, const juce::String& key)
    {
        return "\"" + path + "\": {\"title\": \"T\", \"artist\": \"A\", \"album\": \"B\", \"duration\": " + duration
               + ", \"bpm\": " + bpm + ", \"key\": " + key + ", \"modTime\": 5, \"size\": 6}";
    }

    // One row of the table: the raw JSON text of the stored tempo and key, and what getStoredEntry
    // must give back for them. A tempo of 0.0 and a key of "--" stand for unknown.
    struct FigureCase
    {
        const char* bpm;
        const char* key;
        double expectedBpm;
        const char* expectedKey;
    };
}

TEST (LibraryCacheFigures, ATempoOrKeyOutOfRangeIsUnknownAndIsNotWrittenBack)
{
    // The tempo edges pinned here: 40 is kept, while 39.9 and 250.1 are not. Negatives, huge
    // exponents and the strings "Infinity" and "NaN" also become 0. Bad keys (quoted "1e308", free
    // words, a bare number) become "--" while the in-range tempo of the same record is kept. An
    // empty key with tempo 0 is kept as stored.
    const FigureCase cases[] = {
        { "1e9", "\"8A / Am\"", 0.0, "8A / Am" },
        { "1e308", "\"8A / Am\"", 0.0, "8A / Am" },
        { "\"Infinity\"", "\"8A / Am\"", 0.0, "8A / Am" },
        { "\"NaN\"", "\"8A / Am\"", 0.0, "8A / Am" },
        { "-120", "\"8A / Am\"", 0.0, "8A / Am" },
        { "39.9", "\"8A / Am\"", 0.0, "8A / Am" },
        { "250.1", "\"8A / Am\"", 0.0, "8A / Am" },
        { "124", "\"1e308\"", 124.0, "--" },
        { "124", "\"not a key at all\"", 124.0, "--" },
        { "124", "1e9", 124.0, "--" },
        // In range: kept as stored.
        { "40", "\"12B / E\"", 40.0, "12B / E" },
        { "128.5", "\"--\"", 128.5, "--" },
        { "0", "\"\"", 0.0, "" },
    };

    // A new folder and a new cache per case keep one case's corrected record from reaching the
    // next. SCOPED_TRACE puts the case's bpm and key text into any failure.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " / " + c.key);
        CacheFolder folder;
        // The duration 200.5 is in range in every case, so the duration and title checks show that
        // refusing one figure does not drop the record.
        folder.file().replaceWithText ("{" + record ("/music/a.mp3", "200.5", c.bpm, c.key) + "}");
        {
            LibraryCache cache (folder.file());
            ASSERT_TRUE (cache.waitUntilLoaded (5000));
            LibraryCacheEntry e;
            ASSERT_TRUE (cache.getStoredEntry ("/music/a.mp3", e));
            EXPECT_EQ (e.bpm, c.expectedBpm);
            EXPECT_EQ (e.key, juce::String (c.expectedKey));
            EXPECT_EQ (e.duration, 200.5);
            EXPECT_EQ (e.title, "T");

            // Sends the entry through applyTo and the list's tempo formatter, the path a figure
            // takes to the screen.
            TrackItem track;
            e.applyTo (track);
            EXPECT_NE (LibraryTrackList::formatBpm (track.bpm), "100000.0");
            // The save runs inside the block, and the cache is destroyed at the closing brace,
            // before a second instance reads the same file.
            ASSERT_TRUE (cache.save());
        }

        // The file now holds the checked figures: they load the same again.
        LibraryCache again (folder.file());
        ASSERT_TRUE (again.waitUntilLoaded (5000));
        LibraryCacheEntry e;
        ASSERT_TRUE (again.getStoredEntry ("/music/a.mp3", e));
        EXPECT_EQ (e.bpm, c.expectedBpm);
        EXPECT_EQ (e.key, juce::String (c.expectedKey));
        // The reloaded text already holds checked figures, so loading finds nothing to change and
        // the new instance stays clean.
        EXPECT_FALSE (again.isDirty()) << "nothing left to correct";
    }
}

TEST (LibraryCacheFigures, ARecordWithALengthOutOfRangeIsReadAgainFromItsFile)
{
    // Too large, negative, the strings "Infinity" and "NaN", and 1e7. Unlike a bad tempo or key, a
    // bad length drops the whole record.
    for (const char* duration : { "1e308", "-5", "\"Infinity\"", "\"NaN\"", "1e7" })
    {
        SCOPED_TRACE (duration);
        CacheFolder folder;
        const auto audio = folder.dir.getChildFile ("a.wav");
        audio.replaceWithText ("stand-in");
        const auto modTime = audio.getLastModificationTime().toMilliseconds();
        const auto size = audio.getSize();
        const auto path = audio.getFullPathName();
        // The a.wav record carries the real file's modification time and size, so a lookup would
        // otherwise hit and any miss comes from the duration alone. The second record, an hour
        // long, is in range throughout.
        folder.file().replaceWithText ("{\"" + path + "\": {\"title\": \"T\", \"artist\": \"A\", \"album\": \"B\", \"duration\": "
                                       + juce::String (duration) + ", \"bpm\": 124, \"key\": \"8A / Am\", \"modTime\": "
                                       + juce::String (modTime) + ", \"size\": " + juce::String (size) + "}, "
                                       + record ("/music/kept.mp3", "3600", "126", "\"5A / Cm\"") + "}");
        {
            LibraryCache cache (folder.file());
            ASSERT_TRUE (cache.waitUntilLoaded (5000));
            LibraryCacheEntry e;
            EXPECT_FALSE (cache.lookup (audio, e)) << "a miss: the scanner reads the file again";
            ASSERT_TRUE (cache.getStoredEntry ("/music/kept.mp3", e)) << "the good record stays";
            EXPECT_EQ (e.duration, 3600.0);
            EXPECT_EQ (e.bpm, 126.0);
            ASSERT_TRUE (cache.save());
        }
        const auto text = folder.file().loadFileAsString();
        // The dropped record is left out of the saved text as well, not only hidden from lookup.
        EXPECT_FALSE (text.contains (path)) << text;
        EXPECT_TRUE (text.contains ("/music/kept.mp3"));
    }
}

TEST (LibraryCacheFigures, StoredAndAnalysedFiguresOutOfRangeAreNotKept)
{
    CacheFolder folder;
    const auto audio = folder.dir.getChildFile ("b.wav");
    audio.replaceWithText ("stand-in");
    LibraryCache cache (folder.file());
    ASSERT_TRUE (cache.waitUntilLoaded (5000));

    // put receives an infinite length, a tempo of 1e9 and a nonsense key. Lookup still hits,
    // because modTime and size match, but the figures come back as 0, 0 and "--". Figures given by
    // a caller are checked like figures read from the file.
    LibraryCacheEntry e;
    e.title = "B";
    e.duration = std::numeric_limits<double>::infinity();
    e.bpm = 1.0e9;
    e.key = "nonsense";
    e.modTime = audio.getLastModificationTime().toMilliseconds();
    e.size = audio.getSize();
    cache.put (audio, e);

    LibraryCacheEntry out;
    ASSERT_TRUE (cache.lookup (audio, out));
    EXPECT_EQ (out.duration, 0.0);
    EXPECT_EQ (out.bpm, 0.0);
    EXPECT_EQ (out.key, "--");

    // A NaN tempo with the key "Infinity", then a tempo of 5000 with an empty key. Both leave the
    // unknown figures as they were.
    cache.updateAnalysis (audio, std::numeric_limits<double>::quiet_NaN(), "Infinity");
    cache.updateAnalysis (audio, 5000.0, {});
    ASSERT_TRUE (cache.lookup (audio, out));
    EXPECT_EQ (out.bpm, 0.0);
    EXPECT_EQ (out.key, "--");

    // An in-range result is stored, so the refusals above came from the values and not from the
    // record refusing updates.
    cache.updateAnalysis (audio, 127.0, "9A / Em");
    ASSERT_TRUE (cache.lookup (audio, out));
    EXPECT_EQ (out.bpm, 127.0);
    EXPECT_EQ (out.key, "9A / Em");
}

TEST (LibraryCacheFigures, TheListNeverShowsAFigureBeyondReason)
{
    // Lengths of 1e308, infinity and NaN show "--:--". 3725 s is 1 h, 2 min and 5 s, so it is
    // shown as "1:02:05" with hours. Tempos out of range show "--", and 124 is shown with one
    // decimal.
    EXPECT_EQ (LibraryTrackList::formatDuration (1.0e308), "--:--");
    EXPECT_EQ (LibraryTrackList::formatDuration (std::numeric_limits<double>::infinity()), "--:--");
    EXPECT_EQ (LibraryTrackList::formatDuration (std::numeric_limits<double>::quiet_NaN()), "--:--");
    EXPECT_EQ (LibraryTrackList::formatDuration (3725.0), "1:02:05");
    EXPECT_EQ (LibraryTrackList::formatBpm (std::numeric_limits<double>::infinity()), "--");
    EXPECT_EQ (LibraryTrackList::formatBpm (1.0e9), "--");
    EXPECT_EQ (LibraryTrackList::formatBpm (124.0), "124.0");
}
