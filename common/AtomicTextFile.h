#pragma once

#include <juce_core/juce_core.h>

// Replaces a file's contents all at once: the text goes to a hidden sibling,
// is flushed and checked (status and size), and only then renamed over the
// target. A full disk or an unwritable folder leaves the old file exactly as
// it was; the framework's replaceWithText ignores a failed write and renames
// a truncated file into place.
//
// The target is replaced in one step (rename(2)), never deleted first as the
// framework's moveFileTo does: a process ended at any instant, or anyone
// reading meanwhile, finds the old file or the new one, whole.
class AtomicTextFile
{
public:
    // UTF-8 without a byte-order mark; every line break becomes lineEnd.
    static bool write (const juce::File& target, const juce::String& text, const char* lineEnd = "\r\n");

    // The same last step for a file written whole some other way (beside
    // the target, on the same file system): renames it over the target.
    static bool renameOver (const juce::File& complete, const juce::File& target);
};
