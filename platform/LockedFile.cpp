#include "platform/LockedFile.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    bool sameFile (const struct stat& a, const struct stat& b)
    {
        return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    }

    // Whether the name still leads to the file open on fd (not a link).
    bool nameLeadsTo (const char* path, int fd)
    {
        struct stat byName {}, byDescriptor {};
        return ::lstat (path, &byName) == 0 && ::fstat (fd, &byDescriptor) == 0 && sameFile (byName, byDescriptor);
    }

    juce::String randomHex()
    {
        auto value = (juce::uint64) juce::Random::getSystemRandom().nextInt64();
        juce::String hex;
        for (int i = 0; i < 16; ++i, value >>= 4)
            hex = juce::String::charToString ("0123456789abcdef"[value & 15]) + hex;
        return hex;
    }

    // Opens a file found by name for a removal: a plain file of this user,
    // not followed through a link; -1 otherwise.
    int openOwnPlainFile (const char* path)
    {
        struct stat info {};
        if (::lstat (path, &info) != 0 || ! S_ISREG (info.st_mode) || info.st_uid != ::geteuid())
            return -1;
        const int fd = ::open (path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return -1;
        struct stat opened {};
        if (::fstat (fd, &opened) != 0 || ! sameFile (info, opened))
        {
            ::close (fd);
            return -1;
        }
        return fd;
    }

    // Takes a file nobody holds, hands it to `use` under its lock and
    // removes it when `use` agrees: true when it went.
    bool takeIfUnlocked (const char* path, const std::function<bool (int)>& use)
    {
        const int fd = openOwnPlainFile (path);
        if (fd < 0)
            return false;
        bool removed = false;
        if (::flock (fd, LOCK_EX | LOCK_NB) == 0 && nameLeadsTo (path, fd) && (use == nullptr || use (fd)))
            removed = ::unlink (path) == 0;
        ::close (fd);
        return removed;
    }
}

LockedFile::~LockedFile()
{
    if (fd >= 0)
        ::close (fd);
}

std::unique_ptr<LockedFile> LockedFile::lockNew (const juce::File& target, mode_t mode, bool& nameTaken)
{
    nameTaken = false;
    const auto path = target.getFullPathName();
    const int descriptor = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (descriptor < 0)
    {
        nameTaken = errno == EEXIST;
        return nullptr;
    }

    // A clean-up that took the new file before this lock has removed it:
    // the name is free again and the caller starts over.
    if (::flock (descriptor, LOCK_EX | LOCK_NB) != 0 || ! nameLeadsTo (path.toRawUTF8(), descriptor))
    {
        ::close (descriptor);
        nameTaken = true;
        return nullptr;
    }
    return std::unique_ptr<LockedFile> (new LockedFile (target, descriptor));
}

std::unique_ptr<LockedFile> LockedFile::createUnique (const juce::File& folder, const juce::String& prefix,
                                                      const juce::String& suffix, mode_t mode)
{
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        bool taken = false;
        if (auto locked = lockNew (folder.getChildFile (prefix + randomHex() + suffix), mode, taken))
            return locked;
        if (! taken)
            return nullptr;   // the folder is missing or not writable
    }
    return nullptr;
}

std::unique_ptr<LockedFile> LockedFile::createFixed (const juce::File& target, mode_t mode,
                                                     std::function<bool()> keepWaiting)
{
    const auto path = target.getFullPathName();
    for (;;)
    {
        bool taken = false;
        if (auto locked = lockNew (target, mode, taken))
            return locked;
        if (! taken)
            return nullptr;

        // Left by a process that ended: removed, then made anew. Held by a
        // running one: that one is doing this very work.
        const int existing = openOwnPlainFile (path.toRawUTF8());
        if (existing < 0)
        {
            struct stat info {};
            if (::lstat (path.toRawUTF8(), &info) == 0)
                return nullptr;   // a link, a folder or someone else's file: not ours to touch
            continue;             // gone meanwhile
        }
        const bool free = ::flock (existing, LOCK_EX | LOCK_NB) == 0;
        if (free && nameLeadsTo (path.toRawUTF8(), existing))
            ::unlink (path.toRawUTF8());
        ::close (existing);
        if (free)
            continue;

        if (! keepWaiting || ! keepWaiting())
            return nullptr;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
}

void LockedFile::remove()
{
    const auto path = file.getFullPathName();
    if (fd >= 0 && nameLeadsTo (path.toRawUTF8(), fd))
        ::unlink (path.toRawUTF8());
}

int LockedFile::removeUnlocked (const juce::File& folder, const std::function<bool (const juce::String&)>& isOurs)
{
    return takeUnlocked (folder, isOurs, nullptr);
}

int LockedFile::takeUnlocked (const juce::File& folder, const std::function<bool (const juce::String&)>& isOurs,
                              const std::function<bool (int)>& use)
{
    const auto folderPath = folder.getFullPathName();
    DIR* dir = ::opendir (folderPath.toRawUTF8());
    if (dir == nullptr)
        return 0;

    juce::StringArray names;
    while (auto* entry = ::readdir (dir))
    {
        const auto name = juce::String::fromUTF8 (entry->d_name);
        if (name != "." && name != ".." && isOurs (name))
            names.add (name);
    }
    ::closedir (dir);

    int removed = 0;
    for (const auto& name : names)
        if (takeIfUnlocked (folder.getChildFile (name).getFullPathName().toRawUTF8(), use))
            ++removed;
    return removed;
}

bool LockedFile::isHeld (const juce::File& target)
{
    const int fd = ::open (target.getFullPathName().toRawUTF8(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool held = ::flock (fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close (fd);
    return held;
}

bool LockedFile::isPrefixHexSuffix (const juce::String& name, const juce::String& prefix, const juce::String& suffix)
{
    if (! name.startsWith (prefix) || ! name.endsWith (suffix) || name.length() != prefix.length() + hexDigits + suffix.length())
        return false;
    return name.substring (prefix.length(), name.length() - suffix.length()).containsOnly ("0123456789abcdef");
}
