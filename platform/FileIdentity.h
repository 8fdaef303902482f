#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// Where a path leads and what identifies the file there, as the system sees
// it. This is the one place that follows a path through symbolic links: the
// writer of kept files, the copy of a damaged file, the start-up clean-up and
// the folder walk all ask here, never join a link's text to a path
// themselves (juce::File folds "a/link/../b" into "a/b" as text, while the
// system goes through the link first and then up from where it leads).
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

    // The file the system reaches through a path: the folder part by its
    // real path, then the last name followed link by link (a relative link
    // from the real folder it is in, ".." after the link's own target), at
    // most 40 links as the system allows. Also when the last link leads to
    // no file yet (that is the file a create makes) and when a folder on the
    // way is missing (the existing part resolved, the rest as written). A
    // relative text starts at the working folder. The result's folder part
    // holds no link; its last name is not a link unless the links loop.
    static juce::File resolveLinks (const juce::File& file);
    static juce::File resolveLinks (const juce::String& pathText);

    // The path with every link resolved; the path itself when nothing is there.
    static juce::String realPath (const juce::File& file);

    // True for /proc, /sys and /dev and everything below them (after resolving links).
    static bool isInsideVirtualFileSystem (const juce::File& folder);

    static constexpr int maxLinks = 40;
};
