#include "platform/FileIdentity.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

std::optional<FileIdentity::Id> FileIdentity::of (const juce::File& file)
{
    struct stat info {};
    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return std::nullopt;
    return Id { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
}

juce::String FileIdentity::realPath (const juce::File& file)
{
    char resolved[PATH_MAX + 1] = {};
    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return file.getFullPathName();
    return juce::String::fromUTF8 (resolved);
}

bool FileIdentity::isInsideVirtualFileSystem (const juce::File& folder)
{
    const auto path = realPath (folder);
    for (auto* root : { "/proc", "/sys", "/dev" })
        if (path == root || path.startsWith (juce::String (root) + "/"))
            return true;
    return false;
}
