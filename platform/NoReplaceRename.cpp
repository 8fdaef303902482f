/*
 * Renames a file without overwriting an existing target. Where supported, it uses renameat2 with
 * RENAME_NOREPLACE; otherwise it creates a hard link and unlinks the old name, and the link fails
 * with EEXIST when the target exists. moveToFreeName splits off the extension and tries numbered
 * names through move until one is free.
 */
#include "platform/NoReplaceRename.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
 #define RENAME_NOREPLACE (1 << 0)
#endif

NoReplaceRename::Outcome NoReplaceRename::move (const juce::File& from, const juce::File& to)
{
    const auto src = from.getFullPathName().toStdString();
    const auto dst = to.getFullPathName().toStdString();

   #ifdef SYS_renameat2
    if (syscall (SYS_renameat2, AT_FDCWD, src.c_str(), AT_FDCWD, dst.c_str(), RENAME_NOREPLACE) == 0)
        return Outcome::moved;
    if (errno == EEXIST)
        return Outcome::nameTaken;
    // EINVAL or ENOSYS means the flag or the call is unsupported, so the link fallback runs; any
    // other error is final.
    if (errno != EINVAL && errno != ENOSYS)
        return Outcome::failed;
   #endif

    // A file system without renameat2's flag: a hard link is created only
    // under a free name, then the old name goes.
    if (::link (src.c_str(), dst.c_str()) != 0)
        return errno == EEXIST ? Outcome::nameTaken : Outcome::failed;
    ::unlink (src.c_str());
    return Outcome::moved;
}

juce::File NoReplaceRename::moveToFreeName (const juce::File& from, const juce::File& folder, const juce::String& fileName)
{
    juce::String stem = fileName, extension;
    if (fileName.endsWithIgnoreCase (".tar.gz"))
    {
        stem = fileName.dropLastCharacters (7);
        extension = fileName.getLastCharacters (7);
    }
    else if (fileName.lastIndexOfChar ('.') > 0)
    {
        stem = fileName.upToLastOccurrenceOf (".", false, false);
        extension = fileName.fromLastOccurrenceOf (".", true, false);
    }

    for (int n = 1; n < 1000; ++n)
    {
        // For example, "mix.tar.gz" tries "mix.tar.gz", then "mix (2).tar.gz" up to "mix
        // (999).tar.gz". ".config", whose only dot is first, stays whole as the stem.
        const auto candidate = folder.getChildFile (n == 1 ? fileName : stem + " (" + juce::String (n) + ")" + extension);
        switch (move (from, candidate))
        {
            case Outcome::moved:     return candidate;
            case Outcome::nameTaken: continue;
            case Outcome::failed:    return {};
        }
    }
    return {};
}
