#pragma once

#include <juce_core/juce_core.h>

// One published release of the program, as the release list gives it.
struct ReleaseInfo
{
    juce::String tag;          // the release's tag, trimmed
    juce::String version;      // the tag without one leading "v" or "V"
    juce::String name;         // the release's name, or the tag when it has none
    juce::String body;         // the release notes
    juce::String downloadUrl;  // the chosen asset's address; the release page when none was chosen
    juce::String htmlUrl;      // the release page
    juce::String assetName;    // the chosen asset's file name; empty when none was chosen
    juce::int64 assetSize = -1; // the chosen asset's size as announced; -1 when not given
};
