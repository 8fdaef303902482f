#include "common/CorruptCopy.h"
#include "platform/FileIdentity.h"
#include "platform/NoReplaceRename.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // A copy with the source's permission bits, private until it has them:
    // a settings file may hold keys that must never be more readable in the
    // copy than in the file.
    bool copyKeepingMode (const juce::File& source, const juce::File& target)
    {
        struct stat info {};
        if (::stat (source.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
            return false;
        juce::FileInputStream in (source);
        if (! in.openedOk())
            return false;

        const int fd = ::open (target.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        bool ok = true;
        char buffer[16384];
        for (;;)
        {
            const auto n = in.read (buffer, (int) sizeof (buffer));
            if (n <= 0)
                break;
            for (int done = 0; ok && done < n;)
            {
                const auto w = ::write (fd, buffer + done, (size_t) (n - done));
                ok = w > 0;
                done += ok ? (int) w : 0;
            }
        }
        ok = ok && ! in.getStatus().failed() && ::fchmod (fd, info.st_mode & 0777) == 0;
        ok = (::close (fd) == 0) && ok;
        if (! ok)
            ::unlink (target.getFullPathName().toRawUTF8());
        return ok;
    }
}

juce::File CorruptCopy::nameFor (const juce::File& file, int n)
{
    const auto name = file.getFileName();
    return file.getSiblingFile (n <= 1 ? name + ".corrupt" : name + "." + juce::String (n) + ".corrupt");
}

juce::File CorruptCopy::freeNameFor (const juce::File& file)
{
    for (int n = 1; n <= maxCopies; ++n)
    {
        const auto target = nameFor (file, n);
        struct stat info {};
        if (::lstat (target.getFullPathName().toRawUTF8(), &info) != 0 && errno == ENOENT)
            return target;
    }
    return {};
}

bool CorruptCopy::keepAside (const juce::File& file, bool move)
{
    // Through symbolic links the file they lead to is kept, beside itself;
    // the links stay as the user made them. Only a regular file is kept:
    // a FIFO or a device is never moved.
    const auto real = FileIdentity::resolveLinks (file);
    struct stat info {};
    if (::lstat (real.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISREG (info.st_mode))
        return false;

    for (int attempt = 0; attempt < 8; ++attempt)
    {
        const auto target = freeNameFor (real);
        if (target == juce::File())
            return false;

        // A rename never takes a name another copy took meanwhile.
        if (move)
        {
            const auto outcome = NoReplaceRename::move (real, target);
            if (outcome == NoReplaceRename::Outcome::moved)
                return true;
            if (outcome == NoReplaceRename::Outcome::nameTaken)
                continue;
        }
        if (copyKeepingMode (real, target))
            return true;
        if (! target.exists())
            return false;
    }
    return false;
}
