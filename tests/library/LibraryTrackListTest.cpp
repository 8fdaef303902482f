#include "library/LibraryTrackList.h"

#include <gtest/gtest.h>

namespace
{
    TrackItem track (const juce::String& name, const juce::String& source = "Todas las Pistas")
    {
        TrackItem t;
        t.file = juce::File ("/music/" + name + ".mp3");
        t.title = name;
        t.artist = "Artist";
        t.album = "Album";
        t.source = source;
        return t;
    }

    std::vector<juce::String> rowTitles (const LibraryTrackList& list)
    {
        std::vector<juce::String> titles;
        for (int r = 0; r < list.getNumRows(); ++r)
            titles.push_back (list.getRow (r)->title);
        return titles;
    }
}

TEST (LibraryTrackList, EachPathOnceWithPositionIds)
{
    LibraryTrackList list;
    EXPECT_TRUE (list.add (track ("a")));
    EXPECT_TRUE (list.add (track ("b")));
    auto again = track ("a");
    again.title = "changed";
    EXPECT_FALSE (list.add (again));
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].title, "a");
    EXPECT_EQ (list[0].id, "1");
    EXPECT_EQ (list[1].id, "2");

    // Paths are compared exactly.
    auto upper = track ("A");
    EXPECT_TRUE (list.add (upper));
}

TEST (LibraryTrackList, SourceSelection)
{
    LibraryTrackList list;
    list.add (track ("h", "House"));
    list.add (track ("v", "House / Voze"));
    list.add (track ("d", "Descargas"));
    list.add (track ("dx", "Descargas / X"));
    list.add (track ("m", "Mis Archivos"));

    const std::pair<const char*, std::vector<juce::String>> cases[] = {
        { "Todas las Pistas", { "h", "v", "d", "dx", "m" } },
        { "House", { "h" } },
        { "House / Voze", { "v" } },
        { "Descargas", { "d", "dx" } },
        { "house", {} },
    };
    for (auto& [source, expected] : cases)
    {
        list.setSource (source);
        list.refresh();
        EXPECT_EQ (rowTitles (list), expected) << source;
    }
}

TEST (LibraryTrackList, SearchIsTrimmedAndCaseInsensitiveOverTitleArtistAlbum)
{
    LibraryTrackList list;
    auto a = track ("Song One");
    a.album = "Rock Classics";
    auto b = track ("Other");
    b.artist = juce::String::fromUTF8 ("\xc3\x81NGEL");
    auto c = track ("Third");
    list.add (a);
    list.add (b);
    list.add (c);

    const std::pair<const char*, std::vector<juce::String>> cases[] = {
        { "  ROCK ", { "Song One" } },
        { "NGEL", { "Other" } },
        { "artist", { "Song One", "Third" } },
        { "", { "Song One", "Other", "Third" } },
        { "classicsartist", {} },   // no match across fields
        { "zzz", {} },
    };
    for (auto& [needle, expected] : cases)
    {
        list.setSearchText (juce::String::fromUTF8 (needle));
        list.refresh();
        EXPECT_EQ (rowTitles (list), expected) << needle;
    }
}

TEST (LibraryTrackList, CamelotSortKey)
{
    const std::pair<const char*, int> cases[] = {
        { "8A / Am", 16 }, { "8B / C", 16 }, { "8B", 17 }, { " 8b ", 17 }, { "12B", 25 }, { "1A", 2 },
        { "--", 999 }, { "", 999 }, { "  ", 999 }, { "Am", 0 }, { "xyz", 0 },
    };
    for (auto& [text, key] : cases)
        EXPECT_EQ (LibraryTrackList::camelotSortKey (text), key) << text;
}

TEST (LibraryTrackList, Formats)
{
    const std::pair<double, const char*> durations[] = {
        { 0.0, "--:--" }, { -3.0, "--:--" }, { 59.6, "01:00" }, { 3599.4, "59:59" }, { 3600.0, "1:00:00" }, { 7325.0, "2:02:05" }, { 5.0, "00:05" },
    };
    for (auto& [seconds, text] : durations)
        EXPECT_EQ (LibraryTrackList::formatDuration (seconds), text) << seconds;

    const std::pair<double, const char*> tempos[] = { { 127.96, "128.0" }, { 0.0, "--" }, { -1.0, "--" }, { 90.04, "90.0" }, { 124.26, "124.3" } };
    for (auto& [bpm, text] : tempos)
        EXPECT_EQ (LibraryTrackList::formatBpm (bpm), text) << bpm;
}

TEST (LibraryTrackList, SortRules)
{
    LibraryTrackList list;
    struct Row { const char* title; double duration; double bpm; const char* key; };
    const Row rows[] = {
        { "track 10", 300.0, 128.0, "8B / C" },
        { "Track 9", 120.0, 124.0, "--" },
        { "alpha", 500.0, 128.0, "8A / Am" },
        { "Beta", 120.0, 0.0, "" },
        { "track 9", 90.0, 124.0, "1A / G#m" },
        { "Zulu", 200.0, 128.0, "8B" },
    };
    for (auto& r : rows)
    {
        auto t = track (r.title);
        t.durationSeconds = r.duration;
        t.bpm = r.bpm;
        t.key = r.key;
        list.add (t);
    }

    struct Case { int column; bool forwards; std::vector<juce::String> order; };
    const Case cases[] = {
        { 0, true, { "track 10", "Track 9", "alpha", "Beta", "track 9", "Zulu" } },
        { 3, true, { "alpha", "Beta", "Track 9", "track 9", "track 10", "Zulu" } },
        { 3, false, { "Zulu", "track 10", "Track 9", "track 9", "Beta", "alpha" } },
        { 6, false, { "alpha", "track 10", "Zulu", "Track 9", "Beta", "track 9" } },
        // Equal tempos keep their arrival order, forwards and backwards.
        { 7, true, { "Beta", "Track 9", "track 9", "track 10", "alpha", "Zulu" } },
        { 7, false, { "track 10", "alpha", "Zulu", "Track 9", "track 9", "Beta" } },
        // Camelot order; "8B / C" counts as 8A (the last letter decides) and
        // follows "8A / Am" by its text; "--" and empty keys come last.
        { 8, true, { "track 9", "alpha", "track 10", "Zulu", "Beta", "Track 9" } },
        { 1, true, { "track 10", "Track 9", "alpha", "Beta", "track 9", "Zulu" } },
    };
    for (auto& c : cases)
    {
        list.setSort (c.column, c.forwards);
        list.refresh();
        EXPECT_EQ (rowTitles (list), c.order) << c.column << (c.forwards ? " up" : " down");
    }
    // The list itself keeps its arrival order.
    EXPECT_EQ (list[0].title, "track 10");
}

TEST (LibraryTrackList, FastCompareAgreesWithTheFrameworkNaturalCompare)
{
    // Random texts of digits, letters, blanks and punctuation.
    juce::Random random (7);
    const juce::String alphabet ("aAbBzZ019 0 .-_()  ");
    std::vector<juce::String> texts { "", " ", "a", "A", "a ", " a", "10", "9", "010", "0010", "a10b", "a9b", "a 10", "a  10" };
    for (int i = 0; i < 300; ++i)
    {
        juce::String s;
        const int n = random.nextInt (9);
        for (int k = 0; k < n; ++k)
            s += alphabet[random.nextInt (alphabet.length())];
        texts.push_back (s);
    }

    const auto upper = [] (const juce::String& s) {
        std::u32string u;
        const auto upperText = s.toUpperCase();   // the pointer below reads it
        for (auto p = upperText.getCharPointer(); ! p.isEmpty();)
            u.push_back ((char32_t) p.getAndAdvance());
        return u;
    };
    const auto sign = [] (int v) { return (v > 0) - (v < 0); };

    for (auto& a : texts)
        for (auto& b : texts)
            ASSERT_EQ (sign (LibraryTrackList::compareNaturalUpper (upper (a).c_str(), upper (b).c_str())),
                       sign (a.compareNatural (b, false)))
                << "'" << a << "' vs '" << b << "'";
}

TEST (LibraryTrackList, SortedRowsMatchAStableSortWithCompareTracks)
{
    juce::Random random (11);
    LibraryTrackList list;
    const char* words[] = { "Alpha", "beta", "Gamma 2", "gamma 10", "Delta", "delta", "Echo 01", "echo 1" };
    const char* keys[] = { "8A / Am", "8B / C", "--", "", "12B / E", "1A / G#m", "3A" };
    for (int i = 0; i < 400; ++i)
    {
        TrackItem t;
        t.file = juce::File ("/m/" + juce::String (i) + ".mp3");
        t.title = words[random.nextInt (8)];
        t.artist = words[random.nextInt (8)];
        t.album = words[random.nextInt (8)];
        t.durationSeconds = random.nextInt (5) * 30.0;
        t.bpm = 120.0 + random.nextInt (4);
        t.key = keys[random.nextInt (7)];
        t.source = random.nextBool() ? "A" : "B";
        list.add (t);
    }

    for (int column = 3; column <= 8; ++column)
    {
        for (bool forwards : { true, false })
        {
            list.setSource ("A");
            list.setSearchText ("a");
            list.setSort (column, forwards);
            list.refresh();

            std::vector<TrackItem> expected;
            for (auto& t : list.getAll())
                if (t.source == "A" && (t.title.toLowerCase().contains ("a") || t.artist.toLowerCase().contains ("a") || t.album.toLowerCase().contains ("a")))
                    expected.push_back (t);
            std::stable_sort (expected.begin(), expected.end(), [&] (const TrackItem& x, const TrackItem& y) {
                const auto c = LibraryTrackList::compareTracks (x, y, column);
                return forwards ? c < 0 : c > 0;
            });

            ASSERT_EQ (list.getNumRows(), (int) expected.size());
            for (int r = 0; r < list.getNumRows(); ++r)
                ASSERT_EQ (list.getRow (r)->file, expected[(size_t) r].file) << "column " << column << " row " << r;
        }
    }
}

TEST (LibraryTrackList, ArrivalsWhileSortedAreMergedInPlace)
{
    LibraryTrackList list;
    list.setSort (3, true);
    for (auto* n : { "m", "c", "x" })
        list.add (track (n));
    list.refresh();
    for (auto* n : { "a", "n", "c2", "z" })
        list.add (track (n));
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "a", "c", "c2", "m", "n", "x", "z" }));

    // A tempo change under a tempo sort re-sorts on the next refresh.
    list.setSort (7, true);
    list.refresh();
    ASSERT_TRUE (list.updateAnalysis (juce::File ("/music/z.mp3"), 90.0, "--"));
    list.updateAnalysis (juce::File ("/music/a.mp3"), 0.0, "5A");
    list.refresh();
    EXPECT_EQ (list.getRow (0)->title, "z");
    EXPECT_EQ (list[list.indexOf (juce::File ("/music/a.mp3"))].key, "5A");
    EXPECT_EQ (list[list.indexOf (juce::File ("/music/a.mp3"))].bpm, 124.0);
    EXPECT_FALSE (list.updateAnalysis (juce::File ("/music/none.mp3"), 90.0, "1A"));
}

TEST (LibraryTrackList, RemoveSourceTakesSubfoldersAndFreesPaths)
{
    LibraryTrackList list;
    list.add (track ("h", "House"));
    list.add (track ("v", "House / Voze"));
    list.add (track ("hm", "Housemusic"));
    list.add (track ("d", "Descargas"));

    EXPECT_EQ (list.removeSource ("Descargas"), 0);
    EXPECT_EQ (list.removeSource ("Todas las Pistas"), 0);
    EXPECT_EQ (list.removeSource ("House"), 2);
    ASSERT_EQ (list.size(), 2);
    EXPECT_FALSE (list.contains (juce::File ("/music/h.mp3")));
    EXPECT_TRUE (list.add (track ("h", "House")));
    EXPECT_EQ (list.indexOf (juce::File ("/music/d.mp3")), 1);
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "hm", "d", "h" }));
}

TEST (LibraryTrackList, SortOfRandomTextsMatchesTheNaturalCompare)
{
    // Texts with numbers (some with leading zeros, some long), blanks and
    // punctuation, sorted through the packed tokens, against a stable sort
    // with the framework's own comparison.
    juce::Random random (23);
    const juce::String alphabet ("aAbZz 09-_.(  0123456789");
    LibraryTrackList list;
    for (int i = 0; i < 3000; ++i)
    {
        juce::String s;
        const int n = random.nextInt (30);
        for (int k = 0; k < n; ++k)
            s += alphabet[random.nextInt (alphabet.length())];
        TrackItem t;
        t.file = juce::File ("/r/" + juce::String (i));
        t.title = s;
        t.artist = s.substring (0, 3);
        list.add (t);
    }
    for (int column : { 3, 4 })
    {
        for (bool forwards : { true, false })
        {
            list.setSort (column, forwards);
            list.refresh();
            auto expected = list.getAll();
            std::stable_sort (expected.begin(), expected.end(), [&] (const TrackItem& x, const TrackItem& y) {
                const auto c = LibraryTrackList::compareTracks (x, y, column);
                return forwards ? c < 0 : c > 0;
            });
            for (int r = 0; r < list.getNumRows(); ++r)
                ASSERT_EQ (list.getRow (r)->file, expected[(size_t) r].file) << column << " row " << r << " '" << list.getRow (r)->title << "'";
        }
    }
}
