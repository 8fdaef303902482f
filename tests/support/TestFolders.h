#pragma once

#include <juce_core/juce_core.h>

// Folders and links for tests of files, made in the test's own home.

// A folder of that name in the home, emptied (created when missing).
juce::File freshFolder (const juce::String& name);

// A symbolic link at `link` whose text is linkText; false when it could not be made.
bool makeLink (const juce::String& linkText, const juce::File& link);

// The names in a folder, hidden ones too, sorted.
juce::StringArray namesIn (const juce::File& folder);
