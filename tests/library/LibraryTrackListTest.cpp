/*
 * Checks LibraryTrackList through its public calls: adding each exact path once, choosing rows by
 * source label and search text, sorting by column with ties kept in arrival order, and the static
 * helpers for Camelot keys, durations, tempos and text comparison. Most tests add tracks, set the
 * source, the search text and the sort, then call refresh, after which getRow and getNumRows give
 * the rows shown. Randomised tests with fixed seeds compare those rows with a std::stable_sort by
 * compareTracks. The tracks arrive at once, in batches, with refresh limited to a few arrivals, or
 * with analysis results changing tempo and key. The last tests cover removal by source and the
 * freeing of removed tracks in slices.
 */
#include "library/LibraryTrackList.h"

#include <gtest/gtest.h>

namespace
{
    // Builds a track at /music/<name>.mp3 with a fixed artist and album. Its default source is the
    // label the source test shows every track under, so tests that pass no label see every track.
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

    // Titles of the rows shown after the last refresh, from top to bottom.
    std::vector<juce::String> rowTitles (const LibraryTrackList& list)
    {
        std::vector<juce::String> titles;
        for (int r = 0; r < list.getNumRows(); ++r)
            titles.push_back (list.getRow (r)->title);
        return titles;
    }

    // The list shows every one of the tracks, in the order of a stable sort
    // of them by compareTracks.
    void expectRowsOfAStableSort (const LibraryTrackList& list, std::vector<TrackItem> expected, int column, bool forwards)
    {
        // Only this copy of expected is sorted. Ties keep their given order in both directions,
        // because backwards asks for c > 0 rather than reversing a forward result. A failing
        // ASSERT below ends only this helper, not the calling test.
        std::stable_sort (expected.begin(), expected.end(), [&] (const TrackItem& x, const TrackItem& y) {
            const auto c = LibraryTrackList::compareTracks (x, y, column);
            return forwards ? c < 0 : c > 0;
        });
        ASSERT_EQ (list.getNumRows(), (int) expected.size());
        for (int r = 0; r < list.getNumRows(); ++r)
            ASSERT_EQ (list.getRow (r)->file, expected[(size_t) r].file) << "column " << column << " forwards " << forwards << " row " << r;
    }
}

TEST (LibraryTrackList, EachPathOnceWithPositionIds)
{
    LibraryTrackList list;
    // The test expects the ids to be positions counted from one, given as text: "1" for the first
    // track and "2" for the second.
    EXPECT_TRUE (list.add (track ("a")));
    EXPECT_TRUE (list.add (track ("b")));
    auto again = track ("a");
    again.title = "changed";
    // A track whose path is already listed is refused and the first record stays, as the title
    // check of list[0] shows.
    EXPECT_FALSE (list.add (again));
    ASSERT_EQ (list.size(), 2);
    EXPECT_EQ (list[0].title, "a");
    EXPECT_EQ (list[0].id, "1");
    EXPECT_EQ (list[1].id, "2");

    // Paths are compared exactly.
    auto upper = track ("A");
    // Only the case differs from "a", so the path differs and the track is taken as a third entry.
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

    // "House" is expected to show only its own track, not that of "House / Voze", while
    // "Descargas" also shows "Descargas / X". A label that differs only in case matches nothing.
    const std::pair<const char*, std::vector<juce::String>> cases[] = {
        { "Todas las Pistas", { "h", "v", "d", "dx", "m" } },
        { "House", { "h" } },
        { "House / Voze", { "v" } },
        { "Descargas", { "d", "dx" } },
        { "house", {} },
    };
    for (auto& [source, expected] : cases)
    {
        // The new source is seen only after refresh, which rebuilds the rows.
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

    // Blanks around the needle are dropped and case is ignored. Each field is searched on its own,
    // so text spanning two fields finds nothing, and an empty needle shows every track in arrival
    // order. "artist" finds only the two tracks that kept the helper's artist, since b's artist
    // was replaced.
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

TEST (LibraryTrackList, SearchIgnoresTheCaseOfLettersBeyondAscii)
{
    LibraryTrackList list;
    // Adds a track whose title, artist and album come from UTF-8 bytes. Every title is unique, so
    // each case can name its expected rows by title.
    const auto add = [&list] (const char* title, const char* artist = "Artist", const char* album = "Album") {
        auto t = track (juce::String::fromUTF8 (title));
        t.artist = juce::String::fromUTF8 (artist);
        t.album = juce::String::fromUTF8 (album);
        list.add (t);
    };
    add ("EL \xc3\x91" "AND\xc3\x9a");                              // EL ÑANDÚ
    add ("Viena", "\xc3\x96STERREICH");                               // ÖSTERREICH
    add ("\xc5\x81\xc3\x93" "D\xc5\xb9");                           // ŁÓDŹ
    add ("\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91");             // ΣΟΦΙΑ
    add ("\xce\xa8\xce\xa5\xce\xa7\xce\x89 \xce\x9f\xce\x94\xce\x9f\xce\xa3"); // ΨΥΧΉ ΟΔΟΣ
    add ("\xd0\x9c\xd0\x9e\xd0\xa1\xd0\x9a\xd0\x92\xd0\x90", "Artist",
         "\xd1\x91\xd0\xbb\xd0\xba\xd0\xb0");                     // МОСКВА, album ёлка
    add ("\xc4\x87" "evapi");                                         // ćevapi
    add ("\xc3\xbf" "es");                                            // ÿes
    add ("\xc4\xb0stanbul");                                          // İstanbul
    add ("\xd0\x83\xd0\x9e\xd0\xa0\xd0\x83\xd0\x95");             // ЃОРЃЕ
    add ("Stra\xc3\x9f" "e", "\xc3\x86ON");                           // Straße, ÆON

    // Each needle is a stored text, or a part of it, in the other case, and it must find that one
    // track and no other. The cases cover accented letters, non-Latin scripts, a needle with
    // blanks around it and a match found only in the album field.
    const std::pair<const char*, std::vector<const char*>> cases[] = {
        { "\xc3\xb1" "and\xc3\xba", { "EL \xc3\x91" "AND\xc3\x9a" } },                 // ñandú
        { "\xc3\xb1", { "EL \xc3\x91" "AND\xc3\x9a" } },                                // ñ
        { "\xc3\xb6sterreich", { "Viena" } },                                              // österreich
        { " \xc3\x96ST ", { "Viena" } },                                                   // Öst, trimmed
        { "\xc5\x82\xc3\xb3" "d\xc5\xba", { "\xc5\x81\xc3\x93" "D\xc5\xb9" } },        // łódź
        { "\xcf\x83\xce\xbf\xcf\x86\xce\xb9\xce\xb1", { "\xce\xa3\xce\x9f\xce\xa6\xce\x99\xce\x91" } }, // σοφια
        { "\xcf\x88\xcf\x85\xcf\x87\xce\xae \xce\xbf\xce\xb4\xce\xbf\xcf\x82",                       // ψυχή οδος (final sigma)
          { "\xce\xa8\xce\xa5\xce\xa7\xce\x89 \xce\x9f\xce\x94\xce\x9f\xce\xa3" } },
        { "\xd0\xbc\xd0\xbe\xd1\x81\xd0\xba\xd0\xb2\xd0\xb0", { "\xd0\x9c\xd0\x9e\xd0\xa1\xd0\x9a\xd0\x92\xd0\x90" } }, // москва
        { "\xd0\x81\xd0\x9b\xd0\x9a\xd0\x90", { "\xd0\x9c\xd0\x9e\xd0\xa1\xd0\x9a\xd0\x92\xd0\x90" } }, // ЁЛКА (the album)
        { "\xc4\x86" "EVAPI", { "\xc4\x87" "evapi" } },                                    // ĆEVAPI
        { "\xc5\xb8" "ES", { "\xc3\xbf" "es" } },                                          // ŸES
        { "istanbul", { "\xc4\xb0stanbul" } },
        { "\xd1\x93\xd0\xbe\xd1\x80\xd1\x93\xd0\xb5", { "\xd0\x83\xd0\x9e\xd0\xa0\xd0\x83\xd0\x95" } }, // ѓорѓе
        { "\xc3\xa6on", { "Stra\xc3\x9f" "e" } },                                          // æon
        { "STRA\xc3\x9f" "E", { "Stra\xc3\x9f" "e" } },                                    // STRAßE
    };
    for (auto& [needle, expected] : cases)
    {
        list.setSearchText (juce::String::fromUTF8 (needle));
        list.refresh();
        // The expected titles go through the same UTF-8 conversion as the stored ones, so both
        // sides compare as the same strings.
        std::vector<juce::String> want;
        for (auto* title : expected)
            want.push_back (juce::String::fromUTF8 (title));
        EXPECT_EQ (rowTitles (list), want) << needle;
    }
}

TEST (LibraryTrackList, CamelotSortKey)
{
    // The expected keys are twice the number, plus one when the trimmed text ends in B or b: "8B"
    // gives 17, "12B" gives 25 and "-3B" gives -5. "5B x" and "8B / C" end in other letters, so
    // they give 10 and 16. Empty, blank or trimmed "--" text gives 999 and sorts after every real
    // key. Text without a leading number gives 0, and so do "-", "---" and "-- x".
    const std::pair<const char*, int> cases[] = {
        { "8A / Am", 16 }, { "8B / C", 16 }, { "8B", 17 }, { " 8b ", 17 }, { "12B", 25 }, { "1A", 2 },
        { "--", 999 }, { "", 999 }, { "  ", 999 }, { "Am", 0 }, { "xyz", 0 },
        { " -- ", 999 }, { "-", 0 }, { "---", 0 }, { "-- x", 0 }, { "\t5b\n", 11 }, { "5B x", 10 }, { "-3B", -5 },
    };
    for (auto& [text, key] : cases)
        EXPECT_EQ (LibraryTrackList::camelotSortKey (text), key) << text;
}

TEST (LibraryTrackList, Formats)
{
    // Durations are rounded to whole seconds, so 59.6 gives 01:00 and 3599.4 stays 59:59. From one
    // hour on, an unpadded hour is added: 7325 s is 2 h 2 min 5 s. Zero or negative durations show
    // dashes.
    const std::pair<double, const char*> durations[] = {
        { 0.0, "--:--" }, { -3.0, "--:--" }, { 59.6, "01:00" }, { 3599.4, "59:59" }, { 3600.0, "1:00:00" }, { 7325.0, "2:02:05" }, { 5.0, "00:05" },
    };
    for (auto& [seconds, text] : durations)
        EXPECT_EQ (LibraryTrackList::formatDuration (seconds), text) << seconds;

    // Tempos show one rounded decimal, so 127.96 gives 128.0 and 124.26 gives 124.3. Zero or
    // negative tempos show "--".
    const std::pair<double, const char*> tempos[] = { { 127.96, "128.0" }, { 0.0, "--" }, { -1.0, "--" }, { 90.04, "90.0" }, { 124.26, "124.3" } };
    for (auto& [bpm, text] : tempos)
        EXPECT_EQ (LibraryTrackList::formatBpm (bpm), text) << bpm;
}

TEST (LibraryTrackList, SortRules)
{
    LibraryTrackList list;
    struct Row { const char* title; double duration; double bpm; const char* key; };
    // The rows hold ties on purpose. "Track 9" and "track 9" differ only in case, two durations
    // are 120, tempos repeat at 124 and 128, and two keys are the empty text and "--". Most cases
    // below therefore also show how ties are ordered.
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
    // Columns 0 and 1 keep arrival order. Titles compare numbers by value, so "track 9" comes
    // before "track 10", and the tied "Track 9" keeps its earlier arrival in both directions.
    // Backwards by duration gives 500, 300, 200, then the two tracks of 120 in arrival order, then
    // 90.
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
    // Each case re-sorts the same list, so every order starts from the same arrival order. In the
    // key case the empty key comes before "--", although "--" arrived first.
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
    // The alphabet repeats blanks and zeros and mixes digits with punctuation. Texts therefore
    // contain runs of spaces, leading zeros and numbers next to letters, and the seed makes them
    // the same on every run.
    const juce::String alphabet ("aAbBzZ019 0 .-_()  ");
    // Fixed edge cases: empty and blank texts, blanks before or after a letter, numbers with
    // leading zeros, and numbers inside words.
    std::vector<juce::String> texts { "", " ", "a", "A", "a ", " a", "10", "9", "010", "0010", "a10b", "a9b", "a 10", "a  10" };
    for (int i = 0; i < 300; ++i)
    {
        juce::String s;
        // Each random text has 0 to 8 characters. With the 14 fixed texts there are 314 texts, so
        // the loops below check 314 × 314 = 98,596 ordered pairs.
        const int n = random.nextInt (9);
        for (int k = 0; k < n; ++k)
            s += alphabet[random.nextInt (alphabet.length())];
        texts.push_back (s);
    }

    // compareNaturalUpper takes upper-cased text as a zero-ended UTF-32 string. The reference call
    // passes false to ignore case, so both sides compare without case.
    const auto upper = [] (const juce::String& s) {
        std::u32string u;
        const auto upperText = s.toUpperCase();   // the pointer below reads it
        for (auto p = upperText.getCharPointer(); ! p.isEmpty();)
            u.push_back ((char32_t) p.getAndAdvance());
        return u;
    };
    // The test compares only signs, not magnitudes.
    const auto sign = [] (int v) { return (v > 0) - (v < 0); };

    // Every ordered pair is checked, including each text against itself, so both directions of
    // every comparison and the equal case are covered.
    for (auto& a : texts)
        for (auto& b : texts)
            ASSERT_EQ (sign (LibraryTrackList::compareNaturalUpper (upper (a).c_str(), upper (b).c_str())),
                       sign (a.compareNatural (b, false)))
                << "'" << a << "' vs '" << b << "'";
}

TEST (LibraryTrackList, SortedRowsMatchAStableSortWithCompareTracks)
{
    // The 400 tracks take words that differ in case or in how a number is written ("Gamma 2" and
    // "gamma 10", "Echo 01" and "echo 1"). Durations run from 0 to 120 s in steps of 30, tempos
    // from 120 to 123, and keys include tied, "--" and empty ones.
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

    // Columns 3 to 8 are each checked in both directions, with source "A" and search "a" set again
    // before every refresh.
    for (int column = 3; column <= 8; ++column)
    {
        for (bool forwards : { true, false })
        {
            list.setSource ("A");
            list.setSearchText ("a");
            list.setSort (column, forwards);
            list.refresh();

            std::vector<TrackItem> expected;
            // The test builds the expected rows by hand from getAll: tracks whose source is
            // exactly "A" and whose lower-cased title, artist or album holds "a", in arrival
            // order.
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
    // The sort is set before any track arrives. The second refresh must place a, n, c2 and z among
    // the already ordered m, c and x, with c2 falling just after c.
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
    // updateAnalysis returns true for a listed path and false for an unknown one. A tempo of 90
    // puts z first under the tempo sort once the list is refreshed.
    ASSERT_TRUE (list.updateAnalysis (juce::File ("/music/z.mp3"), 90.0, "--"));
    // The test expects a zero tempo to leave a's stored tempo alone (the check below still finds
    // 124) while the key 5A is taken.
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
    // "House" removes its own track and that of "House / Voze", but not "Housemusic", whose label
    // only starts with the same letters.
    EXPECT_EQ (list.removeSource ("House"), 2);
    ASSERT_EQ (list.size(), 2);
    EXPECT_FALSE (list.contains (juce::File ("/music/h.mp3")));
    // The removed path is free again, so h is accepted and goes to the end. The rows hm, d, h show
    // this, and d has moved up to position 1 now that the earlier tracks are gone.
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
    // Digits are frequent and texts run up to 29 characters. Some texts therefore hold long
    // numbers with leading zeros, along with blanks and punctuation.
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
        // The artist is the first three characters of the title, so column 4 has many ties, which
        // must keep their arrival order.
        t.artist = s.substring (0, 3);
        list.add (t);
    }
    for (int column : { 3, 4 })
    {
        for (bool forwards : { true, false })
        {
            list.setSort (column, forwards);
            list.refresh();
            // getAll gives the tracks in arrival order, and the stable sort turns that into the
            // expected rows with ties in arrival order.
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

TEST (LibraryTrackList, ArrivalsMergedInBatchesGiveTheOrderOfOneFullSort)
{
    // Titles with ties (equal texts, texts equal but for case or spacing),
    // numbers compared by value, leading zeros, non-ASCII text and texts too
    // long for the packed keys; arriving in batches of several sizes while a
    // sort is active, against one stable sort of everything.
    const char* titles[] = { "Track 10", "track 9", "Track 9", "Track 010", "Track 09", "Track 1", "track  1", " Track 1",
                             "Zebra", "zebra", "\xc3\x81ngel", "Angel", "angel 2", "Angel 10", "",
                             "A very long title that goes well past the packed part 2",
                             "A very long title that goes well past the packed part 10",
                             "A very long title that goes well past the packed part 10", "99 Luftballons", "100 Days" };
    const char* keys[] = { "8A / Am", "8B / C", "--", "", "12B / E", "1A / G#m", "10A" };
    // The batch sizes are used in turn, 98 tracks per round. After three rounds 294 tracks are in,
    // the next batch adds one, and the batch after that stops at 300 after five of its seven.
    const int batchSizes[] = { 1, 7, 3, 60, 2, 25 };

    juce::Random random (5);
    std::vector<TrackItem> all;
    for (int i = 0; i < 300; ++i)
    {
        TrackItem t;
        t.file = juce::File ("/merge/" + juce::String (i) + ".mp3");
        t.title = juce::String::fromUTF8 (titles[random.nextInt (20)]);
        t.artist = juce::String::fromUTF8 (titles[random.nextInt (20)]);
        t.album = random.nextBool() ? "Album 2" : "album 10";
        t.durationSeconds = random.nextInt (4) * 60.0;
        t.bpm = random.nextInt (3) == 0 ? 0.0 : 120.0 + random.nextInt (3);
        t.key = keys[random.nextInt (7)];
        t.source = random.nextInt (4) == 0 ? "Other" : "Music";
        all.push_back (t);
    }

    for (int column = 3; column <= 8; ++column)
    {
        for (bool forwards : { true, false })
        {
            // merged is refreshed in full after every batch.
            LibraryTrackList merged;
            merged.setSort (column, forwards);
            merged.setSearchText ("a");
            size_t next = 0;
            for (int b = 0; next < all.size(); ++b)
            {
                const auto stop = juce::jmin (all.size(), next + (size_t) batchSizes[b % 6]);
                for (; next < stop; ++next)
                    merged.add (all[next]);
                merged.refresh();
            }

            // The same arrivals taken into the order at most three a refresh,
            // as the panel's steps take them during an import.
            LibraryTrackList limited;
            limited.setSort (column, forwards);
            limited.setSearchText ("a");
            next = 0;
            for (int b = 0; next < all.size(); ++b)
            {
                const auto stop = juce::jmin (all.size(), next + (size_t) batchSizes[b % 6]);
                for (; next < stop; ++next)
                    limited.add (all[next]);
                // refresh (3) takes at most three waiting arrivals into the order, so after a
                // batch of 60 most are still waiting when the next batch comes. The loop below
                // drains them until getUnorderedCount reaches zero.
                limited.refresh (3);
            }
            while (limited.getUnorderedCount() > 0)
                limited.refresh (3);

            // whole gets every track before the sort and search are set, so its single refresh
            // orders everything at once.
            LibraryTrackList whole;
            for (auto& t : all)
                whole.add (t);
            whole.setSort (column, forwards);
            whole.setSearchText ("a");
            whole.refresh();

            // The expected rows are the tracks whose lower-cased title, artist or album holds "a",
            // kept in arrival order and then stably sorted by compareTracks.
            auto expected = all;
            expected.erase (std::remove_if (expected.begin(), expected.end(), [] (const TrackItem& t) {
                                return ! (t.title.toLowerCase().contains ("a") || t.artist.toLowerCase().contains ("a")
                                          || t.album.toLowerCase().contains ("a"));
                            }),
                            expected.end());
            std::stable_sort (expected.begin(), expected.end(), [&] (const TrackItem& x, const TrackItem& y) {
                const auto c = LibraryTrackList::compareTracks (x, y, column);
                return forwards ? c < 0 : c > 0;
            });

            ASSERT_EQ (merged.getNumRows(), (int) expected.size());
            ASSERT_EQ (limited.getNumRows(), (int) expected.size());
            ASSERT_EQ (whole.getNumRows(), (int) expected.size());
            // All three lists must match the same expected rows, row by row.
            for (int r = 0; r < merged.getNumRows(); ++r)
            {
                ASSERT_EQ (merged.getRow (r)->file, expected[(size_t) r].file) << "column " << column << " forwards " << forwards << " row " << r;
                ASSERT_EQ (limited.getRow (r)->file, expected[(size_t) r].file) << "column " << column << " forwards " << forwards << " row " << r;
                ASSERT_EQ (whole.getRow (r)->file, expected[(size_t) r].file) << "column " << column << " forwards " << forwards << " row " << r;
            }
        }
    }
}

TEST (LibraryTrackList, FilterKeptForEarlierTracksFollowsChangesOfSourceAndText)
{
    // The filter of tracks already seen is reused while source and text stay:
    // a change of either must still apply to every track.
    LibraryTrackList list;
    list.add (track ("alpha", "A"));
    list.add (track ("beta", "B"));
    list.refresh();
    list.setSearchText ("ph");
    // The first refresh showed both tracks; with the search "ph" only alpha remains.
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "alpha" }));
    // graph arrives while source and text are unchanged. It matches "ph" and is shown after alpha.
    list.add (track ("graph", "B"));
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "alpha", "graph" }));
    // A change of source must filter every track again, so alpha, under source A, drops out.
    list.setSource ("B");
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "graph" }));
    // Clearing the text while the source stays B brings beta back.
    list.setSearchText ("");
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "beta", "graph" }));
    // delta's source C stays hidden, and epsilon joins the B rows in arrival order.
    list.add (track ("delta", "C"));
    list.add (track ("epsilon", "B"));
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "beta", "graph", "epsilon" }));
    // beta, graph and epsilon leave together. Going back to the all-tracks label then shows only
    // the two remaining tracks.
    EXPECT_EQ (list.removeSource ("B"), 3);
    list.setSource ("Todas las Pistas");
    list.refresh();
    EXPECT_EQ (rowTitles (list), (std::vector<juce::String> { "alpha", "delta" }));
}

TEST (LibraryTrackList, PathIndexHoldsManyPathsExactly)
{
    LibraryTrackList list;
    for (int i = 0; i < 5000; ++i)
        ASSERT_TRUE (list.add (track ("p" + juce::String (i))));
    // Every seventh index (0, 7 and so on up to 4998) is checked: the position equals i, a second
    // add of the path is refused, and the same path with a capital P is not found.
    for (int i = 0; i < 5000; i += 7)
    {
        EXPECT_EQ (list.indexOf (juce::File ("/music/p" + juce::String (i) + ".mp3")), i);
        EXPECT_FALSE (list.add (track ("p" + juce::String (i))));
        EXPECT_FALSE (list.contains (juce::File ("/music/P" + juce::String (i) + ".mp3")));
    }
    EXPECT_EQ (list.size(), 5000);
}

TEST (LibraryTrackList, TextColumnsSortLettersBeyondAsciiBesideTheirBaseLetter)
{
    // Accented letters sort with their base letter (the plain spelling first),
    // Ñ is a letter of its own after N, ß reads as SS and Æ as AE, case is
    // ignored also beyond ASCII, a decomposed accent sorts like a composed
    // one, and Greek and Cyrillic come after the Latin letters.
    const char* expected[] = {
        "2 Unlimited", "10 Years", "Abba", "\xc3\x81" "bside", "\xc3\x86" "ther", "Az\xc3\xba" "car",
        "\xc3\x87" "ava", "Cierre", "Eagles", "Ecole", "\xc3\x89" "cole", "Eminem",
        "Nada", "Noel", "Noe\xcc\x88l", "Nzinga", "\xc3\x91 Edits", "\xc3\xb1" "and\xc3\xba", "\xc3\x91" "u",
        "Oasis", "\xc3\x96" "konom", "Orquesta", "Strand", "Stra\xc3\x9f" "e", "Strauss", "Zulu",
        "\xce\xa9mega", "\xd0\x96\xd0\xb0\xd0\xbd\xd0\xbd\xd0\xb0",
    };
    // n is 28, the number of texts listed above.
    const int n = (int) std::size (expected);

    // Arrival order scrambled, so that no result comes from arrival.
    LibraryTrackList list;
    for (int i = 0; i < n; ++i)
    {
        // Worked steps: i = 0 takes entry 3, i = 1 entry 14, i = 2 entry 25, and i = 3 entry 36
        // mod 28 = 8.
        const auto* text = expected[(i * 11 + 3) % n];   // 11 and 28 share no factor
        TrackItem t;
        t.file = juce::File ("/collation/" + juce::String (i) + ".mp3");
        // Title, artist and album share one text, so columns 3, 4 and 5 must all give the same
        // order.
        t.title = t.artist = t.album = juce::String::fromUTF8 (text);
        list.add (t);
    }
    ASSERT_EQ (list.size(), n);

    for (int column : { 3, 4, 5 })
    {
        for (bool forwards : { true, false })
        {
            list.setSort (column, forwards);
            list.refresh();
            std::vector<juce::String> want;
            for (int i = 0; i < n; ++i)
                want.push_back (juce::String::fromUTF8 (expected[forwards ? i : n - 1 - i]));
            EXPECT_EQ (rowTitles (list), want) << "column " << column << (forwards ? " up" : " down");
        }
    }

    // Case beyond ASCII is ignored: these compare equal.
    const std::pair<const char*, const char*> same[] = {
        { "\xc3\xb1u", "\xc3\x91U" }, { "\xc3\xa9" "cole", "\xc3\x89" "COLE" }, { "stra\xc3\x9f" "e", "STRASSE" },
        { "\xd0\xb6", "\xd0\x96" }, { "\xc3\xa7" "a", "\xc3\x87" "A" }, { "N\xcc\x83u", "\xc3\x91u" },
    };
    // compareTexts must return exactly 0 for these pairs, not merely place them next to each
    // other.
    for (auto& [a, b] : same)
        EXPECT_EQ (LibraryTrackList::compareTexts (juce::String::fromUTF8 (a), juce::String::fromUTF8 (b)), 0) << a << " " << b;
}

TEST (LibraryTrackList, SortOfAccentedTextsMatchesCompareTracks)
{
    // The packed keys and the stored sort forms give the order of the
    // reference comparison over texts full of accents, Ñ, blanks and numbers.
    const char* pieces[] = { "a", "A", "\xc3\xa1", "\xc3\x81", "n", "N", "\xc3\xb1", "\xc3\x91", "N\xcc\x83", "o", "\xc3\xb6",
                             "e\xcc\x81", "\xc3\xa9", "\xc3\x9f", "ss", " ", "  ", "1", "02", "10", "-", "z", "\xc3\xa6", "\xd0\xb6", "\xc2\xa1" };
    // With this seed, 1500 texts are built from zero to six pieces, so empty texts and many ties
    // occur. The artist takes the first two characters, and the album puts one more piece before
    // the title.
    juce::Random random (31);
    std::vector<TrackItem> all;
    for (int i = 0; i < 1500; ++i)
    {
        juce::String s;
        const int parts = random.nextInt (7);
        for (int k = 0; k < parts; ++k)
            s += juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))]);
        TrackItem t;
        t.file = juce::File ("/accents/" + juce::String (i));
        t.title = s;
        t.artist = s.substring (0, 2);
        t.album = juce::String::fromUTF8 (pieces[random.nextInt ((int) std::size (pieces))]) + s;
        all.push_back (t);
    }

    for (int column : { 3, 4, 5 })
    {
        for (bool forwards : { true, false })
        {
            // Half at once, the rest in batches merged into the kept order.
            LibraryTrackList list;
            list.setSort (column, forwards);
            size_t next = 0;
            // The first 750 tracks are ordered in one refresh. The rest arrive in batches of 37
            // merged into that order: twenty full batches and a last one of 10.
            for (; next < all.size() / 2; ++next)
                list.add (all[next]);
            list.refresh();
            while (next < all.size())
            {
                for (size_t stop = juce::jmin (all.size(), next + 37); next < stop; ++next)
                    list.add (all[next]);
                list.refresh();
            }

            expectRowsOfAStableSort (list, all, column, forwards);
        }
    }
}

TEST (LibraryTrackList, AnalysisResultsUnderATempoOrKeySortGiveTheOrderOfOneFullSort)
{
    // Tempos and keys with many ties; results for a third of the tracks,
    // some of them for tracks not yet taken into the order, some that leave
    // the value as it was; against a stable sort of the final values.
    const char* keys[] = { "8A / Am", "8B / C", "--", "12B / E", "1A / G#m", "10A" };
    juce::Random random (11);
    std::vector<TrackItem> all;
    for (int i = 0; i < 200; ++i)
    {
        TrackItem t;
        t.file = juce::File ("/placed/" + juce::String (i) + ".mp3");
        t.title = "T" + juce::String (i % 7);
        // About one tempo in three is 0, and the rest run from 120 to 123, so ties are common.
        t.bpm = random.nextInt (3) == 0 ? 0.0 : 120.0 + random.nextInt (4);
        t.key = keys[random.nextInt (6)];
        all.push_back (t);
    }

    for (int column : { 7, 8 })
    {
        for (bool forwards : { true, false })
        {
            auto tracks = all;
            LibraryTrackList list;
            list.setSort (column, forwards);
            // 150 tracks are ordered first. The last 50 are added without a refresh, so they are
            // still outside the order when their results arrive.
            for (size_t i = 0; i < 150; ++i)
                list.add (tracks[i]);
            list.refresh();
            for (size_t i = 150; i < tracks.size(); ++i)
                list.add (tracks[i]);

            // Every third track gets a result, 67 in all. The copy mirrors what the list is
            // expected to keep: a tempo above zero replaces the old one, a key other than "--"
            // replaces the old one, and otherwise the old value stays.
            for (size_t i = 0; i < tracks.size(); i += 3)
            {
                // New tempos run from 119 to 123, so some results move a track and some leave its
                // tempo as it was.
                const double bpm = random.nextInt (4) == 0 ? 0.0 : 119.0 + random.nextInt (5);
                const juce::String key = keys[random.nextInt (6)];
                ASSERT_TRUE (list.updateAnalysis (tracks[i].file, bpm, key));
                if (bpm > 0.0)
                    tracks[i].bpm = bpm;
                if (key != "--")
                    tracks[i].key = key;
            }
            list.refresh();

            expectRowsOfAStableSort (list, tracks, column, forwards);
        }
    }
}

TEST (LibraryTrackList, TracksTakenOutAreFreedInSlicesAndTheirTextsStayValidMeanwhile)
{
    // An unsync takes the tracks out at once; they are freed a slice at a
    // time. Texts the caller still holds from them stay valid, and the list
    // takes the same paths again before they are all freed.
    LibraryTrackList list;
    // Even indices go under "Crate" and odd ones under "Crate / Sub", so a single removal by
    // "Crate" takes all 10,000.
    for (int i = 0; i < 10000; ++i)
        ASSERT_TRUE (list.add (track ("t" + juce::String (i), i % 2 == 0 ? "Crate" : "Crate / Sub")));
    list.add (track ("kept", "Other"));
    // The title is read before the removal and checked again after every slice has been freed.
    const juce::String heldTitle = list[5].title;

    EXPECT_EQ (list.removeSource ("Crate"), 10000);
    EXPECT_EQ (list.size(), 1);
    // t4's path can be taken again at once, before its old record is freed. The new t4 is then
    // removed, which returns 1.
    EXPECT_TRUE (list.add (track ("t4", "Crate")));
    EXPECT_EQ (list.removeSource ("Crate"), 1);

    int slices = 0;
    // The loop counts the calls that return true. The call that frees the last slice returns
    // false, and a later call still returns false.
    while (list.releaseRemoved (4096))
        ++slices;
    // 10,003 tracks with the husks of the kept one, as many sort keys, and
    // the labels of the two lists taken out: five slices, the fifth ends it.
    EXPECT_EQ (slices, 4);
    EXPECT_FALSE (list.releaseRemoved (4096));
    EXPECT_EQ (heldTitle, juce::String ("t5"));
    ASSERT_EQ (list.size(), 1);
    EXPECT_EQ (list[0].title, juce::String ("kept"));
}
