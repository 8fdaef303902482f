#pragma once

#include <juce_core/juce_core.h>

// Hands an address or a folder to the desktop ("xdg-open", started from an
// argument list through the process runner, never through a shell). JUCE's
// own openDocument / launchInDefaultBrowser go through "sh -c" on Linux and
// are never used.
class ShellOpener
{
public:
    // Only "http://" and "https://" addresses that libcurl parses; false
    // otherwise or when xdg-open cannot be started.
    static bool openUrl (const juce::String& address);
    // Only an existing folder.
    static bool openFolder (const juce::File& folder);
    // Opens the folder that holds the file (or the folder itself).
    static bool revealToUser (const juce::File& fileOrFolder);
    // Only an existing regular file, handed to the application the desktop
    // runs it with (a downloaded installer, after its signature verified).
    static bool openFile (const juce::File& file);
};
