/*
 * Classifies a path with stat, which follows links, and with lstat, which does not; an empty path
 * is neither regular nor special.
 */
#include "platform/RegularFile.h"

#include <sys/stat.h>

bool RegularFile::check (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool RegularFile::isSpecialOrDangling (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    struct stat entry {};
    // lstat succeeds on a dangling link, which the stat in check then rejects.
    if (::lstat (file.getFullPathName().toRawUTF8(), &entry) != 0)
        return false;

    return ! check (file);
}
