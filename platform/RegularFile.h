#pragma once

#include <juce_core/juce_core.h>

// Whether a path names a regular file (after following links). A FIFO, a
// device or a folder that carries an audio extension is not one: opening a
// FIFO blocks until some other process writes to it.
class RegularFile
{
public:
    static bool check (const juce::File& file);
};
