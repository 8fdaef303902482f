// The files the program keeps (settings, the MIDI mapping, the library's
// metadata cache) are replaced in one step: the new contents are written
// whole beside the file and renamed over it. The file itself is never
// deleted first, nor truncated and rewritten in place, so a process ended
// at any instant (a kill, the quit watchdog) leaves the old file or the new
// one. The folder's inotify events show what happened to the file's name.
#include "common/SettingsFile.h"
#include "library/LibraryCache.h"
#include "midi/MidiMappingStore.h"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace
{
    struct Event
    {
        uint32_t mask;
        std::string name;
    };

    // Records what happens to the entries of one folder.
    class FolderWatch
    {
    public:
        explicit FolderWatch (const juce::File& folder)
        {
            fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
            if (fd >= 0)
                ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(),
                                     IN_CREATE | IN_DELETE | IN_MODIFY | IN_MOVED_FROM | IN_MOVED_TO);
        }
        ~FolderWatch()
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool ok() const { return fd >= 0; }

        std::vector<Event> events()
        {
            std::vector<Event> out;
            alignas (inotify_event) char buffer[65536];
            for (;;)
            {
                const auto n = ::read (fd, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                for (ssize_t at = 0; at < n;)
                {
                    const auto* e = reinterpret_cast<const inotify_event*> (buffer + at);
                    out.push_back ({ e->mask, e->len > 0 ? std::string (e->name) : std::string() });
                    at += (ssize_t) sizeof (inotify_event) + e->len;
                }
            }
            return out;
        }

    private:
        int fd = -1;
    };

    struct KeptFile
    {
        const char* name;
        std::function<juce::File()> file;
        // Writes the file once so that it exists, then returns the write
        // whose replacement is watched.
        std::function<std::function<bool()>()> prepare;
    };

    void PrintTo (const KeptFile& k, std::ostream* os) { *os << k.name; }

    LibraryCacheEntry entry (int n)
    {
        LibraryCacheEntry e;
        e.title = "Track " + juce::String (n);
        e.duration = 180.0 + n;
        e.modTime = 1700000000000 + n;
        e.size = 1000 + n;
        return e;
    }

    juce::File libraryCacheFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik/kept_cache.json");
    }

    const KeptFile keptFiles[] = {
        { "settings", [] { return getSettingsFile(); }, []
          {
              EXPECT_TRUE (SettingsFile::write ("language", "en"));
              return std::function<bool()> ([] { return SettingsFile::write ("language", "pt"); });
          } },
        { "midi mapping", [] { return MidiMappingStore::getMidiMappingFile(); }, []
          {
              auto store = std::make_shared<MidiMappingStore>();
              EXPECT_TRUE (store->save());
              return std::function<bool()> ([store]
              {
                  store->clearBinding ("deck1_play");
                  return store->save();
              });
          } },
        { "library cache", [] { return libraryCacheFile(); }, []
          {
              auto cache = std::make_shared<LibraryCache> (libraryCacheFile());
              cache->put (juce::File ("/music/one.wav"), entry (1));
              EXPECT_TRUE (cache->save());
              return std::function<bool()> ([cache]
              {
                  cache->put (juce::File ("/music/two.wav"), entry (2));
                  return cache->save();
              });
          } },
    };
}

class KeptFiles : public ::testing::TestWithParam<KeptFile> {};

TEST_P (KeptFiles, AreReplacedByARenameNeverDeletedOrRewrittenInPlace)
{
    const auto target = GetParam().file();
    target.getParentDirectory().createDirectory();
    const auto write = GetParam().prepare();
    ASSERT_TRUE (target.existsAsFile());
    const auto before = target.loadFileAsString();

    FolderWatch watch (target.getParentDirectory());
    ASSERT_TRUE (watch.ok());
    ASSERT_TRUE (write());
    EXPECT_NE (target.loadFileAsString(), before) << "the write changed the file";

    const auto name = target.getFileName().toStdString();
    bool renamedInPlace = false;
    for (const auto& e : watch.events())
    {
        if (e.name != name)
            continue;
        EXPECT_FALSE (e.mask & IN_DELETE) << "the file was deleted before its replacement came";
        EXPECT_FALSE (e.mask & IN_MOVED_FROM) << "the file was moved away before its replacement came";
        EXPECT_FALSE (e.mask & (IN_MODIFY | IN_CREATE)) << "the file was rewritten where it lies";
        renamedInPlace = renamedInPlace || (e.mask & IN_MOVED_TO) != 0;
    }
    EXPECT_TRUE (renamedInPlace) << "the new contents were renamed over the file";
}

INSTANTIATE_TEST_SUITE_P (Files, KeptFiles, ::testing::ValuesIn (keptFiles),
                          [] (const auto& info) { return juce::String (info.param.name).removeCharacters (" ").toStdString(); });
