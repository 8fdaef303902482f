/*
 * Checks the key helpers: parsing Camelot codes and key names, display text, colours, the
 * pitch-class tables, the empty result and how KeyDetector::chooseKey sets its confidence. Most
 * tests hold a table of inputs with expected results and run each entry through the functions
 * under test. SCOPED_TRACE marks which entry failed. The confidence test works out the expected
 * second-best score on its own with a Pearson correlation against rotated major and minor
 * profiles. It then compares that score with what chooseKey reports.
 */
#include "engine/analysis/KeyAnalysis.h"
#include "engine/analysis/KeyDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace
{
    // One parse input with its expected outcome; number and letter are only compared when ok is
    // true.
    struct ParseCase { const char* text; bool ok; int number; char letter; };
}

TEST (KeyAnalysis, ParseCamelotKeyReadsCodesAndNames)
{
    // Codes may have blanks around them, a lower-case letter or a trailing " / name". Key names
    // map onto the wheel, so "Am" is 8A and "A" is 11B. Numbers outside 1 to 12, a missing letter,
    // an overlong number and "H" all fail.
    const ParseCase cases[] {
        { "8A", true, 8, 'A' },      { " 8a ", true, 8, 'A' },   { "12b", true, 12, 'B' },
        { "8A / Am", true, 8, 'A' }, { "1B", true, 1, 'B' },     { "10A", true, 10, 'A' },
        { "Am", true, 8, 'A' },      { "aM", true, 8, 'A' },     { "A", true, 11, 'B' },
        { "C#m", true, 12, 'A' },    { "Abm", true, 1, 'A' },    { "Bb", true, 6, 'B' },
        { "F#", true, 2, 'B' },      { "Ebm", true, 2, 'A' },    { "C", true, 8, 'B' },
        { "Am minor", true, 8, 'A' },
        { "0A", false, 0, 0 },       { "13A", false, 0, 0 },     { "12", false, 0, 0 },
        { "--", false, 0, 0 },       { "", false, 0, 0 },        { "   ", false, 0, 0 },
        { "C#", true, 3, 'B' },      { "Gb", true, 2, 'B' },     { "H", false, 0, 0 },
        { "99999999999A", false, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        // The outputs start at zero and are only checked after a successful parse, because a
        // failed parse is not required to leave them in any state.
        int number = 0;
        char letter = 0;
        EXPECT_EQ (parseCamelotKey (c.text, number, letter), c.ok);
        if (c.ok)
        {
            EXPECT_EQ (number, c.number);
            EXPECT_EQ (letter, c.letter);
        }
    }
}

TEST (KeyAnalysis, EverySpellingOfAKeyGivesItsCamelotCodeNameAndColour)
{
    // Sharps and flats of the same key, the mode as a letter or a word (on
    // the name or after a blank), the Unicode sharp and flat signs, and Open
    // Key codes; each with the display text and colour of its Camelot code.
    struct Spelling { const char* text; const char* display; };
    const Spelling cases[] {
        { "G#m", "1A / Abm" },           { "Abm", "1A / Abm" },        { "g#m", "1A / Abm" },
        { "G#min", "1A / Abm" },         { "G# minor", "1A / Abm" },   { "Ab Minor", "1A / Abm" },
        { "G\xe2\x99\xafm", "1A / Abm" },  { "A\xe2\x99\xadm", "1A / Abm" },
        { "D#", "5B / Eb" },             { "Eb", "5B / Eb" },          { "D# maj", "5B / Eb" },
        { "Ebmaj", "5B / Eb" },          { "E\xe2\x99\xad major", "5B / Eb" },
        { "A#m", "3A / Bbm" },           { "Bbm", "3A / Bbm" },        { "bbm", "3A / Bbm" },
        { "C#", "3B / Db" },             { "Db", "3B / Db" },          { "c# major", "3B / Db" },
        { "F#", "2B / F#" },             { "Gb", "2B / F#" },          { "F#maj", "2B / F#" },
        { "C#m", "12A / C#m" },          { "Dbm", "12A / C#m" },
        { "D#m", "2A / Ebm" },           { "Ebm", "2A / Ebm" },
        { "F#m", "11A / F#m" },          { "Gbm", "11A / F#m" },       { "F#min", "11A / F#m" },
        { "G#", "4B / Ab" },             { "Ab", "4B / Ab" },
        { "A#", "6B / Bb" },             { "Bb", "6B / Bb" },
        { "Cb", "1B / B" },              { "B#", "8B / C" },           { "E#m", "4A / Fm" },         { "Fb", "12B / E" },
        { "A min", "8A / Am" },          { "A Major", "11B / A" },     { "Am minor", "8A / Am" },    { "Cmaj", "8B / C" },
        { "1m", "8A / Am" },             { "1d", "8B / C" },           { "6D", "1B / B" },           { "12m", "7A / Dm" },
        { "8m", "3A / Bbm" },
        // Texts that name no key stay as they are.
        { "H", "H" },                    { "G#x", "G#x" },             { "Am7", "Am7" },             { "A##", "A##" },
        { "Cmajor7", "Cmajor7" },        { "13m", "13m" },             { "0d", "0d" },               { "1m x", "1m x" },
    };

    for (const auto& c : cases)
    {
        // The text is read as UTF-8 so that the multibyte sharp and flat signs become single
        // characters before parsing.
        const auto text = juce::String::fromUTF8 (c.text);
        SCOPED_TRACE (text);
        const auto display = juce::String (c.display);
        EXPECT_EQ (formatKeyDisplay (text), display);

        int number = 0;
        char letter = 0;
        const bool names = display != text;
        EXPECT_EQ (parseCamelotKey (text, number, letter), names);
        if (names)
        {
            // The code rebuilt from the parsed number and letter must match the display up to its
            // first blank, so "1A / Abm" gives "1A".
            EXPECT_EQ (juce::String (number) + juce::String::charToString ((juce::juce_wchar) letter), display.upToFirstOccurrenceOf (" ", false, false));
            // The colour depends only on the number, so A and B codes with the same number share
            // the entry at number - 1.
            EXPECT_EQ (keyToColour (text), camelotKeyColours[number - 1]);
            EXPECT_EQ (keyToColour (text), keyToColour (display));
        }
        else
        {
            // Every text that names no key gets this same grey fallback colour.
            EXPECT_EQ (keyToColour (text), juce::Colour (142, 149, 165));
        }
    }
}

TEST (KeyAnalysis, FormatKeyDisplayGivesCodeAndName)
{
    // Unrecognised text comes back unchanged, including the out-of-range "13A". Only the empty
    // string becomes "--".
    const std::pair<const char*, const char*> cases[] {
        { "Am", "8A / Am" },   { "12b", "12B / E" },   { "A", "11B / A" },   { "8A", "8A / Am" },
        { "1a", "1A / Abm" },  { "2B", "2B / F#" },    { "Bbm", "3A / Bbm" }, { "8A / Am", "8A / Am" },
        { "Unknown", "Unknown" }, { "--", "--" },      { "", "--" },          { "13A", "13A" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (formatKeyDisplay (c.first), juce::String (c.second)) << c.first;
}

TEST (KeyAnalysis, KeyTablesCoverEveryPitchClass)
{
    // Each array is indexed by pitch class from C = 0 to B = 11. Moving up a fifth adds one to the
    // Camelot number: C major (0) is 8B and G major (7) is 9B.
    const char* minorCodes[12] { "5A", "12A", "7A", "2A", "9A", "4A", "11A", "6A", "1A", "8A", "3A", "10A" };
    const char* majorCodes[12] { "8B", "3B", "10B", "5B", "12B", "7B", "2B", "9B", "4B", "11B", "6B", "1B" };
    const char* minorNames[12] { "Cm", "C#m", "Dm", "Ebm", "Em", "Fm", "F#m", "Gm", "Abm", "Am", "Bbm", "Bm" };
    const char* majorNames[12] { "C", "Db", "D", "Eb", "E", "F", "F#", "G", "Ab", "A", "Bb", "B" };

    for (int pc = 0; pc < 12; ++pc)
    {
        EXPECT_EQ (KeyAnalysis::camelotOf (pc, true), juce::String (minorCodes[pc]));
        EXPECT_EQ (KeyAnalysis::camelotOf (pc, false), juce::String (majorCodes[pc]));
        EXPECT_EQ (KeyAnalysis::nameOf (pc, true), juce::String (minorNames[pc]));
        EXPECT_EQ (KeyAnalysis::nameOf (pc, false), juce::String (majorNames[pc]));
        // Every name parses back to its own code.
        EXPECT_EQ (formatKeyDisplay (minorNames[pc]), juce::String (minorCodes[pc]) + " / " + minorNames[pc]);
        EXPECT_EQ (formatKeyDisplay (majorNames[pc]), juce::String (majorCodes[pc]) + " / " + majorNames[pc]);
    }
}

TEST (KeyAnalysis, KeyColoursFollowTheCamelotNumber)
{
    // Row n - 1 holds the colour expected for Camelot number n.
    const juce::uint8 rgb[12][3] {
        { 0, 210, 190 },  { 0, 180, 216 },  { 67, 97, 238 },  { 114, 9, 183 },
        { 181, 23, 158 }, { 230, 57, 70 },  { 247, 127, 0 },  { 243, 156, 18 },
        { 241, 196, 15 }, { 132, 204, 22 }, { 16, 185, 129 }, { 20, 184, 166 },
    };

    for (int n = 1; n <= 12; ++n)
    {
        const juce::Colour expected (rgb[n - 1][0], rgb[n - 1][1], rgb[n - 1][2]);
        EXPECT_EQ (camelotKeyColours[n - 1], expected);
        EXPECT_EQ (keyToColour (juce::String (n) + "A"), expected);
        // A lower-case letter and the B letter both give the same colour as the A code with the
        // same number.
        EXPECT_EQ (keyToColour (juce::String (n) + "b"), expected);
    }

    EXPECT_EQ (keyToColour ("6A"), juce::Colour (230, 57, 70));
    EXPECT_EQ (keyToColour ("6B"), juce::Colour (230, 57, 70));
    // "Am" is 8A, so it takes row 8, the same colour as its display form "8A / Am".
    EXPECT_EQ (keyToColour ("Am"), juce::Colour (243, 156, 18));
    EXPECT_EQ (keyToColour ("8A / Am"), juce::Colour (243, 156, 18));
    EXPECT_EQ (keyToColour ("--"), juce::Colour (142, 149, 165));
    EXPECT_EQ (keyToColour (""), juce::Colour (142, 149, 165));
    EXPECT_EQ (keyToColour ("Unknown"), juce::Colour (142, 149, 165));
}

TEST (KeyAnalysis, NoKeyResultDefaults)
{
    // A default-constructed KeyAnalysis is the "no key" result that detectKey also returns for a
    // null reader.
    const KeyAnalysis none;
    EXPECT_EQ (none.camelot, juce::String ("--"));
    EXPECT_EQ (none.keyName, juce::String ("--"));
    EXPECT_EQ (none.display, juce::String ("--"));
    EXPECT_EQ (none.keyIndex, -1);
    EXPECT_TRUE (none.isMinor);
    EXPECT_EQ (none.confidence, 0.0f);
    EXPECT_EQ (none.tuningCents, 0.0f);
    EXPECT_EQ (detectKey (nullptr, 60.0).display, juce::String ("--"));
}

TEST (KeyAnalysis, ConfidenceMeasuresTheGapToTheTrueSecondBest)
{
    // A treble chroma shaped exactly like the C major profile: C major scores 1
    // and wins as the very first candidate. The second-best is the best of the
    // 23 others, found later in the scan, not the starting value.
    const double major[12] { 6.35, 1.25, 3.48, 1.15, 4.38, 3.80, 1.00, 5.19, 1.20, 3.66, 1.15, 2.88 };
    const double minor[12] { 6.33, 1.20, 3.52, 5.38, 1.15, 3.53, 1.05, 4.75, 3.98, 1.20, 3.95, 1.15 };
    const double noBass[12] {};

    // The lambda gives the correlation of chroma x with the profile turned so that its tonic sits
    // on pitch class t. For t = 2, x[2] is paired with profile[0].
    auto pearson = [] (const double* x, const double* profile, int t)
    {
        double mx = 0, my = 0;
        for (int p = 0; p < 12; ++p) { mx += x[p] / 12.0; my += profile[(p - t + 12) % 12] / 12.0; }
        double sxy = 0, sxx = 0, syy = 0;
        for (int p = 0; p < 12; ++p)
        {
            const double dx = x[p] - mx, dy = profile[(p - t + 12) % 12] - my;
            sxy += dx * dy; sxx += dx * dx; syy += dy * dy;
        }
        return sxy / std::sqrt (sxx * syy);
    };

    // The correlation can be no lower than -1, so the first candidate always replaces this
    // starting value.
    double second = -1.0;
    for (int t = 0; t < 12; ++t)
    {
        // Major at t = 0 is the winner itself, with correlation 1, so it is skipped. That leaves
        // 11 major and 12 minor candidates.
        if (t > 0)
            second = std::max (second, pearson (major, major, t));
        second = std::max (second, pearson (major, minor, t));
    }

    KeyAnalysis result;
    // An all-zero bass leaves the choice to the treble chroma alone.
    KeyDetector::chooseKey (major, noBass, result);
    EXPECT_EQ (result.display, juce::String ("8B / C"));
    EXPECT_GT (second, 0.5);
    // The expectation is written as (best - second) / best with best = 1, so the confidence is the
    // gap to the runner-up.
    EXPECT_NEAR (result.confidence, (1.0 - second) / 1.0, 1e-6);
    EXPECT_LT (result.confidence, 1.0f);

    // Bass on the tonic weights a key up: the same treble with bass on A makes A minor win.
    double bassOnA[12] {};
    // Index 9 is pitch class A, the tonic of A minor. This bass is enough to lift A minor above C
    // major.
    bassOnA[9] = 1.0;
    KeyAnalysis weighted;
    KeyDetector::chooseKey (major, bassOnA, weighted);
    EXPECT_EQ (weighted.display, juce::String ("8A / Am"));

    // No treble energy: the result is left as it was.
    const double silent[12] {};
    KeyAnalysis none;
    // With silent treble chooseKey returns early, so the default-constructed result keeps its "--"
    // and -1.
    KeyDetector::chooseKey (silent, bassOnA, none);
    EXPECT_EQ (none.display, juce::String ("--"));
    EXPECT_EQ (none.keyIndex, -1);
}
