// What a killed run leaves behind (temporary files of saves, partial
// downloads) is removed at the next start: only the program's own names in
// its own folders, never a file another running instance holds, never a
// user's file.
#include "app/DravikApplication.h"
#include "common/DownloadsFolder.h"
#include "common/KeptFileWriter.h"
#include "library/LibraryCache.h"
#include "online/SoundCloudService.h"
#include "online/UpdateService.h"
#include "online/YouTubeAudioDownloader.h"
#include "platform/LockedFile.h"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
    juce::File appData()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    juce::File make (const juce::File& file, const juce::String& text = "left")
    {
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text);
        return file;
    }

    // Another process holding a file the way a running instance holds what
    // it writes (flock), until it is ended.
    class OtherProcessHolding
    {
    public:
        explicit OtherProcessHolding (const juce::File& file)
        {
            int ready[2];
            if (::pipe (ready) != 0)
                return;
            pid = ::fork();
            if (pid == 0)
            {
                ::close (ready[0]);
                const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
                const char ok = (fd >= 0 && ::flock (fd, LOCK_EX) == 0) ? 'y' : 'n';
                (void) ::write (ready[1], &ok, 1);
                for (;;)
                    ::pause();
            }
            ::close (ready[1]);
            char answer = 'n';
            holding = pid > 0 && ::read (ready[0], &answer, 1) == 1 && answer == 'y';
            ::close (ready[0]);
        }

        ~OtherProcessHolding()
        {
            if (pid > 0)
            {
                ::kill (pid, SIGKILL);
                ::waitpid (pid, nullptr, 0);
            }
        }

        bool holding = false;

    private:
        pid_t pid = -1;
    };
}

TEST (LeftoverFiles, AKilledRunsTemporaryFilesGoAtStartAndNothingElse)
{
    const auto dravik = appData().getChildFile ("Dravik");
    const auto youtube = YouTubeAudioDownloader::getCacheFolder();
    const auto bin = YouTubeAudioDownloader::getOwnYtDlpFile().getParentDirectory();
    const auto soundcloud = SoundCloudService::getCacheDirectory();
    const auto thumbnails = dravik.getChildFile ("Thumbnails");
    juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("Downloads").createDirectory();
    const auto downloads = UpdateService::getDownloadFolder();
    const auto savedTracks = DownloadsFolder::get();
    const auto hex = juce::String ("0123456789abcdef");

    // Each owner's temporary and partial names, as a kill leaves them.
    const juce::Array<juce::File> leftovers {
        make (dravik.getChildFile (".library_cache.json.tmp-" + hex), juce::String::repeatedString ("x", 100000)),
        make (dravik.getChildFile (".settings.json.tmp-" + hex)),
        make (dravik.getChildFile (".midi_mapping.json.tmp-" + hex)),
        make (dravik.getChildFile ("secret.key.tmp" + hex)),
        make (youtube.getChildFile ("dQw4w9WgXcQ.m4a.part")),
        make (youtube.getChildFile ("dQw4w9WgXcQ.m4a.part-Frag3")),
        make (youtube.getChildFile ("dQw4w9WgXcQ.m4a.ytdl")),
        make (youtube.getChildFile (".dQw4w9WgXcQ.job")),
        make (youtube.getChildFile (".last-extraction-error.txt.tmp-" + hex)),
        make (bin.getChildFile (".yt-dlp-" + hex + ".download")),
        make (soundcloud.getChildFile ("sc_12345.mp3.tmp")),
        make (thumbnails.getChildFile ("dQw4w9WgXcQ_mq.jpg.tmp")),
        make (downloads.getChildFile (".dravik-download-" + hex + ".part")),
        make (savedTracks.getChildFile (".dravik-download-" + hex + ".part")),
    };

    // What stays: what the user keeps there (even under names close to ours),
    // what is not a leftover, and links.
    const juce::Array<juce::File> kept {
        make (dravik.getChildFile ("library_cache.json"), "{}"),
        make (dravik.getChildFile ("library_cache_template.json")),
        make (dravik.getChildFile ("notes.json")),
        make (dravik.getChildFile (".settings.json.tmp-notes")),
        make (dravik.getChildFile ("secret.key.tmp-mine")),
        // Our prefixes with another count of hex digits than the 16 we give.
        make (dravik.getChildFile (".settings.json.tmp-1")),
        make (dravik.getChildFile (".settings.json.tmp-" + hex + "0")),
        make (dravik.getChildFile ("library_cache_temp2.json")),
        make (dravik.getChildFile ("library_cache_temp1a2b3c4d.json")),
        make (dravik.getChildFile ("secret.key.tmp1")),
        make (dravik.getChildFile ("secret.key.tmp48213")),
        make (dravik.getChildFile (".settings.json.old-1")),
        make (downloads.getChildFile (".dravik-download-cafe.part")),
        make (savedTracks.getChildFile (".dravik-download-cafe.part")),
        make (bin.getChildFile (".yt-dlp-cafe.download")),
        make (youtube.getChildFile ("dQw4w9WgXcQ.m4a"), "audio"),
        make (youtube.getChildFile ("last-extraction-error.txt")),
        make (soundcloud.getChildFile ("sc_12345.mp3"), "audio"),
        make (soundcloud.getChildFile ("my.mp3.tmp")),
        make (downloads.getChildFile ("Mix.part")),
        make (downloads.getChildFile (".dravik-download-mine.part")),
        make (savedTracks.getChildFile ("Artist - Song [dQw4w9WgXcQ].m4a")),
        make (savedTracks.getChildFile ("Artist - Song [dQw4w9WgXcQ].m4a.part")),
    };
    const auto linkedTarget = make (downloads.getChildFile ("target.txt"), "mine");
    const auto link = dravik.getChildFile (".settings.json.tmp-" + hex.replace ("0", "1"));
    ASSERT_EQ (::symlink (linkedTarget.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    // Another running instance is writing these: held, they stay.
    const auto heldCache = make (dravik.getChildFile (".library_cache.json.tmp-" + hex.replace ("a", "b")));
    const auto heldPart = make (downloads.getChildFile (".dravik-download-" + hex.replace ("0", "f") + ".part"));
    const auto heldYouTube = make (youtube.getChildFile ("abcdefghijk.m4a.part"));
    const auto heldMarker = make (youtube.getChildFile (".abcdefghijk.job"), "");
    OtherProcessHolding cacheHolder (heldCache), partHolder (heldPart), markerHolder (heldMarker);
    ASSERT_TRUE (cacheHolder.holding && partHolder.holding && markerHolder.holding);

    EXPECT_EQ (DravikApplication::removeLeftovers(), leftovers.size() - 1) << "the stale job marker is not counted";

    for (const auto& f : leftovers)
        EXPECT_FALSE (f.exists()) << f.getFullPathName();
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();
    EXPECT_TRUE (link.isSymbolicLink()) << "a link under our name is nobody's leftover";
    EXPECT_EQ (linkedTarget.loadFileAsString(), "mine");
    for (const auto& f : { heldCache, heldPart, heldYouTube, heldMarker })
        EXPECT_TRUE (f.existsAsFile()) << "held by another instance: " << f.getFullPathName();
}

TEST (LeftoverFiles, AWriteInProgressIsNeverTakenAndItsNameIsOurs)
{
    const auto dravik = appData().getChildFile ("Dravik");
    dravik.createDirectory();
    KeptFileWriter writer (dravik.getChildFile ("settings.json"), KeptFileWriter::Contents::secrets);
    ASSERT_TRUE (writer.isOpen());
    const auto temp = writer.getTemporaryFile();
    EXPECT_TRUE (KeptFileWriter::isHiddenTemporaryFor (temp.getFileName(), "settings.json"));
    EXPECT_TRUE (LockedFile::isHeld (temp));

    EXPECT_EQ (DravikApplication::removeLeftovers(), 0);
    EXPECT_TRUE (temp.existsAsFile()) << "this instance is writing it";
}

TEST (LeftoverFiles, AFixedPartialNameHeldElsewhereIsNotReused)
{
    const auto folder = SoundCloudService::getCacheDirectory();
    const auto target = folder.getChildFile ("sc_42.mp3");
    const auto partial = make (folder.getChildFile ("sc_42.mp3.tmp"), "an earlier run's part");

    {
        // Left by a process that ended: replaced by a new, empty one.
        KeptFileWriter first (target, KeptFileWriter::Contents::ordinary, KeptFileWriter::TempName::dotTmp);
        ASSERT_TRUE (first.isOpen());
        EXPECT_EQ (first.getTemporaryFile(), partial);
        EXPECT_EQ (partial.getSize(), 0);

        // Held: a second writer does not take it.
        KeptFileWriter second (target, KeptFileWriter::Contents::ordinary, KeptFileWriter::TempName::dotTmp);
        EXPECT_FALSE (second.isOpen());
        EXPECT_TRUE (partial.existsAsFile());
    }
    EXPECT_FALSE (partial.exists()) << "a writer that did not commit removes its file";
}

// A kill during the save of a kept file reached through a link leaves the
// temporary file beside the file the link leads to, in a folder of the
// user's: the start removes it there too, by that file's name, and only
// what no process holds.
TEST (LeftoverFiles, TemporaryFilesBesideTheFileALinkLeadsToGoToo)
{
    const auto dravik = appData().getChildFile ("Dravik");
    dravik.createDirectory();
    const auto dotfiles = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("dotfiles");
    const auto realCache = make (dotfiles.getChildFile ("cache.json"), "{}");
    const auto realSettings = make (dotfiles.getChildFile ("prefs/dravik.json"), "{}");
    ASSERT_EQ (::symlink (realCache.getFullPathName().toRawUTF8(), LibraryCache::getCacheFile().getFullPathName().toRawUTF8()), 0);
    // A relative link, as a dotfiles manager makes them.
    ASSERT_EQ (::symlink ("../../dotfiles/prefs/dravik.json", dravik.getChildFile ("settings.json").getFullPathName().toRawUTF8()), 0);

    const auto hex = juce::String ("0123456789abcdef");
    const auto leftCache = make (dotfiles.getChildFile (".cache.json.tmp-" + hex), juce::String::repeatedString ("x", 100000));
    const auto leftSettings = make (dotfiles.getChildFile ("prefs/.dravik.json.tmp-" + hex));
    const auto heldCache = make (dotfiles.getChildFile (".cache.json.tmp-" + hex.replace ("0", "f")));
    const juce::Array<juce::File> kept {
        make (dotfiles.getChildFile (".library_cache.json.tmp-" + hex)),   // named after the link, not the file
        make (dotfiles.getChildFile (".cache.json.tmp-1")),
        make (dotfiles.getChildFile ("notes.txt")),
    };
    OtherProcessHolding holder (heldCache);
    ASSERT_TRUE (holder.holding);

    EXPECT_EQ (DravikApplication::removeLeftovers(), 2);
    EXPECT_FALSE (leftCache.exists());
    EXPECT_FALSE (leftSettings.exists());
    EXPECT_TRUE (heldCache.existsAsFile()) << "held by another instance";
    for (const auto& f : kept)
        EXPECT_TRUE (f.existsAsFile()) << f.getFullPathName();
    EXPECT_EQ (realCache.loadFileAsString(), "{}");
    EXPECT_EQ (realSettings.loadFileAsString(), "{}");
}

namespace
{
    // Marks a file as the old contents of `original`, as an in-place
    // rewrite marks the copy it keeps (device and inode of the file).
    bool markAsCopyOf (const juce::File& copy, const juce::File& original)
    {
        struct stat info {};
        if (::stat (original.getFullPathName().toRawUTF8(), &info) != 0)
            return false;
        const auto id = juce::String ((juce::uint64) info.st_dev) + ":" + juce::String ((juce::uint64) info.st_ino);
        return ::setxattr (copy.getFullPathName().toRawUTF8(), "user.dravik.copy-of",
                           id.toRawUTF8(), id.getNumBytesAsUTF8(), 0) == 0;
    }
}

// An in-place rewrite (of a hard-linked file, or one in a folder where
// nothing else can be made) keeps the old contents first in a file of ours,
// marked with the file it was taken from; a kill in the middle leaves that
// copy, and the next start puts the old contents back into that same file,
// whole. A file of that name without the mark, or whose mark names another
// file (a link pointed elsewhere since), is not ours to use or remove.
TEST (LeftoverFiles, AnInPlaceSaveCutShortGetsItsOldContentsBackAtStart)
{
    const auto dravik = appData().getChildFile ("Dravik");
    dravik.createDirectory();
    const auto settings = make (dravik.getChildFile ("settings.json"), "{\"language\": \"pt\", \"half");
    const auto other = dravik.getChildFile ("other-name.json");
    ASSERT_EQ (::link (settings.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    const auto copy = make (dravik.getChildFile (".settings.json.old-0123456789abcdef"), "{\"language\": \"en\"}");
    if (! markAsCopyOf (copy, settings))
        GTEST_SKIP() << "this file system keeps no user attributes";
    const auto heldCopy = make (dravik.getChildFile (".midi_mapping.json.old-0123456789abcdef"), "{}");
    OtherProcessHolding holder (heldCopy);
    ASSERT_TRUE (holder.holding);

    EXPECT_EQ (DravikApplication::removeLeftovers(), 1);
    EXPECT_FALSE (copy.exists());
    EXPECT_EQ (settings.loadFileAsString(), "{\"language\": \"en\"}");
    EXPECT_EQ (other.loadFileAsString(), "{\"language\": \"en\"}") << "both names: the file was rewritten in place";
    EXPECT_TRUE (heldCopy.existsAsFile()) << "another instance is still writing that one";
}

TEST (LeftoverFiles, AnOldContentsNameThatIsNotACopyOfTheFileItsNameLeadsToStays)
{
    const auto dravik = appData().getChildFile ("Dravik");
    dravik.createDirectory();
    const auto elsewhere = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile ("other-program");
    elsewhere.createDirectory();
    const auto othersFile = make (elsewhere.getChildFile ("app.conf"), "OTHER PROGRAM CONFIG");
    const auto settings = dravik.getChildFile ("settings.json");
    ASSERT_TRUE (othersFile.createSymbolicLink (settings, true));
    const auto mapping = make (dravik.getChildFile ("midi_mapping.json"), "{\"mappings\": []}");
    const auto formerTarget = make (elsewhere.getChildFile ("former.json"), "{}");

    // One the user named so, one marked as the copy of a file the link no
    // longer leads to, one marked for a file of another name.
    const auto unmarked = make (dravik.getChildFile (".settings.json.old-0123456789abcdef"), "{\"language\": \"es\"}");
    const auto stale = make (dravik.getChildFile (".settings.json.old-fedcba9876543210"), "{\"language\": \"pt\"}");
    const auto foreign = make (dravik.getChildFile (".midi_mapping.json.old-0123456789abcdef"), "{\"x\": 1}");
    if (! markAsCopyOf (stale, formerTarget) || ! markAsCopyOf (foreign, othersFile))
        GTEST_SKIP() << "this file system keeps no user attributes";

    EXPECT_EQ (DravikApplication::removeLeftovers(), 0);
    EXPECT_EQ (othersFile.loadFileAsString(), "OTHER PROGRAM CONFIG") << "another program's file is never written";
    EXPECT_EQ (mapping.loadFileAsString(), "{\"mappings\": []}");
    for (const auto& f : { unmarked, stale, foreign })
        EXPECT_TRUE (f.existsAsFile()) << f.getFileName() << " is not provably ours";
}
