#include "engine/analysis/KeyAnalysis.h"

#include "engine/analysis/AnalysisFixtures.h"
#include "engine/analysis/AnalysisReference.h"

#include <gtest/gtest.h>

namespace
{
    using Progression = std::vector<std::vector<int>>;

    const Progression aMinor  { { 57, 60, 64 }, { 62, 65, 69 }, { 64, 68, 71 }, { 57, 60, 64 } };  // Am Dm E Am
    const Progression cMajor  { { 60, 64, 67 }, { 65, 69, 72 }, { 67, 71, 74 }, { 60, 64, 67 } };  // C F G C
    const Progression fSharpMinor { { 66, 69, 73 }, { 71, 74, 78 }, { 61, 65, 68 }, { 66, 69, 73 } };  // F#m Bm C# F#m
    const Progression eFlatMajor  { { 63, 67, 70 }, { 68, 72, 75 }, { 70, 74, 77 }, { 63, 67, 70 } };  // Eb Ab Bb Eb
    const Progression gMinor  { { 55, 58, 62 }, { 60, 63, 67 }, { 62, 66, 69 }, { 55, 58, 62 } };  // Gm Cm D Gm

    struct KeyCase { const char* name; const Progression* chords; double cents; const char* camelot; const char* display; };

    void expectSameKey (const KeyAnalysis& a, const KeyAnalysis& b)
    {
        EXPECT_EQ (a.camelot, b.camelot);
        EXPECT_EQ (a.keyName, b.keyName);
        EXPECT_EQ (a.display, b.display);
        EXPECT_EQ (a.keyIndex, b.keyIndex);
        EXPECT_EQ (a.isMinor, b.isMinor);
        EXPECT_EQ (a.confidence, b.confidence);
        EXPECT_EQ (a.tuningCents, b.tuningCents);
    }
}

TEST (KeyAnalysis, ChordProgressionsReadBackTheirKeyInAndOffTune)
{
    const KeyCase cases[] {
        { "A minor", &aMinor, 0.0, "8A", "8A / Am" },
        { "A minor +30 cents", &aMinor, 30.0, "8A", "8A / Am" },
        { "A minor -30 cents", &aMinor, -30.0, "8A", "8A / Am" },
        { "C major", &cMajor, 0.0, "8B", "8B / C" },
        { "C major +25 cents", &cMajor, 25.0, "8B", "8B / C" },
        { "C major -30 cents", &cMajor, -30.0, "8B", "8B / C" },
        { "F# minor", &fSharpMinor, 0.0, "11A", "11A / F#m" },
        { "Eb major -15 cents", &eFlatMajor, -15.0, "5B", "5B / Eb" },
        { "G minor +10 cents", &gMinor, 10.0, "6A", "6A / Gm" },
    };

    const double rate = 44100.0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto mono = fixtures::chordProgression (rate, 10.0, *c.chords, c.cents);
        fixtures::MemoryReader reader ({ mono, mono }, rate);
        const auto key = detectKey (&reader, 60.0);

        EXPECT_EQ (key.camelot, juce::String (c.camelot));
        EXPECT_EQ (key.display, juce::String (c.display));
        // The tuning pass measures peak-bin centres (10.8 Hz apart here), so on
        // sparse material it is coarse; what matters is that the key holds.
        EXPECT_LE (std::abs (key.tuningCents), 50.0f);
        EXPECT_GT (key.confidence, 0.0f);
        EXPECT_LE (key.confidence, 1.0f);

        expectSameKey (key, reference::detectKey (&reader, 60.0));
    }
}

TEST (KeyAnalysis, TuningReadsTheOffsetOfPartialsOnBinCentres)
{
    // Tones at f, 2f and 4f with the sample rate chosen so that f falls exactly
    // on FFT bin 41: every peak bin then sits at the tone's own pitch, and the
    // histogram peak is the detuning itself.
    for (double cents : { -30.0, -12.5, 0.0, 20.0, 30.0 })
    {
        SCOPED_TRACE (cents);
        const double f = 440.0 * std::pow (2.0, cents / 1200.0);
        const double rate = f * 4096.0 / 41.0;
        std::vector<float> tone ((size_t) (rate * 8.0));
        for (size_t i = 0; i < tone.size(); ++i)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * f * (double) i / rate;
            tone[i] = (float) (0.3 * std::sin (phase) + 0.2 * std::sin (2.0 * phase) + 0.1 * std::sin (4.0 * phase));
        }

        fixtures::MemoryReader reader ({ tone }, rate);
        const auto key = detectKey (&reader, 60.0);
        EXPECT_NEAR (key.tuningCents, cents, 1.01);
        expectSameKey (key, reference::detectKey (&reader, 60.0));
    }
}

TEST (KeyAnalysis, TheWindowIsCentredInTheTrack)
{
    // 8 s in F# minor, 8 s in A minor, 8 s in F# minor: a 6-second window sees A minor only.
    const double rate = 22050.0;
    auto samples = fixtures::chordProgression (rate, 8.0, fSharpMinor);
    const auto middle = fixtures::chordProgression (rate, 8.0, aMinor);
    samples.insert (samples.end(), middle.begin(), middle.end());
    samples.insert (samples.end(), samples.begin(), samples.begin() + (long) (8 * rate));

    fixtures::MemoryReader reader ({ samples }, rate);
    EXPECT_EQ (detectKey (&reader, 6.0).camelot, juce::String ("8A"));
    expectSameKey (detectKey (&reader, 6.0), reference::detectKey (&reader, 6.0));
    expectSameKey (detectKey (&reader, 45.0), reference::detectKey (&reader, 45.0));
}

TEST (KeyAnalysis, ZeroOrOverlongWindowsUseTheWholeTrack)
{
    const double rate = 22050.0;
    const auto mono = fixtures::chordProgression (rate, 6.0, eFlatMajor, 12.0);
    fixtures::MemoryReader reader ({ mono }, rate);

    const auto whole = detectKey (&reader, 6.0);
    EXPECT_EQ (whole.camelot, juce::String ("5B"));
    for (double window : { 0.0, -3.0, 6.5, 1000.0 })
        expectSameKey (detectKey (&reader, window), whole);
    expectSameKey (whole, reference::detectKey (&reader, 0.0));
}

TEST (KeyAnalysis, TooLittleAudioGivesNoKey)
{
    const double rate = 44100.0;
    const auto chords = fixtures::chordProgression (rate, 1.0, aMinor);

    // Shorter than one frame, and 0.05 s.
    for (size_t length : { (size_t) 4095, (size_t) (0.05 * rate) })
    {
        fixtures::MemoryReader reader ({ std::vector<float> (chords.begin(), chords.begin() + (long) length) }, rate);
        const auto key = detectKey (&reader, 60.0);
        EXPECT_EQ (key.display, juce::String ("--"));
        EXPECT_EQ (key.camelot, juce::String ("--"));
        EXPECT_EQ (key.keyIndex, -1);
        EXPECT_EQ (reader.reads, 0);
    }

    // One frame to three frames (4096 + 2 x 2048 samples) are fewer than four chroma
    // frames: no key, but the tuning pass has run.
    fixtures::MemoryReader three ({ std::vector<float> (chords.begin(), chords.begin() + 4096 + 2 * 2048) }, rate);
    const auto key = detectKey (&three, 60.0);
    EXPECT_EQ (key.display, juce::String ("--"));
    EXPECT_TRUE (key.isMinor);
    EXPECT_EQ (key.confidence, 0.0f);
    expectSameKey (key, reference::detectKey (&three, 60.0));

    fixtures::MemoryReader four ({ std::vector<float> (chords.begin(), chords.begin() + 4096 + 3 * 2048) }, rate);
    EXPECT_NE (detectKey (&four, 60.0).display, juce::String ("--"));

    // Silence: no treble energy.
    fixtures::MemoryReader silent ({ std::vector<float> ((size_t) rate * 5, 0.0f) }, rate);
    const auto none = detectKey (&silent, 60.0);
    EXPECT_EQ (none.display, juce::String ("--"));
    EXPECT_EQ (none.tuningCents, 0.0f);
}
