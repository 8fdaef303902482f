// What a kept file's name leads to decides how a save writes it:
// - a link, as the system resolves it (a relative link out of a linked
//   folder reaches the dotfiles checkout, never the text's "../" folder);
// - a FIFO or a device: never replaced or removed, never waited on;
// - a file with other names (hard links), or in a folder where nothing else
//   can be made: rewritten in place, both names holding the new contents;
// and a save that fails says what, where and why in the current language.
#include "app/DravikApplication.h"
#include "common/KeptFileWriter.h"
#include "common/LanguageManager.h"
#include "common/SaveFailures.h"
#include "common/SettingsFile.h"
#include "library/LibraryCache.h"
#include "midi/MidiMappingStore.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cerrno>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
    juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

    struct stat statOf (const juce::File& file)
    {
        struct stat info {};
        ::lstat (file.getFullPathName().toRawUTF8(), &info);
        return info;
    }

    LibraryCacheEntry entry (const juce::String& title)
    {
        LibraryCacheEntry e;
        e.title = title;
        e.duration = 200.0;
        e.modTime = 1700000000000;
        e.size = 1234;
        return e;
    }

    // The kinds of special file a kept name may lead to.
    enum class Special { fifo, nullDevice, fullDevice };

    // Makes one in the test's own folder (a device node needs root).
    bool makeSpecial (Special kind, const juce::File& at)
    {
        const auto path = at.getFullPathName().toRawUTF8();
        switch (kind)
        {
            case Special::fifo:       return ::mkfifo (path, 0644) == 0;
            case Special::nullDevice: return ::mknod (path, S_IFCHR | 0666, makedev (1, 3)) == 0;
            case Special::fullDevice: return ::mknod (path, S_IFCHR | 0666, makedev (1, 7)) == 0;
        }
        return false;
    }

    const char* nameOf (Special kind)
    {
        return kind == Special::fifo ? "FIFO" : kind == Special::nullDevice ? "null device" : "full device";
    }

    bool canMakeDevices() { return ::geteuid() == 0; }

    // A kept file of the program and one save of it.
    struct KeptFile
    {
        const char* name;
        std::function<juce::File()> file;
        std::function<bool()> save;
    };

    std::vector<KeptFile> keptFiles()
    {
        return {
            { "settings", [] { return getSettingsFile(); }, [] { return SettingsFile::write ("language", "pt"); } },
            { "midi mapping", [] { return MidiMappingStore::getMidiMappingFile(); }, []
              {
                  MidiMappingStore store;
                  store.clearBinding ("deck1_play");
                  return store.getLastError().isEmpty();
              } },
            { "library cache", [] { return LibraryCache::getCacheFile(); }, []
              {
                  LibraryCache cache (LibraryCache::getCacheFile());
                  EXPECT_TRUE (cache.waitUntilLoaded (10000)) << "the load never waits on a special file";
                  cache.put (juce::File ("/music/one.wav"), entry ("One"));
                  return cache.save();
              } },
            { "snapshot", [] { return home().getChildFile ("snap.png"); }, []
              {
                  juce::Component component;
                  component.setSize (40, 30);
                  return DravikApplication::writeComponentSnapshot (component, home().getChildFile ("snap.png"));
              } },
        };
    }

    // Runs `body` in a child process as the user "nobody"; the child's exit
    // status (0 for success), or -1 when that cannot be done here.
    int asNobody (const std::function<int()>& body)
    {
        const auto* nobody = ::getpwnam ("nobody");
        if (::geteuid() != 0 || nobody == nullptr)
            return -1;
        const pid_t pid = ::fork();
        if (pid == 0)
        {
            if (::setgid (nobody->pw_gid) != 0 || ::setuid (nobody->pw_uid) != 0)
                ::_exit (90);
            ::_exit (body());
        }
        int status = 0;
        if (pid < 0 || ::waitpid (pid, &status, 0) != pid || ! WIFEXITED (status))
            return 91;
        return WEXITSTATUS (status);
    }

    // The language in force (0 es, 1 en, 2 pt) for as long as it lives.
    struct Language
    {
        explicit Language (int code) { LanguageManager::getInstance().setLanguagePreference (code + 1); }
        ~Language() { LanguageManager::getInstance().setLanguagePreference (saved); }
        int saved = LanguageManager::getInstance().getPreference();
    };
    enum { spanish = 0, english = 1, portuguese = 2 };
}

//==============================================================================
// ~/.config/Dravik is a folder link into a dotfiles checkout and
// settings.json in it is the link "../shared/dravik.json".
TEST (KeptFilesBehindTheName, ASettingsLinkOutOfALinkedFolderWritesTheFileTheSystemResolves)
{
    const auto config = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto dotfiles = home().getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.getChildFile ("Dravik").createDirectory());
    ASSERT_TRUE (dotfiles.getChildFile ("shared").createDirectory());
    config.getChildFile ("Dravik").deleteRecursively();
    config.createDirectory();
    ASSERT_TRUE (makeLink (dotfiles.getChildFile ("Dravik").getFullPathName(), config.getChildFile ("Dravik")));
    ASSERT_TRUE (makeLink ("../shared/dravik.json", getSettingsFile()));

    const auto real = dotfiles.getChildFile ("shared/dravik.json");
    const auto decoy = config.getChildFile ("shared/dravik.json");   // where joined texts lead
    ASSERT_TRUE (decoy.getParentDirectory().createDirectory());
    ASSERT_TRUE (decoy.replaceWithText ("another program's file"));
    ASSERT_TRUE (real.replaceWithText ("{\"language\": \"es\", \"youtubeApiKey\": \"plain\"}"));

    ASSERT_TRUE (SettingsFile::write ("language", "pt"));
    EXPECT_EQ (SettingsFile::readString ("language"), "pt");
    EXPECT_TRUE (real.loadFileAsString().contains ("\"pt\"")) << "the file the system resolves holds the new settings";
    EXPECT_EQ (decoy.loadFileAsString(), "another program's file") << "the textual path's file is untouched";
    EXPECT_EQ (statOf (getSettingsFile()).st_mode & S_IFMT, (mode_t) S_IFLNK);
    EXPECT_EQ (getSettingsFile().getNativeLinkedTarget(), "../shared/dravik.json") << "the link stays as the user made it";
    EXPECT_EQ (namesIn (dotfiles.getChildFile ("shared")), juce::StringArray { "dravik.json" });

    // A damaged file is kept beside the file itself, not beside the decoy.
    ASSERT_TRUE (real.replaceWithText ("{\"language\": "));
    ASSERT_TRUE (SettingsFile::write ("language", "en"));
    EXPECT_EQ (dotfiles.getChildFile ("shared/dravik.json.corrupt").loadFileAsString(), "{\"language\": ");
    EXPECT_EQ (namesIn (decoy.getParentDirectory()), juce::StringArray { "dravik.json" });

    // Without the other file, and without the real one yet: made where the system makes it.
    ASSERT_TRUE (decoy.getParentDirectory().deleteRecursively());
    ASSERT_TRUE (real.deleteFile());
    ASSERT_TRUE (SettingsFile::write ("language", "es"));
    EXPECT_TRUE (real.loadFileAsString().contains ("\"es\""));
    EXPECT_FALSE (decoy.getParentDirectory().exists());
}

TEST (KeptFilesBehindTheName, ALinkIntoAMissingFolderFailsAndSaysSo)
{
    Language inEnglish (english);
    getSettingsFile().deleteFile();
    ASSERT_TRUE (makeLink (home().getChildFile ("gone/settings.json").getFullPathName(), getSettingsFile()));
    const int before = SettingsFile::failureCount();
    EXPECT_FALSE (SettingsFile::write ("language", "pt"));
    EXPECT_EQ (SettingsFile::failureCount(), before + 1);
    EXPECT_TRUE (SaveFailures::last().contains (home().getChildFile ("gone/settings.json").getFullPathName())) << SaveFailures::last();
    EXPECT_TRUE (SaveFailures::last().contains ("no such folder")) << SaveFailures::last();
    EXPECT_EQ (statOf (getSettingsFile()).st_mode & S_IFMT, (mode_t) S_IFLNK) << "the link stays";
}

//==============================================================================
// A FIFO or a device behind each kept file, directly or through a link: it
// stays what it is. A FIFO nobody reads fails the save at once (and says
// so); a device takes what is written; a full one fails with "disk full".
TEST (KeptFilesBehindTheName, ASpecialFileBehindAKeptFileIsNeverReplacedNorWaitedOn)
{
    for (const auto kind : { Special::fifo, Special::nullDevice, Special::fullDevice })
    {
        if (kind != Special::fifo && ! canMakeDevices())
        {
            std::cout << "[ SKIPPED  ] device nodes need root (mknod)" << std::endl;
            continue;
        }
        for (const bool throughLink : { false, true })
            for (const auto& kept : keptFiles())
            {
                SCOPED_TRACE (std::string (kept.name) + " as a " + nameOf (kind) + (throughLink ? " through a link" : ""));
                const auto file = kept.file();
                file.getParentDirectory().createDirectory();
                file.deleteFile();
                const auto special = throughLink ? home().getChildFile ("elsewhere/node") : file;
                special.getParentDirectory().createDirectory();
                special.deleteFile();
                ASSERT_TRUE (makeSpecial (kind, special));
                if (throughLink)
                {
                    ASSERT_TRUE (makeLink (special.getFullPathName(), file));
                }
                const auto before = statOf (special);
                const auto namesBefore = namesIn (special.getParentDirectory());

                const auto start = std::chrono::steady_clock::now();
                const bool saved = kept.save();
                const auto tookMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

                const auto after = statOf (special);
                EXPECT_EQ (after.st_mode & S_IFMT, before.st_mode & S_IFMT) << "never replaced";
                EXPECT_EQ (after.st_ino, before.st_ino);
                EXPECT_EQ (after.st_rdev, before.st_rdev);
                EXPECT_EQ (namesIn (special.getParentDirectory()), namesBefore) << "nothing made or left beside it";
                if (throughLink)
                {
                    EXPECT_EQ (statOf (file).st_mode & S_IFMT, (mode_t) S_IFLNK);
                }
                EXPECT_EQ (saved, kind == Special::nullDevice) << "a FIFO nobody reads, or a full device, fails";
                EXPECT_LT (tookMs, 15000.0) << "a FIFO is never waited on";

                // The readers take it as nothing there, at once.
                if (kept.name == std::string ("settings"))
                {
                    EXPECT_EQ (SettingsFile::readString ("language", "none"), "none");
                }
                special.deleteFile();
                file.deleteFile();
            }
    }
}

TEST (KeptFilesBehindTheName, AFifoWithAReaderReceivesTheSave)
{
    const auto file = getSettingsFile();
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    std::string received;
    std::thread reader ([&]
    {
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        char buffer[4096];
        for (ssize_t n; fd >= 0 && (n = ::read (fd, buffer, sizeof buffer)) > 0;)
            received.append (buffer, (size_t) n);
        if (fd >= 0)
            ::close (fd);
    });
    // The save fails at once until the reader has the FIFO open.
    bool saved = false;
    for (int attempt = 0; attempt < 500 && ! saved; ++attempt)
    {
        saved = KeptFileWriter::writeText (file, "{\"language\": \"pt\"}");
        if (! saved)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    if (! saved)
    {
        // Unblock the reader.
        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CLOEXEC);
        if (fd >= 0)
            ::close (fd);
    }
    reader.join();
    EXPECT_TRUE (saved);
    EXPECT_EQ (received, "{\"language\": \"pt\"}");
    EXPECT_TRUE (S_ISFIFO (statOf (file).st_mode));
}

//==============================================================================
// A hard-linked settings file: a rename would split the names, the other
// keeping the old contents (and a plain key). It is written in place.
TEST (KeptFilesBehindTheName, AHardLinkedSettingsFileIsWrittenInPlaceAndBothNamesHoldIt)
{
    const auto file = getSettingsFile();
    ASSERT_TRUE (file.replaceWithText ("{\"language\": \"es\", \"youtubeApiKey\": \"plain-key\"}"));
    const auto other = home().getChildFile ("dotfiles-settings.json");
    ASSERT_EQ (::link (file.getFullPathName().toRawUTF8(), other.getFullPathName().toRawUTF8()), 0);
    const auto inode = statOf (file).st_ino;

    ASSERT_TRUE (SettingsFile::write ("youtubeApiKey", "dpapi:c2VhbGVk"));
    EXPECT_EQ (statOf (file).st_ino, inode);
    EXPECT_EQ (statOf (file).st_nlink, (nlink_t) 2);
    EXPECT_EQ (file.loadFileAsString(), other.loadFileAsString());
    EXPECT_FALSE (other.loadFileAsString().contains ("plain-key")) << "no name keeps the plain key";
    EXPECT_TRUE (other.loadFileAsString().contains ("dpapi:c2VhbGVk"));
    EXPECT_EQ (SettingsFile::readString ("language"), "es");
    EXPECT_EQ (namesIn (file.getParentDirectory()), juce::StringArray { "settings.json" }) << "the old contents' copy is gone";
}

// A settings link into a read-only folder whose file the user may write (as
// a user other than root, for whom folders are no limit): no file can be
// made beside it, so it is written in place.
TEST (KeptFilesBehindTheName, ASettingsLinkIntoAReadOnlyFolderIsWrittenInPlace)
{
    const auto* nobody = ::getpwnam ("nobody");
    if (::geteuid() != 0 || nobody == nullptr)
        GTEST_SKIP() << "needs root to act as another user";

    // A home of nobody's own, outside the test's private folders.
    char pattern[] = "/tmp/dravik-readonly-XXXXXX";
    ASSERT_NE (::mkdtemp (pattern), nullptr);
    const juce::File base (pattern);
    struct Cleanup { juce::File dir; ~Cleanup() { ::chmod (dir.getChildFile ("locked").getFullPathName().toRawUTF8(), 0755); dir.deleteRecursively(); } } cleanup { base };
    const auto dravik = base.getChildFile (".config/Dravik");
    const auto locked = base.getChildFile ("locked");
    ASSERT_TRUE (dravik.createDirectory());
    ASSERT_TRUE (locked.createDirectory());
    const auto real = locked.getChildFile ("settings.json");
    ASSERT_TRUE (real.replaceWithText ("{\"language\": \"es\", \"youtubeApiKey\": \"plain-key\"}"));
    ASSERT_TRUE (makeLink (real.getFullPathName(), dravik.getChildFile ("settings.json")));
    for (const auto& f : { base, base.getChildFile (".config"), dravik, locked, real })
        ASSERT_EQ (::chown (f.getFullPathName().toRawUTF8(), nobody->pw_uid, nobody->pw_gid), 0);
    ASSERT_EQ (::chmod (locked.getFullPathName().toRawUTF8(), 0555), 0);

    const int status = asNobody ([&]
    {
        ::setenv ("HOME", base.getFullPathName().toRawUTF8(), 1);
        // The premise: nothing can be made in the folder.
        if (::open (locked.getChildFile ("probe").getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL, 0600) >= 0)
            return 10;
        if (getSettingsFile() != dravik.getChildFile ("settings.json"))
            return 11;
        return SettingsFile::write ("youtubeApiKey", "dpapi:c2VhbGVk") ? 0 : 12;
    });
    ASSERT_EQ (status, 0) << "10: the folder was writable, 11: another settings file, 12: the save failed";
    EXPECT_TRUE (real.loadFileAsString().contains ("dpapi:c2VhbGVk"));
    EXPECT_FALSE (real.loadFileAsString().contains ("plain-key")) << "the plain key does not stay";
    EXPECT_TRUE (real.loadFileAsString().contains ("\"es\""));
    EXPECT_EQ (statOf (dravik.getChildFile ("settings.json")).st_mode & S_IFMT, (mode_t) S_IFLNK);
    EXPECT_EQ (namesIn (dravik), juce::StringArray { "settings.json" }) << "the old contents' copy is gone";
    EXPECT_EQ (namesIn (locked), juce::StringArray { "settings.json" });
}

//==============================================================================
// A failed save says what failed, where and why, in the current language,
// and leaves what the user had.
TEST (KeptFilesBehindTheName, AFailedSaveSaysWhatWhereAndWhyInEachLanguage)
{
    if (! canMakeDevices())
        GTEST_SKIP() << "a full device node needs root (mknod)";
    const auto full = home().getChildFile ("full");
    ASSERT_TRUE (makeSpecial (Special::fullDevice, full));

    struct Case { int language; const char* settings; const char* mapping; const char* cache; };
    const Case cases[] = {
        { spanish,
          "No se pudo guardar la configuración en %s: el disco está lleno.",
          "No se pudo guardar el mapeo MIDI en %s: el disco está lleno.",
          "No se pudo guardar la caché de la biblioteca en %s: el disco está lleno." },
        { english,
          "Could not save the settings to %s: the disk is full.",
          "Could not save the MIDI mapping to %s: the disk is full.",
          "Could not save the library cache to %s: the disk is full." },
        { portuguese,
          "Não foi possível salvar as configurações em %s: o disco está cheio.",
          "Não foi possível salvar o mapeamento MIDI em %s: o disco está cheio.",
          "Não foi possível salvar o cache da biblioteca em %s: o disco está cheio." },
    };
    ASSERT_TRUE (makeLink (full.getFullPathName(), getSettingsFile()));
    ASSERT_TRUE (makeLink (full.getFullPathName(), MidiMappingStore::getMidiMappingFile()));
    ASSERT_TRUE (makeLink (full.getFullPathName(), LibraryCache::getCacheFile()));
    const auto expected = [&] (const char* pattern)
    {
        return juce::String::fromUTF8 (pattern).replace ("%s", full.getFullPathName());
    };

    for (const auto& c : cases)
    {
        Language language (c.language);
        SCOPED_TRACE (c.language);

        EXPECT_FALSE (SettingsFile::write ("language", "pt"));
        EXPECT_EQ (SaveFailures::last(), expected (c.settings));

        MidiMappingStore store;
        store.clearBinding ("deck1_play");
        EXPECT_EQ (store.getLastError(), expected (c.mapping));
        EXPECT_EQ (SaveFailures::last(), expected (c.mapping));
        EXPECT_FALSE (store.exportToFile (full));
        EXPECT_EQ (store.getLastError(), expected (c.mapping)) << "the export says the same";

        LibraryCache cache (LibraryCache::getCacheFile());
        cache.put (juce::File ("/music/one.wav"), entry ("One"));
        EXPECT_FALSE (cache.save());
        EXPECT_EQ (SaveFailures::last(), expected (c.cache));
        EXPECT_TRUE (cache.isDirty()) << "the changes wait for the next save";
    }

    // The common reasons, translated.
    Language inSpanish (spanish);
    ASSERT_EQ (LanguageManager::getInstance().getLanguage(), (int) spanish);
    EXPECT_EQ (KeptFileWriter::describeError (EACCES), "permiso denegado");
    EXPECT_EQ (KeptFileWriter::describeError (EROFS), "el sistema de archivos es de solo lectura");
    EXPECT_EQ (KeptFileWriter::describeError (ENOENT), "la carpeta no existe");
}
