#pragma once

#include <juce_core/juce_core.h>

// Gives a file a new name in the same file system without ever replacing a
// file that already has that name (juce::File::moveFileTo deletes the target
// first). Atomic: two writers racing for one name cannot both get it.
class NoReplaceRename
{
public:
    enum class Outcome { moved, nameTaken, failed };

    static Outcome move (const juce::File& from, const juce::File& to);

    // Moves the file to the first free name among "name.ext", "name (2).ext",
    // "name (3).ext" ... in the folder ("name.tar.gz" keeps its double
    // extension). Returns the file it now is, or an empty file.
    static juce::File moveToFreeName (const juce::File& from, const juce::File& folder, const juce::String& fileName);
};
