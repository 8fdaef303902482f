/*
 * Checks how waveform colours are stored in the shared settings file. Values are written as signed
 * ARGB integers beside other keys, and read back with alpha kept. A missing key, or a file that is
 * not an object, gives the defaults. Presets change the process-wide instance and the file
 * together. Each test first rewrites the settings file, so no keys carry over between tests.
 */
#include "common/SettingsFile.h"
#include "common/WaveformColours.h"

#include <gtest/gtest.h>

TEST (WaveformColours, DefaultsAreStoredAsSignedArgbNumbersBesideOtherKeys)
{
    // The language key is seeded so the test can show that saving the colours keeps it.
    getSettingsFile().replaceWithText ("{\"language\": \"en\"}");
    saveWaveformColours (WaveformColours());

    const auto text = getSettingsFile().loadFileAsString();
    // An alpha of 0xFF sets the top bit, so an opaque colour's ARGB is stored as a negative
    // number.
    EXPECT_TRUE (text.contains ("\"waveLow\": -1689274")) << text;
    EXPECT_TRUE (text.contains ("\"waveMid\": -24804")) << text;
    EXPECT_TRUE (text.contains ("\"waveHigh\": -16718337")) << text;
    EXPECT_EQ (SettingsFile::readString ("language"), "en");
}

TEST (WaveformColours, ReadsStoredColoursKeepingAlphaAndDefaultsForMissingKeys)
{
    // waveMid is left out so its default is used. 2130771968 is the 0x7f010000 checked below,
    // which keeps its alpha of 0x7f.
    getSettingsFile().replaceWithText ("{\"waveLow\": 2130771968, \"waveHigh\": -16776961}");
    const auto colours = readWaveformColours();
    EXPECT_EQ (colours.low, juce::Colour (0x7f010000u)) << "alpha kept";
    EXPECT_EQ (colours.mid, juce::Colour (255, 159, 28));
    EXPECT_EQ (colours.high, juce::Colour (0, 0, 255));

    // A JSON array is not an object, so every colour falls back to its default.
    getSettingsFile().replaceWithText ("[1, 2]");
    EXPECT_EQ (readWaveformColours().low, juce::Colour (230, 57, 70));

    WaveformColours changed;
    // A partly transparent colour must survive a save and read unchanged.
    changed.mid = juce::Colour (1, 2, 3).withAlpha ((juce::uint8) 0x40);
    saveWaveformColours (changed);
    EXPECT_EQ (readWaveformColours().mid, changed.mid);
}

TEST (WaveformColours, OneInstanceForTheWholeProgram)
{
    EXPECT_EQ (&getWaveformColours(), &getWaveformColours());
}

TEST (WaveformColours, PresetsReplaceAllThreeAndAreStored)
{
    getSettingsFile().replaceWithText ("{\"language\": \"pt\"}");
    const auto saved = getWaveformColours();

    struct Case { int preset; int low, mid, high; };
    for (auto c : { Case { 1, -15374912, -14043402, -16718337 },
                    Case { 2, (int) 0xFF555555, (int) 0xFF999999, (int) 0xFFEEEEEE },
                    Case { 0, -1689274, -24804, -16718337 },
                    Case { 7, -1689274, -24804, -16718337 },    // any other index is the first scheme
                    Case { -1, -1689274, -24804, -16718337 } })
    {
        // Preset 1 starts from 2 and every other preset starts from 1. Either way the preset under
        // test must change the colours.
        applyWaveformColourPreset (1 - c.preset == 0 ? 2 : 1);   // start from another scheme
        applyWaveformColourPreset (c.preset);
        EXPECT_EQ ((int) getWaveformColours().low.getARGB(), c.low) << c.preset;
        EXPECT_EQ ((int) SettingsFile::read ("waveLow"), c.low) << c.preset;
        EXPECT_EQ ((int) SettingsFile::read ("waveMid"), c.mid) << c.preset;
        EXPECT_EQ ((int) SettingsFile::read ("waveHigh"), c.high) << c.preset;
        EXPECT_EQ (readWaveformColours().mid, getWaveformColours().mid) << "the next start draws the same";
    }
    EXPECT_EQ (SettingsFile::readString ("language"), "pt");
    // The shared instance is restored so later tests see the colours they started with.
    getWaveformColours() = saved;
}
