#pragma once

#include <juce_core/juce_core.h>

// Whether a path names a regular file (after following links). A FIFO, a
// device or a folder that carries an audio extension is not one: opening a
// FIFO blocks until some other process writes to it.
class RegularFile
{
public:
    static bool check (const juce::File& file);

    // True when the path is there as an entry (a link counts even when it
    // leads nowhere) but is not a regular file once links are followed: a
    // FIFO, a socket, a device, a folder, a dangling or looping link. Such an
    // entry is never listed as a track; a path with nothing at it is not one.
    static bool isSpecialOrDangling (const juce::File& file);
};
