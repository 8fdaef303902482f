#pragma once

#include <juce_core/juce_core.h>

// Keeps a file that cannot be read beside itself before it is replaced, so
// that what a user had is never silently wiped. One naming rule for every
// kept file (settings, the MIDI mapping, the library cache): the first copy
// is "<name>.corrupt", later ones "<name>.2.corrupt", "<name>.3.corrupt"...
// An earlier kept copy is never overwritten. Through links, the file they
// lead to is kept beside itself (FileIdentity::resolveLinks).
class CorruptCopy
{
public:
    // The first of those names that nothing uses yet; a default File when the
    // first thousand are all taken.
    static juce::File freeNameFor (const juce::File& file);

    // The n-th copy's name (n from 1).
    static juce::File nameFor (const juce::File& file, int n);

    // Moves the file (or, when it cannot be moved, copies it) to its free
    // name, or copies it there when move is false. False when no copy exists
    // afterwards.
    static bool keepAside (const juce::File& file, bool move);

    static constexpr int maxCopies = 1000;
};
