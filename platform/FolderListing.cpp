/*
 * Lists one folder with opendir and readdir, skipping "." and "..", and classifies each entry with
 * one fstatat call made relative to the open folder. An entry whose lookup fails is still
 * appended, as Kind::other with zero size and time.
 */
#include "platform/FolderListing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

bool FolderListing::list (const juce::File& folder, std::vector<Entry>& out, const std::function<bool()>& shouldStop)
{
    auto* dir = ::opendir (folder.getFullPathName().toRawUTF8());
    if (dir == nullptr)
        return false;

    const int dirFd = ::dirfd (dir);
    int seen = 0;
    while (const auto* d = ::readdir (dir))
    {
        // Skipped before the stop counter, so "." and ".." never count towards it.
        if (d->d_name[0] == '.' && (d->d_name[1] == 0 || (d->d_name[1] == '.' && d->d_name[2] == 0)))
            continue;

        // Every 64th entry asks shouldStop; stopping still returns true and keeps what was
        // appended so far.
        if (shouldStop && ++seen % stopCheckInterval == 0 && shouldStop())
            break;

        Entry entry;
        entry.name = juce::String::fromUTF8 (d->d_name);

        // Looked up from the open folder (no walk of the whole path), links
        // followed; a regular file is not followed, as it is no link.
        struct stat info {};
        // Known regular files are not followed; a link or an unknown type is followed, so it is
        // judged by its target and a dangling link fails the lookup.
        const int flags = d->d_type == DT_REG ? AT_SYMLINK_NOFOLLOW : 0;
        if (::fstatat (dirFd, d->d_name, &info, flags) == 0)
        {
            if (S_ISREG (info.st_mode))
            {
                entry.kind = Kind::regularFile;
                entry.size = (juce::int64) info.st_size;
                // Seconds to milliseconds; the sub-second part is lost.
                entry.modTime = (juce::int64) info.st_mtime * 1000;
            }
            else if (S_ISDIR (info.st_mode))
            {
                entry.kind = Kind::folder;
            }
        }
        out.push_back (std::move (entry));
    }
    ::closedir (dir);
    return true;
}
