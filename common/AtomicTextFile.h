#pragma once

#include "common/KeptFileWriter.h"

#include <juce_core/juce_core.h>

// Replaces a text file's contents all at once: the text goes to a hidden
// sibling, is flushed and checked (status and size), and only then renamed
// over the target. A full disk or an unwritable folder leaves the old file
// exactly as it was; the framework's replaceWithText ignores a failed write
// and renames a truncated file into place.
//
// The target is replaced in one step (rename(2)), never deleted first as the
// framework's moveFileTo does: a process ended at any instant, or anyone
// reading meanwhile, finds the old file or the new one, whole. Through a
// symbolic link the file it leads to is replaced, in its own folder, with its
// mode (KeptFileWriter).
class AtomicTextFile
{
public:
    // UTF-8 without a byte-order mark; every line break becomes lineEnd.
    static bool write (const juce::File& target, const juce::String& text, const char* lineEnd = "\r\n",
                       KeptFileWriter::Contents contents = KeptFileWriter::Contents::ordinary);
    // The same with the bytes given as they are (text that holds bytes a
    // juce::String cannot, such as a name that is not valid UTF-8).
    static bool write (const juce::File& target, const juce::MemoryBlock& bytes,
                       KeptFileWriter::Contents contents = KeptFileWriter::Contents::ordinary);
};
