#pragma once

#include <juce_core/juce_core.h>

// One entry of the drive view's sidebar: a drive found by the drive list, or
// a folder the user opened by hand. Its path is its identity.
struct DriveInfo
{
    juce::String path;      // the drive's mount point, or the full path of a folder opened by hand
    juce::String name;      // the sidebar label
    juce::File rootPath;    // the folder the scanner walks
    bool isManual = false;  // a folder opened by hand
};
