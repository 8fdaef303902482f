/*
 * Checks the helpers that order library tracks as automix candidates against a reference track.
 * affinityScore adds points for a matching artist, folder, tempo and key, and keysCompatible
 * decides key neighbours by Camelot code. matchesRecommendation matches a recommended title and
 * artist to a library track, and rankCandidates orders tracks by score. Each test runs a table of
 * cases and prints a label for any case that fails.
 */
#include "app/SmartAutomixRanking.h"

#include <gtest/gtest.h>

namespace
{
    // The file defaults to the title plus ".mp3" under /music, so cases about file names pass
    // fileName themselves.
    TrackItem track (const juce::String& title, const juce::String& artist, double bpm, const juce::String& key,
                     const juce::String& source = "Todas las Pistas", const juce::String& fileName = {})
    {
        TrackItem t;
        t.title = title;
        t.artist = artist;
        t.bpm = bpm;
        t.key = key;
        t.source = source;
        t.file = juce::File ("/music/" + (fileName.isNotEmpty() ? fileName : title + ".mp3"));
        return t;
    }
}

TEST (SmartAutomixRanking, AffinityScoreAddsArtistFolderTempoAndKey)
{
    // artist, bpm, key and folder describe the reference, in the order affinityScore takes them.
    struct Case { TrackItem candidate; const char* artist; double bpm; const char* key; const char* folder; int expected; const char* what; };
    // Points in the table: an equal artist gives 60, and 45 when one credit contains the other. A
    // folder gives 35, and tempo gives 25 falling to 0 by percentage gap, with half and double
    // tempo counting as equal. A key gives 20 when equal and 15 when a neighbour, so the maximum
    // is 60 + 35 + 25 + 20 = 140.
    const Case cases[] = {
        { track ("a", "DJ Nova", 0, "--"), "dj nova", 0, "", "", 60, "same artist, other letter case" },
        { track ("a", "  DJ Nova ", 0, "--"), "DJ NOVA", 0, "", "", 60, "trimmed" },
        { track ("a", "DJ Nova feat. Lia", 0, "--"), "DJ Nova", 0, "", "", 45, "credit with a featured artist" },
        { track ("a", "Nova", 0, "--"), "DJ Nova feat. Lia", 0, "", "", 45, "reference credit holds the artist" },
        { track ("a", "", 0, "--"), "DJ Nova", 0, "", "", 0, "empty artist" },
        { track ("a", "Other", 0, "--", "Techno"), "", 0, "", "techno", 35, "folder, letter case ignored" },
        { track ("a", "Other", 0, "--", "Todas las Pistas"), "", 0, "", "Todas las Pistas", 0, "no folder" },
        { track ("a", "x", 128, "--"), "", 64, "", "", 25, "half tempo: d = 0" },
        { track ("a", "x", 64, "--"), "", 128, "", "", 25, "double tempo" },
        { track ("a", "x", 124, "--"), "", 120, "", "", 25, "3.3 %" },
        { track ("a", "x", 129, "--"), "", 120, "", "", 18, "7.5 %" },
        { track ("a", "x", 135, "--"), "", 120, "", "", 8, "12.5 %" },
        { track ("a", "x", 140, "--"), "", 120, "", "", 0, "16.7 %" },
        { track ("a", "x", 20, "--"), "", 20, "", "", 0, "tempos at 20 or below count as unknown" },
        { track ("a", "x", 0, "9A"), "", 0, "8A", "", 15, "8A and 9A" },
        { track ("a", "x", 0, "8B"), "", 0, "8A", "", 15, "8A and 8B" },
        { track ("a", "x", 0, "1A"), "", 0, "12A", "", 15, "12A and 1A" },
        { track ("a", "x", 0, "10A"), "", 0, "8A", "", 0, "8A and 10A" },
        { track ("a", "x", 0, "8a"), "", 0, "8A", "", 20, "same key, letter case ignored" },
        { track ("a", "x", 0, "8A"), "", 0, "--", "", 0, "unknown reference key" },
        { track ("a", "DJ Nova", 126, "8A", "House"), "dj nova", 126, "8A", "house", 140, "the maximum" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (affinityScore (c.candidate, c.artist, c.bpm, c.key, c.folder), c.expected) << c.what;
}

TEST (SmartAutomixRanking, KeysCompatibleOnTheCamelotWheel)
{
    struct Case { const char* a; const char* b; bool expected; };
    // Neighbours share the letter and differ by one number, with 12 next to 1, or share the number
    // and differ in letter. 0 and 13 are no codes, and text after the code, such as "/ Am", is
    // ignored.
    const Case cases[] = {
        { "8A", "8A", true }, { "8A / Am", "9A / Em", true }, { "8A", "7A", true }, { "8A", "8B", true },
        { "12B", "1B", true }, { "1B", "12B", true }, { " 8a ", "8A", true },
        { "8A", "10A", false }, { "8A", "9B", false }, { "13A", "12A", false }, { "0A", "1A", false },
        { "8", "9", false }, { "--", "--", false }, { "", "", false }, { "YT", "YT", false }, { "8A", "--", false },
        { "Am", "Am", true },   // equal texts are compatible even without a code
        { "Am", "Em", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (keysCompatible (c.a, c.b), c.expected) << "'" << c.a << "' '" << c.b << "'";
}

TEST (SmartAutomixRanking, MatchesRecommendationByTitleFileNameOrArtistAndPrefix)
{
    struct Case { TrackItem t; const char* recTitle; const char* recArtist; bool expected; const char* what; };
    // A title matches if either contains the other, ignoring case, or if the file name holds it.
    // Failing that, an equal or empty artist plus the same first five characters ("Sunse") is
    // enough.
    const Case cases[] = {
        { track ("Midnight Drive", "Nova", 0, ""), "midnight drive", "", true, "title, letter case" },
        { track ("Midnight Drive (Extended Mix)", "Nova", 0, ""), "Midnight Drive", "", true, "track title holds it" },
        { track ("Drive", "Nova", 0, ""), "Midnight Drive", "", true, "recommendation holds the title" },
        { track ("", "", 0, "", "Todas las Pistas", "nova - sunrise.mp3"), "Sunrise", "", true, "file name" },
        { track ("Sunset Boulevard", "Nova", 0, ""), "Sunset Blvd", "Nova", true, "artist and the first five characters" },
        { track ("Sunset Boulevard", "Other", 0, ""), "Sunset Blvd", "Nova", false, "artist differs" },
        { track ("", "", 0, "", "Todas las Pistas", "x.mp3"), "Sunny", "Nova", false, "empty title cannot match the prefix" },
        { track ("Wave Rider", "", 0, ""), "Wave Runner", "Nova", true, "empty artist passes the artist test" },
        { track ("Go West", "Nova", 0, ""), "Go", "Nova", true, "short title is its own prefix" },
        { track ("Anything", "Nova", 0, ""), "", "Nova", false, "no title" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (matchesRecommendation (c.t, c.recTitle, c.recArtist), c.expected) << c.what;
}

TEST (SmartAutomixRanking, EqualScoresKeepLibraryOrder)
{
    // Tracks 0, 3, 6 and 9 are by Nova and the rest by Other. Without tempo or key, only the
    // artist scores: 60 against 0.
    std::vector<TrackItem> tracks;
    for (int i = 0; i < 12; ++i)
        tracks.push_back (track ("t" + juce::String (i), i % 3 == 0 ? "Nova" : "Other", 0, "--"));
    const auto ranked = rankCandidates (tracks, "Nova", 0, "", "");
    ASSERT_EQ (ranked.size(), tracks.size());
    // The Nova tracks come first in library order, then the others in library order: ties keep
    // their input order.
    const int expectedOrder[] = { 0, 3, 6, 9, 1, 2, 4, 5, 7, 8, 10, 11 };
    for (size_t i = 0; i < ranked.size(); ++i)
    {
        EXPECT_EQ (ranked[i].index, expectedOrder[i]) << "rank " << i;
        // index points back into the input vector, so the track at that index must be the one
        // ranked.
        EXPECT_EQ (ranked[i].track.title, tracks[(size_t) expectedOrder[i]].title);
    }
}
