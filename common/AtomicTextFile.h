#pragma once

#include <juce_core/juce_core.h>

// Replaces a file's contents all at once: the text goes to a hidden sibling,
// is flushed and checked (status and size), and only then renamed over the
// target. A full disk or an unwritable folder leaves the old file exactly as
// it was; the framework's replaceWithText ignores a failed write and renames
// a truncated file into place.
class AtomicTextFile
{
public:
    // UTF-8 without a byte-order mark; every line break becomes lineEnd.
    static bool write (const juce::File& target, const juce::String& text, const char* lineEnd = "\r\n");
};
