#include "platform/DriveList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Reads a small regular file without ever waiting: opened non-blocking and
    // read only when it is a regular file (proc and sys files are, with size
    // 0), so a FIFO or a device in its place gives nothing instead of a hang.
    juce::String readSmallFile (const juce::File& file, int maxBytes)
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return {};

        juce::MemoryBlock data;
        struct stat info {};
        if (::fstat (fd, &info) == 0 && S_ISREG (info.st_mode))
        {
            char buffer[8192];
            for (;;)
            {
                const auto n = ::read (fd, buffer, sizeof (buffer));
                if (n <= 0 || (int) data.getSize() + (int) n > maxBytes)
                    break;
                data.append (buffer, (size_t) n);
            }
        }
        ::close (fd);
        return juce::String::fromUTF8 (static_cast<const char*> (data.getData()), (int) data.getSize());
    }

    // The last element of a link's target: "../../devices/.../block/sdb/sdb1" -> "sdb1".
    juce::String linkTargetName (const juce::File& link)
    {
        if (! link.isSymbolicLink())
            return {};
        const auto target = link.getNativeLinkedTarget();
        return target.fromLastOccurrenceOf ("/", false, false);
    }

    bool isSafeName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".." && ! name.containsChar ('/');
    }

    bool isInsidePseudoFolder (const juce::String& mountPoint)
    {
        for (auto* prefix : { "/proc", "/sys", "/dev" })
            if (mountPoint == prefix || mountPoint.startsWith (juce::String (prefix) + "/"))
                return true;
        return false;
    }
}

juce::String DriveList::Volume::displayName() const
{
    if (label.isNotEmpty())
        return label + " (" + deviceName + ")";
    return "Unidad USB (" + deviceName + ")";
}

DriveList::DriveList (const juce::File& systemRoot) : root (systemRoot)
{
}

juce::String DriveList::decodeOctalEscapes (const juce::String& text)
{
    if (! text.containsChar ('\\'))
        return text;

    // Bytes first, so that escaped bytes of a UTF-8 name join up again.
    const auto utf8 = text.toStdString();
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\\' && i + 3 < utf8.size())
        {
            const auto a = utf8[i + 1], b = utf8[i + 2], c = utf8[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7')
            {
                out.push_back ((char) ((a - '0') * 64 + (b - '0') * 8 + (c - '0')));
                i += 3;
                continue;
            }
        }
        out.push_back (utf8[i]);
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

juce::String DriveList::decodeHexEscapes (const juce::String& text)
{
    if (! text.contains ("\\x"))
        return text;

    const auto utf8 = text.toStdString();
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i)
    {
        if (utf8[i] == '\\' && i + 3 < utf8.size() && utf8[i + 1] == 'x'
            && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 2]) >= 0
            && juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 3]) >= 0)
        {
            const auto hi = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 2]);
            const auto lo = juce::CharacterFunctions::getHexDigitValue ((juce::juce_wchar) (unsigned char) utf8[i + 3]);
            out.push_back ((char) (hi * 16 + lo));
            i += 3;
            continue;
        }
        out.push_back (utf8[i]);
    }
    return juce::String::fromUTF8 (out.data(), (int) out.size());
}

bool DriveList::parseMountInfoLine (const juce::String& line, MountEntry& out)
{
    juce::StringArray fields;
    fields.addTokens (line.trim(), " ", {});
    fields.removeEmptyStrings();

    // id, parent, major:minor, root, mount point, options, optional fields...,
    // "-", file system type, source, super options.
    const int dash = fields.indexOf ("-", false, 6);
    if (fields.size() < 7 || dash < 6 || dash + 2 >= fields.size())
        return false;
    if (! fields[2].containsChar (':'))
        return false;

    out.majorMinor = fields[2];
    out.root = decodeOctalEscapes (fields[3]);
    out.mountPoint = decodeOctalEscapes (fields[4]);
    out.fileSystem = fields[dash + 1];
    out.source = decodeOctalEscapes (fields[dash + 2]);
    return out.mountPoint.startsWithChar ('/');
}

bool DriveList::isExcludedFileSystem (const juce::String& type)
{
    static const juce::StringArray excluded {
        // pseudo and RAM
        "proc", "sysfs", "devtmpfs", "devpts", "tmpfs", "ramfs", "overlay", "aufs", "squashfs", "cgroup", "cgroup2",
        "securityfs", "debugfs", "tracefs", "configfs", "fusectl", "mqueue", "hugetlbfs", "pstore", "bpf", "autofs",
        "binfmt_misc", "efivarfs", "nsfs", "rpc_pipefs", "swap", "erofs", "zram",
        // optical and disk images
        "iso9660", "udf",
        // network
        "nfs", "nfs4", "cifs", "smb3", "smbfs", "ncpfs", "9p", "afs", "ceph", "glusterfs", "lustre", "gfs2", "ocfs2",
        "davfs", "coda",
    };
    if (excluded.contains (type))
        return true;
    // Userspace file systems are network or virtual (sshfs, gvfs...), except
    // "fuseblk", a disk volume (NTFS, exFAT) served by a userspace driver.
    return type.startsWith ("fuse") && type != "fuseblk";
}

bool DriveList::isExcludedDevice (const juce::String& kernelName)
{
    for (auto* prefix : { "loop", "ram", "zram", "sr", "nbd", "rbd", "drbd", "nvme-fabrics" })
        if (kernelName.startsWith (prefix))
            return true;
    return false;
}

juce::String DriveList::kernelNameOf (const MountEntry& mount) const
{
    // The mount table may name the device by any alias (/dev/root,
    // /dev/mapper/..., /dev/disk/by-uuid/...); its numbers lead to the kernel's name.
    auto name = linkTargetName (at ("sys/dev/block/" + mount.majorMinor));
    if (! isSafeName (name))
        name = mount.source.fromLastOccurrenceOf ("/", false, false);
    return isSafeName (name) ? name : juce::String();
}

juce::String DriveList::diskOf (const juce::String& kernelName) const
{
    const auto blockDir = at ("sys/block");
    if (blockDir.getChildFile (kernelName).isDirectory())
        return kernelName;

    for (const auto& entry : juce::RangedDirectoryIterator (blockDir, false, "*", juce::File::findDirectories,
                                                            juce::File::FollowSymlinks::no))
        if (entry.getFile().getChildFile (kernelName).isDirectory())
            return entry.getFile().getFileName();

    // sys/block holds links to the device folders on a real system.
    for (const auto& entry : juce::RangedDirectoryIterator (blockDir, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        if (entry.getFile().isSymbolicLink() && entry.getFile().getChildFile (kernelName).isDirectory())
            return entry.getFile().getFileName();

    return {};
}

void DriveList::collectDisks (const juce::String& kernelName, std::set<juce::String>& disks, int depth) const
{
    const auto disk = diskOf (kernelName);
    if (disk.isEmpty() || depth > 8 || ! disks.insert (disk).second)
        return;

    // A mapped or RAID device sits on the disks of its slaves (of the
    // partition or of the whole device).
    for (const auto& slavesDir : { at ("sys/block/" + disk + "/" + kernelName + "/slaves"), at ("sys/block/" + disk + "/slaves") })
        if (slavesDir.isDirectory())
            for (const auto& entry : juce::RangedDirectoryIterator (slavesDir, false, "*", juce::File::findFilesAndDirectories,
                                                                    juce::File::FollowSymlinks::no))
                if (isSafeName (entry.getFile().getFileName()))
                    collectDisks (entry.getFile().getFileName(), disks, depth + 1);
}

std::map<juce::String, juce::String> DriveList::readLabels() const
{
    std::map<juce::String, juce::String> labels;
    const auto dir = at ("dev/disk/by-label");
    if (! dir.isDirectory())
        return labels;

    for (const auto& entry : juce::RangedDirectoryIterator (dir, false, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
    {
        const auto device = linkTargetName (entry.getFile());
        const auto label = decodeHexEscapes (entry.getFile().getFileName()).trim();
        if (isSafeName (device) && label.isNotEmpty())
            labels[device] = label;
    }
    return labels;
}

std::vector<DriveList::Volume> DriveList::enumerate() const
{
    std::vector<Volume> volumes;

    juce::StringArray lines;
    lines.addLines (readSmallFile (at ("proc/self/mountinfo"), maxTableBytes));

    std::vector<MountEntry> mounts;
    for (const auto& line : lines)
    {
        MountEntry m;
        if (parseMountInfoLine (line, m))
            mounts.push_back (m);
    }

    // The disks behind "/" (the last mount of "/" is the one in force).
    std::set<juce::String> systemDisks;
    for (auto it = mounts.rbegin(); it != mounts.rend(); ++it)
    {
        if (it->mountPoint != "/")
            continue;
        if (it->source.startsWith ("/dev/"))
        {
            const auto name = kernelNameOf (*it);
            if (name.isNotEmpty())
                collectDisks (name, systemDisks, 0);
        }
        break;
    }

    const auto labels = readLabels();
    std::set<juce::String> listedDevices;

    for (const auto& m : mounts)
    {
        // A bind mount of a folder shows part of a volume: not a drive.
        if (m.root != "/")
            continue;
        // Only volumes of block devices; tmpfs, proc, shares and the like name no device.
        if (! m.source.startsWith ("/dev/") || isExcludedFileSystem (m.fileSystem))
            continue;
        if (m.mountPoint == "/" || isInsidePseudoFolder (m.mountPoint))
            continue;

        const auto name = kernelNameOf (m);
        if (name.isEmpty() || isExcludedDevice (name) || listedDevices.count (name) > 0)
            continue;

        // The disk must be known and say what it is; otherwise the type cannot be told.
        const auto disk = diskOf (name);
        if (disk.isEmpty())
            continue;
        const auto removableText = readSmallFile (at ("sys/block/" + disk + "/removable"), 64).trim();
        if (removableText != "0" && removableText != "1")
            continue;

        std::set<juce::String> disks;
        collectDisks (name, disks, 0);
        bool onSystemDisk = false;
        for (const auto& d : disks)
            onSystemDisk = onSystemDisk || systemDisks.count (d) > 0;
        if (onSystemDisk)
            continue;

        Volume v;
        v.mountPoint = m.mountPoint;
        v.deviceName = name;
        const auto label = labels.find (name);
        v.label = label != labels.end() ? label->second : juce::String();
        v.removable = removableText == "1";
        volumes.push_back (v);
        listedDevices.insert (name);
    }

    return volumes;
}
