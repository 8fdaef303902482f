/*
 * Makes a fresh folder under the temporary directory and mounts a tmpfs of the given size there.
 * Each failure leaves a reason, and active() stays false. The destructor detaches the mount and
 * removes the folder.
 */
#include "support/ScopedSmallDisk.h"

#include <cerrno>
#include <cstring>
#include <sys/mount.h>

ScopedSmallDisk::ScopedSmallDisk (juce::int64 bytes)
{
    mountPoint = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("small_disk", "", false);
    if (! mountPoint.createDirectory())
    {
        reason = "could not make " + mountPoint.getFullPathName();
        return;
    }

    const auto options = "size=" + juce::String (bytes) + ",mode=0755";
    if (::mount ("dravik-test", mountPoint.getFullPathName().toRawUTF8(), "tmpfs",
                 MS_NOSUID | MS_NODEV | MS_NOEXEC, options.toRawUTF8()) != 0)
    {
        reason = "mounting a tmpfs is not allowed here: " + juce::String (std::strerror (errno));
        // mountPoint keeps its path, so the destructor tries the removal again.
        mountPoint.deleteRecursively();
        return;
    }
    mounted = true;
}

ScopedSmallDisk::~ScopedSmallDisk()
{
    if (mounted)
        ::umount2 (mountPoint.getFullPathName().toRawUTF8(), MNT_DETACH);
    if (mountPoint != juce::File())
        mountPoint.deleteRecursively();
}
