#pragma once

#include <juce_core/juce_core.h>

#include <unistd.h>

#include <initializer_list>

// A system root for the drive list: proc/self/mountinfo, sys/block,
// sys/dev/block and dev/disk/by-label laid out as the kernel and udev lay
// them out, in a private folder removed afterwards.
struct DriveFixture
{
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("drives-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));

    DriveFixture() { root.createDirectory(); }
    ~DriveFixture() { root.deleteRecursively (false); }

    // A whole disk with its partitions and its "removable" flag.
    void disk (const juce::String& name, bool removable, std::initializer_list<const char*> partitions) const
    {
        diskWithoutType (name, partitions);
        root.getChildFile ("sys/block/" + name + "/removable").replaceWithText (removable ? "1\n" : "0\n");
    }

    // A disk whose type cannot be read (no "removable" file).
    void diskWithoutType (const juce::String& name, std::initializer_list<const char*> partitions) const
    {
        const auto dir = root.getChildFile ("sys/block/" + name);
        dir.createDirectory();
        for (auto* p : partitions)
            dir.getChildFile (p).createDirectory();
    }

    // The devices a mapped or RAID device sits on.
    void slaves (const juce::String& disk, std::initializer_list<const char*> names) const
    {
        for (auto* n : names)
            root.getChildFile ("sys/block/" + disk + "/slaves/" + n).createDirectory();
    }

    // sys/dev/block/MAJ:MIN -> the device's folder (a partition below its disk).
    void devLink (const juce::String& majorMinor, const juce::String& disk, const juce::String& name) const
    {
        const auto dir = root.getChildFile ("sys/dev/block");
        dir.createDirectory();
        const auto target = "../../devices/pci0000:00/block/" + (disk.isNotEmpty() ? disk + "/" : juce::String()) + name;
        link (target, dir.getChildFile (majorMinor));
    }

    // dev/disk/by-label/<escaped label> -> ../../<device>
    void label (const juce::String& escapedLabel, const juce::String& device) const
    {
        const auto dir = root.getChildFile ("dev/disk/by-label");
        dir.createDirectory();
        link ("../../" + device, dir.getChildFile (escapedLabel));
    }

    void removeLabel (const juce::String& escapedLabel) const
    {
        root.getChildFile ("dev/disk/by-label/" + escapedLabel).deleteFile();
    }

    void mountInfo (std::initializer_list<juce::String> lines) const
    {
        juce::StringArray all;
        for (const auto& l : lines)
            all.add (l);
        mountInfo (all);
    }

    void mountInfo (const juce::StringArray& lines) const
    {
        const auto file = root.getChildFile ("proc/self/mountinfo");
        file.getParentDirectory().createDirectory();
        file.replaceWithText (lines.joinIntoString ("\n") + "\n");
    }

    static void link (const juce::String& target, const juce::File& at)
    {
        at.deleteFile();
        (void) ::symlink (target.toRawUTF8(), at.getFullPathName().toRawUTF8());
    }
};
