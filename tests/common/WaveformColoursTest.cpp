#include "common/SettingsFile.h"
#include "common/WaveformColours.h"

#include <gtest/gtest.h>

TEST (WaveformColours, DefaultsAreStoredAsSignedArgbNumbersBesideOtherKeys)
{
    getSettingsFile().replaceWithText ("{\"language\": \"en\"}");
    saveWaveformColours (WaveformColours());

    const auto text = getSettingsFile().loadFileAsString();
    EXPECT_TRUE (text.contains ("\"waveLow\": -1689274")) << text;
    EXPECT_TRUE (text.contains ("\"waveMid\": -24804")) << text;
    EXPECT_TRUE (text.contains ("\"waveHigh\": -16718337")) << text;
    EXPECT_EQ (SettingsFile::readString ("language"), "en");
}

TEST (WaveformColours, ReadsStoredColoursKeepingAlphaAndDefaultsForMissingKeys)
{
    getSettingsFile().replaceWithText ("{\"waveLow\": 2130771968, \"waveHigh\": -16776961}");
    const auto colours = readWaveformColours();
    EXPECT_EQ (colours.low, juce::Colour (0x7f010000u)) << "alpha kept";
    EXPECT_EQ (colours.mid, juce::Colour (255, 159, 28));
    EXPECT_EQ (colours.high, juce::Colour (0, 0, 255));

    getSettingsFile().replaceWithText ("[1, 2]");
    EXPECT_EQ (readWaveformColours().low, juce::Colour (230, 57, 70));

    WaveformColours changed;
    changed.mid = juce::Colour (1, 2, 3).withAlpha ((juce::uint8) 0x40);
    saveWaveformColours (changed);
    EXPECT_EQ (readWaveformColours().mid, changed.mid);
}

TEST (WaveformColours, OneInstanceForTheWholeProgram)
{
    EXPECT_EQ (&getWaveformColours(), &getWaveformColours());
}
