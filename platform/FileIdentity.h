#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// What identifies a folder on disk whatever path leads to it, and where a
// path really leads (links resolved), so that walks can avoid link cycles and
// the kernel's virtual file systems.
class FileIdentity
{
public:
    struct Id
    {
        juce::uint64 device = 0;
        juce::uint64 inode = 0;
        bool operator< (const Id& other) const noexcept
        {
            return device != other.device ? device < other.device : inode < other.inode;
        }
        bool operator== (const Id& other) const noexcept { return device == other.device && inode == other.inode; }
    };

    // The identity of the file or folder a path leads to (links followed);
    // nothing when it cannot be queried.
    static std::optional<Id> of (const juce::File& file);

    // The path with every link resolved; the path itself when that fails.
    static juce::String realPath (const juce::File& file);

    // True for /proc, /sys and /dev and everything below them (after resolving links).
    static bool isInsideVirtualFileSystem (const juce::File& folder);
};
