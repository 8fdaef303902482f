#include "common/CorruptCopy.h"
#include "common/KeptFileWriter.h"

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

juce::File CorruptCopy::freeNameFor (const juce::File& file)
{
    const auto name = file.getFileName();
    auto target = file.getSiblingFile (name + ".corrupt");

    for (int n = 2; target.exists() || target.isSymbolicLink(); ++n)
    {
        if (n > maxCopies)
            return {};
        target = file.getSiblingFile (name + "." + juce::String (n) + ".corrupt");
    }
    return target;
}

bool CorruptCopy::keepAside (const juce::File& file, bool move)
{
    // Through a symbolic link the file it leads to is kept, beside itself;
    // the link stays as the user made it.
    const auto real = KeptFileWriter::resolveLinks (file);
    const auto target = freeNameFor (real);
    if (target == juce::File())
        return false;

    if (move && real.moveFileTo (target))
        return true;
    return copyKeepingMode (real, target);
}
