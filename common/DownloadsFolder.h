#pragma once

#include <juce_core/juce_core.h>

// The folder downloaded tracks are saved in: the "downloadsFolder" setting
// when it holds a path, else "Downloads" in "Dravik" in the user's Music
// folder. Neither function creates the folder.
struct DownloadsFolder
{
    static juce::File get();
    static juce::File getDefault();

    // Whether downloaded audio is kept in that folder ("saveDownloadedTracks",
    // false when absent).
    static bool isSavingEnabled();

    // Store the folder's full path as given, and the saving switch.
    static bool set (const juce::File& folder);
    static bool setSavingEnabled (bool enabled);
};
