#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

// The entries of one folder, each judged after following links, at the cost
// of one file-system call per entry (the framework's directory iterator
// makes two, and a check of the entry's type a third): what a walk of a
// library of 100,000 files spends most of its time on.
class FolderListing
{
public:
    enum class Kind
    {
        regularFile,   // a regular file, or a link that leads to one
        folder,        // a folder, or a link that leads to one
        other          // a FIFO, a socket, a device, a dangling or looping link
    };

    struct Entry
    {
        juce::String name;          // not "." nor ".."
        Kind kind = Kind::other;
        juce::int64 size = 0;       // bytes, of a regular file
        juce::int64 modTime = 0;    // ms, as juce::File::getLastModificationTime gives it
    };

    // Appends the folder's entries to out in the order the system lists
    // them; false (and nothing appended) when it cannot be opened as a folder.
    // shouldStop, when given, is asked every stopCheckInterval entries: once
    // it says yes, the listing ends there (a folder of 100,000 files on a
    // slow drive must not hold back whoever waits for the walk to stop).
    static bool list (const juce::File& folder, std::vector<Entry>& out,
                      const std::function<bool()>& shouldStop = {});

    static constexpr int stopCheckInterval = 64;
};
