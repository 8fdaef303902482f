#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <set>
#include <vector>

// The drives a DJ plugs in: mounted volumes of block devices other than the
// disk that holds "/", read from the kernel's own tables under a system root
// ("/" in the program, a fixture folder in tests):
//   proc/self/mountinfo        which volumes are mounted where, from which device
//   sys/dev/block/MAJ:MIN      the kernel name of a mount's device
//   sys/block/<disk>/...       whole disks, their partitions, "removable", "slaves"
//   dev/disk/by-label/<label>  volume labels (links to the device)
//
// Never listed: the disk holding "/" (any of its partitions, also through a
// device-mapper or RAID layer), RAM and pseudo file systems (tmpfs, proc...),
// network file systems and network block devices, loop devices (snaps, disk
// images), optical drives, a bind mount of a sub-folder, and a second mount of
// a device already listed. A device whose disk type cannot be read is left out.
//
// Only small text files of proc and sys and the label links are read (nothing
// on the drives themselves, no stat of a mount point), so an enumeration does
// not wait on a slow or pulled-out drive. It still touches files: callers run
// it off the message thread. Safe to call from any thread.
class DriveList
{
public:
    struct Volume
    {
        juce::String mountPoint;    // where the volume is mounted (the drive's identity)
        juce::String deviceName;    // kernel name of its device: "sdb1", "mmcblk0p1"
        juce::String label;         // volume label, trimmed; empty when it has none
        bool removable = false;     // the disk says it is removable media

        // label + " (" + device + ")", or "Unidad USB (" + device + ")" without a label.
        juce::String displayName() const;
    };

    // One line of mountinfo, its escapes (\040 ...) decoded.
    struct MountEntry
    {
        juce::String majorMinor;    // "8:17"
        juce::String root;          // the folder of the file system that is mounted ("/" unless bind)
        juce::String mountPoint;
        juce::String fileSystem;
        juce::String source;
    };

    explicit DriveList (const juce::File& systemRoot = juce::File ("/"));

    // The volumes to show, in mount-table order.
    std::vector<Volume> enumerate() const;

    // Parses one mountinfo line; false for a line that is not well formed.
    static bool parseMountInfoLine (const juce::String& line, MountEntry& out);
    // mountinfo's octal escapes: "\040" is a space.
    static juce::String decodeOctalEscapes (const juce::String& text);
    // udev's escapes in /dev/disk/by-label names: "\x20" is a space (UTF-8 bytes).
    static juce::String decodeHexEscapes (const juce::String& text);

    // File systems never listed whatever their source (pseudo, RAM, network, images).
    static bool isExcludedFileSystem (const juce::String& type);
    // Kernel devices never listed (loop, RAM, optical, network block devices).
    static bool isExcludedDevice (const juce::String& kernelName);

    // Files of proc and sys are small; anything larger is not what we expect.
    static constexpr int maxTableBytes = 4 * 1024 * 1024;

private:
    juce::String kernelNameOf (const MountEntry& mount) const;
    juce::String diskOf (const juce::String& kernelName) const;
    void collectDisks (const juce::String& kernelName, std::set<juce::String>& disks, int depth) const;
    std::map<juce::String, juce::String> readLabels() const;
    juce::File at (const juce::String& relative) const { return root.getChildFile (relative); }

    juce::File root;
};
