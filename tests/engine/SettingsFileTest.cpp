/*
 * Checks only that `getSettingsFile` names its file settings.json.
 */
#include "engine/SettingsFile.h"

#include <gtest/gtest.h>

TEST (SettingsFile, PlaceholderBuilds)
{
    EXPECT_EQ (getSettingsFile().getFileName(), juce::String ("settings.json"));
}
