// quitsave [N] [busy]
//
// The library cache's save at quit, with the quit watchdog armed as the
// program arms it. A cache of N entries (default 800,000, about 212 MB, the
// size of a large user library) is written to a file in a private folder and
// read back as the program reads it at start; the session then adds 1,000
// entries, and the quit begins: the watchdog starts
// (QuitSignals::quitStarted), the cache's worker stops and the cache is
// saved, as DravikApplication::shutdown does. `busy` loops (default: as many
// as processors) spin in processes of their own meanwhile, so the save runs
// on a loaded machine.
//
// The watchdog ends a quit that has stopped moving: were the save cut, this
// program would end with status 1 and "the quit did not end in time". It
// prints the save's time, then reads the file back and checks that it holds
// every entry (the 1,000 added included), and ends with status 0 only then.
// Targets: exit 0, the cache whole; the time is reported (the watchdog gives
// a quit with nothing moving 5 s).

#include "library/LibraryCache.h"
#include "library/LibraryCacheJson.h"
#include "platform/QuitSignals.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
    LibraryCacheEntry entryFor (int i)
    {
        LibraryCacheEntry e;
        e.title = "Track title number " + juce::String (i) + " (Extended Club Mix)";
        e.artist = "Artist " + juce::String (i % 5000) + " feat. Somebody";
        e.album = "Album " + juce::String (i % 20000);
        e.duration = 180.0 + (i % 300);
        e.bpm = 120.0 + (i % 10);
        e.key = "8A";
        e.modTime = 1700000000000LL + i;
        e.size = 5000000 + i;
        return e;
    }

    juce::String pathFor (int i)
    {
        return "/home/dj/Music/Library/Genre " + juce::String (i % 40) + "/Artist " + juce::String (i % 5000)
               + "/Album " + juce::String (i % 20000) + "/" + juce::String (i).paddedLeft ('0', 7)
               + " - Track title number " + juce::String (i) + ".mp3";
    }

    std::vector<pid_t> startBusyLoops (int count)
    {
        std::vector<pid_t> pids;
        for (int i = 0; i < count; ++i)
        {
            const pid_t pid = ::fork();
            if (pid == 0)
            {
                // Ends with the benchmark, however it ends.
                ::prctl (PR_SET_PDEATHSIG, SIGKILL);
                if (::getppid() == 1)
                    ::_exit (0);
                volatile unsigned long spin = 0;
                for (;;)
                    spin = spin + 1;
            }
            if (pid > 0)
                pids.push_back (pid);
        }
        return pids;
    }

    void stopBusyLoops (const std::vector<pid_t>& pids)
    {
        for (auto pid : pids)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }
    }
}

namespace
{
    // The program's side: the cache, the session's additions and the quit,
    // ending as the program ends (status 0 once saved; the watchdog ends it
    // with status 1 if the quit stops moving).
    [[noreturn]] void runQuit (const juce::File& file, int n, int added, int busy)
    {
        juce::ScopedJuceInitialiser_GUI initialiser;
        {
            std::vector<std::pair<juce::String, LibraryCacheEntry>> entries;
            entries.reserve ((size_t) n);
            for (int i = 0; i < n; ++i)
                entries.emplace_back (pathFor (i), entryFor (i));
            juce::FileOutputStream out (file, 1 << 16);
            if (! out.openedOk() || ! LibraryCacheJson::write (out, entries))
            {
                std::printf ("could not write %s\n", file.getFullPathName().toRawUTF8());
                std::_Exit (2);
            }
        }
        std::printf ("cache of %d entries: %.1f MB\n", n, (double) file.getSize() / 1.0e6);

        LibraryCache cache (file);
        if (! cache.waitUntilLoaded (600000) || cache.size() != (size_t) n)
        {
            std::printf ("the cache did not load (%d entries)\n", (int) cache.size());
            std::_Exit (2);
        }
        for (int i = n; i < n + added; ++i)
            cache.put (juce::File (pathFor (i)), entryFor (i));
        std::printf ("loaded; the session added %d entries\n", added);

        QuitSignals::install ([] {});
        QuitSignals::quitStarted();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        cache.stopWorker();
        const bool saved = cache.save();
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
        double load[3] {};
        ::getloadavg (load, 3);
        std::printf ("quit save of %d entries with %d busy loops (load average %.1f): %.2f s, %s (target: the save ends, exit 0)\n",
                     n + added, busy, load[0], seconds, saved ? "saved" : "NOT SAVED");
        std::fflush (stdout);
        std::_Exit (saved ? 0 : 1);
    }
}

int main (int argc, char** argv)
{
    std::setvbuf (stdout, nullptr, _IOLBF, 0);
    const int n = argc > 1 ? juce::jmax (1, std::atoi (argv[1])) : 800000;
    const int busy = argc > 2 ? juce::jmax (0, std::atoi (argv[2])) : juce::SystemStats::getNumCpus();
    constexpr int added = 1000;

    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getNonexistentChildFile ("dravik-quitsave", "", false);
    folder.createDirectory();
    const auto file = folder.getChildFile ("library_cache.json");

    // The busy loops are started from this small process (forked from the
    // program's, each would share its memory, and every page the save then
    // touched would be copied). The quit runs in a process of its own, which
    // it ends as the program does; this one judges how it ended and what it
    // left.
    const auto pids = startBusyLoops (busy);
    const pid_t child = ::fork();
    if (child == 0)
        runQuit (file, n, added, busy);

    int status = 0;
    while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    stopBusyLoops (pids);
    const bool exitedZero = WIFEXITED (status) && WEXITSTATUS (status) == 0;
    std::printf ("the quit ended with %s %d (target: exit 0)\n", WIFEXITED (status) ? "exit" : "signal",
                 WIFEXITED (status) ? WEXITSTATUS (status) : WTERMSIG (status));

    juce::MemoryBlock bytes;
    LibraryCacheMap reread;
    const bool whole = file.loadFileAsData (bytes)
                       && LibraryCacheJson::read (static_cast<const char*> (bytes.getData()), bytes.getSize(), reread)
                              == LibraryCacheJson::ReadResult::ok
                       && reread.size() == (size_t) (n + added)
                       && reread.count (juce::File (pathFor (n + added - 1)).getFullPathName()) == 1;
    std::printf ("cache file after the quit: %d entries, %s (target: %d, whole)\n",
                 (int) reread.size(), whole ? "whole" : "NOT WHOLE", n + added);

    folder.deleteRecursively();
    return exitedZero && whole ? 0 : 1;
}
