/*
 * Opens a path read-only, but only after deciding on the open descriptor itself that it is a
 * regular file, and records the size, modification time and a /proc path to that descriptor.
 * Handles are made through open(), which returns a shared handle whose destructor closes the
 * descriptor. The status starts as unreadable and becomes notRegular or regularFile as the
 * constructor's checks run. The static checks repeat the path-only classification used for
 * listing.
 */
#include "platform/RegularFileHandle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    bool procFdAvailable()
    {
        // Computed once, on the first call; C++ makes the initialisation of a function-local
        // static thread-safe.
        static const bool available = juce::File ("/proc/self/fd").isDirectory();
        return available;
    }
}

std::atomic<void (*) (const juce::File&)> RegularFileHandle::beforeOpen { nullptr };

bool RegularFileHandle::isRegularFile (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    struct stat info {};
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

bool RegularFileHandle::isSpecialOrDangling (const juce::File& file)
{
    if (file.getFullPathName().isEmpty())
        return false;

    struct stat entry {};
    if (::lstat (file.getFullPathName().toRawUTF8(), &entry) != 0)
        return false;

    return ! isRegularFile (file);
}

std::shared_ptr<RegularFileHandle> RegularFileHandle::open (const juce::File& file)
{
    return std::shared_ptr<RegularFileHandle> (new RegularFileHandle (file));
}

RegularFileHandle::RegularFileHandle (const juce::File& f) : file (f), readPath (f)
{
    const auto& path = file.getFullPathName();
    if (path.isEmpty())
        return;

    // What the path shows now is looked at first, so that a device is never
    // opened at all in the common case; the descriptor's own type decides.
    struct stat seen {};
    // Nothing there, or no permission to look: status stays unreadable.
    if (::stat (path.toRawUTF8(), &seen) != 0)
        return;
    if (! S_ISREG (seen.st_mode))
    {
        status = Status::notRegular;
        return;
    }

    if (auto* hook = beforeOpen.load())
        hook (file);

    // O_NOCTTY keeps a terminal device opened here from becoming the process's controlling
    // terminal.
    const int fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
    {
        // A socket swapped in refuses the open (ENXIO).
        status = errno == ENXIO ? Status::notRegular : Status::unreadable;
        return;
    }

    struct stat info {};
    if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
    {
        status = Status::notRegular;
        ::close (fd);
        return;
    }

    const int flags = ::fcntl (fd, F_GETFL);
    // Reads through the descriptor block normally from here on; if the flags cannot be changed,
    // the descriptor is closed and status stays unreadable.
    if (flags == -1 || ::fcntl (fd, F_SETFL, flags & ~O_NONBLOCK) == -1)
    {
        ::close (fd);
        return;
    }

    descriptor = fd;
    status = Status::regularFile;
    size = (juce::int64) info.st_size;
    // For example, 12 s and 345678901 ns give 12000 + 345 = 12345 ms.
    modTimeMs = (juce::int64) info.st_mtim.tv_sec * 1000 + (juce::int64) info.st_mtim.tv_nsec / 1000000;
    // Without /proc, readPath keeps the original path set in the initialiser list.
    if (procFdAvailable())
        readPath = juce::File ("/proc/self/fd/" + juce::String (fd));
}

RegularFileHandle::~RegularFileHandle()
{
    if (descriptor >= 0)
        ::close (descriptor);
}
