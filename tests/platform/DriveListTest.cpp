// The drive list reads the kernel's mount table and block-device folders from
// a system root; here the root is a folder the test fills like a real
// machine's /proc, /sys and /dev.
#include "platform/DriveList.h"
#include "support/DriveFixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    // A desktop with its system on sda, a stick, a card reader, a second
    // internal disk, an NTFS disk with a spaced label, and everything that
    // must never show: the system disk's other partitions, LVM on the system
    // disk, RAM and pseudo file systems, snaps and disk images on loop
    // devices, network shares, bind mounts, a second mount of a listed
    // device, an optical disc, a userspace file system, and a disk whose
    // type cannot be read.
    void makeDesktop (DriveFixture& fx)
    {
        fx.disk ("sda", false, { "sda1", "sda2", "sda3" });
        fx.disk ("sdb", true, { "sdb1" });
        fx.disk ("sdc", true, { "sdc1" });
        fx.disk ("nvme1n1", false, { "nvme1n1p1" });
        fx.disk ("sdd", false, { "sdd1" });
        fx.disk ("loop0", false, {});
        fx.disk ("loop1", false, {});
        fx.disk ("sr0", true, {});
        fx.disk ("dm-0", false, {});
        fx.slaves ("dm-0", { "sda3" });
        fx.diskWithoutType ("sde", { "sde1" });

        fx.devLink ("8:2", "sda", "sda2");
        fx.devLink ("8:1", "sda", "sda1");
        fx.devLink ("8:17", "sdb", "sdb1");
        fx.devLink ("8:33", "sdc", "sdc1");
        fx.devLink ("259:1", "nvme1n1", "nvme1n1p1");
        fx.devLink ("8:49", "sdd", "sdd1");
        fx.devLink ("253:0", {}, "dm-0");
        fx.devLink ("7:0", {}, "loop0");
        fx.devLink ("7:1", {}, "loop1");
        fx.devLink ("11:0", {}, "sr0");
        fx.devLink ("8:65", "sde", "sde1");

        fx.label ("MUSIC", "sdb1");
        fx.label ("My\\x20Disk", "sdd1");
        fx.label ("SYSTEM", "sda2");
        fx.label ("CDROM", "sr0");

        fx.mountInfo ({
            "22 1 8:2 / / rw,relatime shared:1 - ext4 /dev/sda2 rw,errors=remount-ro",
            "23 22 8:1 / /boot/efi rw,relatime shared:2 - vfat /dev/sda1 rw,fmask=0077",
            "24 22 0:5 / /dev rw,nosuid shared:3 - devtmpfs udev rw,size=8000000k",
            "25 22 0:22 / /run rw,nosuid,nodev shared:4 - tmpfs tmpfs rw,size=1600000k",
            "26 22 0:23 / /proc rw,nosuid,nodev,noexec shared:5 - proc proc rw",
            "27 22 7:0 / /snap/core22/1033 ro,nodev,relatime shared:6 - squashfs /dev/loop0 ro",
            "28 22 7:1 / /media/user/disk-image rw,relatime shared:7 - ext4 /dev/loop1 rw",
            "29 22 8:17 / /media/user/MUSIC rw,nosuid,nodev,relatime shared:8 - vfat /dev/sdb1 rw,uid=1000",
            "30 22 8:33 / /media/user/3A2F-11C0 rw,nosuid shared:9 - exfat /dev/sdc1 rw",
            "31 22 259:1 / /mnt/data rw,relatime shared:10 - ext4 /dev/nvme1n1p1 rw",
            "32 22 0:40 / /mnt/nas rw,relatime shared:11 - nfs4 nas:/export rw,vers=4.2",
            "33 22 0:41 / /mnt/share rw,relatime shared:12 - cifs //server/share rw",
            "34 22 8:17 /Music /home/user/Music rw,relatime shared:8 - vfat /dev/sdb1 rw",
            "35 22 8:17 / /mnt/again rw,relatime shared:8 - vfat /dev/sdb1 rw",
            "36 22 11:0 / /media/user/CDROM ro,nosuid shared:13 - iso9660 /dev/sr0 ro",
            "37 22 253:0 / /home rw,relatime shared:14 - ext4 /dev/mapper/vg-home rw",
            "38 22 8:49 / /media/user/My\\040Disk rw,nosuid shared:15 - ntfs3 /dev/sdd1 rw",
            "39 25 0:50 / /run/user/1000/gvfs rw,nosuid,nodev shared:16 - fuse.gvfsd-fuse gvfsd-fuse rw",
            "40 22 8:65 / /media/user/X rw,relatime shared:17 - vfat /dev/sde1 rw",
            "41 22 0:51 / /tmp rw,nosuid,nodev shared:18 - tmpfs tmpfs rw",
            "42 22 0:52 / /media/user/ram rw - ramfs none rw",
            "43 22 0:53 / /mnt/ssh rw - fuse.sshfs user@host:/srv rw",
        });
    }

    juce::StringArray mountPointsOf (const std::vector<DriveList::Volume>& volumes)
    {
        juce::StringArray points;
        for (const auto& v : volumes)
            points.add (v.mountPoint);
        return points;
    }
}

TEST (DriveList, ListsTheDrivesOfADesktopAndNothingElse)
{
    DriveFixture fx;
    makeDesktop (fx);
    const auto volumes = DriveList (fx.root).enumerate();

    ASSERT_EQ (mountPointsOf (volumes),
               juce::StringArray ({ "/media/user/MUSIC", "/media/user/3A2F-11C0", "/mnt/data", "/media/user/My Disk" }));

    struct Expected { const char* name; const char* device; const char* label; bool removable; };
    const Expected expected[] = {
        { "MUSIC (sdb1)", "sdb1", "MUSIC", true },
        { "Unidad USB (sdc1)", "sdc1", "", true },
        { "Unidad USB (nvme1n1p1)", "nvme1n1p1", "", false },
        { "My Disk (sdd1)", "sdd1", "My Disk", false },
    };
    for (size_t i = 0; i < volumes.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        EXPECT_EQ (volumes[i].displayName(), juce::String (expected[i].name));
        EXPECT_EQ (volumes[i].deviceName, juce::String (expected[i].device));
        EXPECT_EQ (volumes[i].label, juce::String (expected[i].label));
        EXPECT_EQ (volumes[i].removable, expected[i].removable);
    }
}

TEST (DriveList, NeverListsTheSystemDiskWhateverNameItsDeviceGoesBy)
{
    // "/" from "/dev/root" (an alias the kernel resolves by number) on a
    // whole disk without partitions, and a second volume of the same disk.
    DriveFixture fx;
    fx.disk ("vda", false, {});
    fx.disk ("vdb", true, { "vdb1" });
    fx.devLink ("254:0", {}, "vda");
    fx.devLink ("254:17", "vdb", "vdb1");
    fx.mountInfo ({
        "27 1 254:0 / / rw,relatime - ext4 /dev/root rw",
        "28 27 254:0 / /srv rw,relatime - ext4 /dev/root rw",
        "29 27 254:17 / /media/stick rw,relatime - vfat /dev/vdb1 rw",
    });
    EXPECT_EQ (mountPointsOf (DriveList (fx.root).enumerate()), juce::StringArray ({ "/media/stick" }));
}

TEST (DriveList, TheSystemOnLvmKeepsEveryPartitionOfItsDiskOut)
{
    // "/" on a device-mapper volume over sda2: sda1 (/boot) is the system
    // disk too; the stick is listed.
    DriveFixture fx;
    fx.disk ("sda", false, { "sda1", "sda2" });
    fx.disk ("dm-1", false, {});
    fx.slaves ("dm-1", { "sda2" });
    fx.disk ("sdb", true, { "sdb1" });
    fx.devLink ("253:1", {}, "dm-1");
    fx.devLink ("8:1", "sda", "sda1");
    fx.devLink ("8:17", "sdb", "sdb1");
    fx.mountInfo ({
        "22 1 253:1 / / rw - xfs /dev/mapper/vg-root rw",
        "23 22 8:1 / /boot rw - ext4 /dev/sda1 rw",
        "24 22 8:17 / /run/media/dj/KEYS rw - vfat /dev/sdb1 rw",
    });
    EXPECT_EQ (mountPointsOf (DriveList (fx.root).enumerate()), juce::StringArray ({ "/run/media/dj/KEYS" }));
}

TEST (DriveList, WithoutSysDevLinksTheSourceNameNamesTheDevice)
{
    DriveFixture fx;
    fx.disk ("sda", false, { "sda1" });
    fx.disk ("mmcblk0", true, { "mmcblk0p1" });
    fx.label ("SD\\x2fCARD", "mmcblk0p1");
    fx.mountInfo ({
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw",
        "23 22 179:1 / /media/u/SD rw - vfat /dev/mmcblk0p1 rw",
    });
    const auto volumes = DriveList (fx.root).enumerate();
    ASSERT_EQ (volumes.size(), 1u);
    EXPECT_EQ (volumes[0].displayName(), juce::String ("SD/CARD (mmcblk0p1)"));
}

TEST (DriveList, AFifoOrAMissingTableGivesNoDrivesAndDoesNotWait)
{
    DriveFixture fx;
    fx.root.getChildFile ("proc/self").createDirectory();
    EXPECT_TRUE (DriveList (fx.root).enumerate().empty());

    // Opening a FIFO for reading waits for a writer; the list never opens one that way.
    ASSERT_EQ (::mkfifo (fx.root.getChildFile ("proc/self/mountinfo").getFullPathName().toRawUTF8(), 0600), 0);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (DriveList (fx.root).enumerate().empty());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
}

TEST (DriveList, ParsesMountInfoLines)
{
    DriveList::MountEntry m;
    ASSERT_TRUE (DriveList::parseMountInfoLine (
        "36 35 98:0 /mnt1 /mnt/with\\040space rw,noatime master:1 shared:2 - ext3 /dev/root rw,errors=continue", m));
    EXPECT_EQ (m.majorMinor, juce::String ("98:0"));
    EXPECT_EQ (m.root, juce::String ("/mnt1"));
    EXPECT_EQ (m.mountPoint, juce::String ("/mnt/with space"));
    EXPECT_EQ (m.fileSystem, juce::String ("ext3"));
    EXPECT_EQ (m.source, juce::String ("/dev/root"));

    // No optional fields at all.
    ASSERT_TRUE (DriveList::parseMountInfoLine ("1 0 8:1 / / rw - ext4 /dev/sda1 rw", m));
    EXPECT_EQ (m.source, juce::String ("/dev/sda1"));

    for (auto* bad : { "", "garbage", "1 0 8:1 / / rw ext4 /dev/sda1 rw", "1 0 8:1 / / rw - ext4", "1 0 nonum / / rw - ext4 /dev/x rw" })
        EXPECT_FALSE (DriveList::parseMountInfoLine (bad, m)) << bad;
}

TEST (DriveList, DecodesEscapes)
{
    EXPECT_EQ (DriveList::decodeOctalEscapes ("/media/a\\040b\\011c\\134d"), juce::String ("/media/a b\tc\\d"));
    EXPECT_EQ (DriveList::decodeOctalEscapes ("/trailing\\04"), juce::String ("/trailing\\04"));
    // Escaped UTF-8 bytes join up again.
    EXPECT_EQ (DriveList::decodeOctalEscapes ("/media/M\\303\\272sica"), juce::String::fromUTF8 ("/media/M\xc3\xbasica"));
    EXPECT_EQ (DriveList::decodeHexEscapes ("My\\x20Disk\\x2f2"), juce::String ("My Disk/2"));
    EXPECT_EQ (DriveList::decodeHexEscapes ("Bad\\xZZ"), juce::String ("Bad\\xZZ"));
    EXPECT_EQ (DriveList::decodeHexEscapes ("M\\xc3\\xbaSICA"), juce::String::fromUTF8 ("M\xc3\xbaSICA"));
}
