// library [table] [restart] [import] [keep] [sample] [N...]
//
// The track library at scale, driven as the window has it: the library panel
// (LibraryComponent with its folder tree, search box, table and status line)
// is shown in a window of its own on the X display (run under xvfb-run) and
// the message thread runs the real dispatch loop. For each N (default 20000
// and 100000) it synthesises N tracks on disk in a private HOME, in a tree
// shaped like a user's (genre, artist, year, album, disc folders one to six
// levels deep, about one folder per 15 tracks, folders of the same sizes at
// any N (a larger tree has more of them), names with accents and emoji,
// plus hidden files, a recycle bin, a link cycle, a dangling link, a FIFO and
// three bad files): short WAV, AIFF, FLAC, MP3, M4A, AAC and OGG files, half
// tagged in each format's own tags (title, artist, album, tempo, key), half
// untagged ("Artist - Title" names), hard links of one template per kind. It
// prints one line per figure with its target:
//   - a cold import (empty metadata cache) through the import of the panel:
//     time, tracks per second and cost per track (the per-track cost of the
//     larger sizes within 5 % of the first size's: import time grows linearly);
//   - during the import, the longest gap of a 1 ms timer on the message
//     thread, the most processor time the thread spent within one such gap
//     (its longest stretch of work, which load on the machine stretches far
//     less than the gap), and the longest wait of a pointer move: a thread of its own
//     moves the X pointer over the panel every 100 ms and times how long the
//     panel takes to see it (what a user feels as a frozen window: X events
//     wait while the message queue is kept busy, which a timer cannot see);
//   - the same two during a background cache save and background analysis;
//   - a restart: the metadata cache read again from its file (cache load)
//     and a new panel that imports the same folder, timed until the library
//     is listed again, with the stall and pointer figures meanwhile;
//   - after the import and after the restart, the same two figures over the
//     five seconds that follow the end (the last merge, the analysis
//     starting, the cache written);
//   - for the cold import, the longest pointer wait and the longest stretch
//     of message-thread work over the whole of it, from its start to 5 s
//     after its end, each with when it happened, and every pointer wait over
//     50 ms with its time from the end and where the time went: how long the
//     X server (found by its command line) waited for a processor meanwhile
//     (it makes the move's event), and how long the message thread worked
//     and waited for one (the rest it slept, with nothing to handle). The
//     kernel counts a wait for a processor when it ends, so one that began
//     before the move was sent counts whole: the X server's figure can
//     exceed the pointer wait; with several imports of one size
//     ("import 100000 100000 100000"), their median and worst at the end;
//   - after the cold import, in the same panel with the cache built: the
//     same folder imported again, and the folder unsynced (its tracks taken
//     out) then imported again, each with the same figures from its start
//     (the unsync's, for the second) to 5 s after its end;
//   - one search keystroke and one sort change with the table painted;
//   - resident memory added by the library with N tracks listed.
// Targets (at 100,000): no stall or pointer wait > 100 ms, restart < 5 s,
// cache load < 1 s, keystroke < 50 ms, sort change < 150 ms, memory < 150 MB.
//
// The track table (runTableFor, after the import figures): N tracks listed
// from cache records alone, then the table scrolled and painted the way the
// window paints it (software renderer, the panel at 1400 x 400): wheel steps
// of three rows, jumps to random places (a dragged scroll bar), and repaints
// of rows already seen. Each is one message-thread step, so its worst time
// is the stall; target < 16 ms.
//
// "import" measures only the cold imports, the re-imports after each and
// the 5 s after each (no analysis, save, sort, restart or table figures),
// so that several imports of one size give a median and a worst in
// reasonable time.
//
// "sample" adds, for an import whose longest message-thread step used more
// than 40 ms of processor time, that step's call stacks taken every 2 ms
// (from 20 ms into any step on; the interruptions cost the thread little).
//
// "wall" (with "sample") keeps the samples of the step longest on the
// clock instead: a step that waits (a lock, the kernel) shows where.
//
// "keep" leaves the generated files and the cache in place after the run;
// "restart" then measures only the restart on what a kept run left (and
// does the whole run when nothing was kept), so that a profile of the
// restart need not wait for an import each time.

#include "library/AsyncFolderScanner.h"
#include "library/BackgroundBpmScanner.h"
#include "library/LibraryCache.h"
#include "library/LibraryComponent.h"
#include "engine/formats/EngineAudioFormats.h"
#include "platform/ProcessMemory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <sys/resource.h>
#include <csignal>
#include <dlfcn.h>
#include <execinfo.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Last: Xlib defines None, Bool and Status as macros.
#include "tests/support/WindowManagerAtoms.h"

namespace juce
{
    // The framework's Linux message loop: dispatches what is pending or sleeps
    // in poll until something comes (what runDispatchLoop calls).
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
    const bool atomsInterned = internWindowManagerAtoms();

    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // The message thread's own processor time so far (the thread that calls it).
    double threadCpuMs()
    {
        timespec ts {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec * 1000.0 + (double) ts.tv_nsec / 1.0e6;
    }

    // The longest gap between callbacks of a 1 ms timer on the message thread,
    // and the most processor time the thread spent within one such gap: the
    // longest stretch of work it did without coming back to its queue's
    // timers, which, unlike the gap, hardly grows when other programs keep
    // the processors busy.
    // What the calling thread has used so far: processor time in user and
    // kernel mode (ms), page faults (minor, and major ones that read a disk)
    // and context switches it gave up or had taken from it.
    struct ThreadUsage
    {
        double userMs = 0.0, systemMs = 0.0;
        long minorFaults = 0, majorFaults = 0, voluntarySwitches = 0, involuntarySwitches = 0;

        static ThreadUsage now()
        {
            ThreadUsage u;
            rusage r {};
            if (::getrusage (RUSAGE_THREAD, &r) == 0)
            {
                u.userMs = (double) r.ru_utime.tv_sec * 1000.0 + (double) r.ru_utime.tv_usec / 1000.0;
                u.systemMs = (double) r.ru_stime.tv_sec * 1000.0 + (double) r.ru_stime.tv_usec / 1000.0;
                u.minorFaults = r.ru_minflt;
                u.majorFaults = r.ru_majflt;
                u.voluntarySwitches = r.ru_nvcsw;
                u.involuntarySwitches = r.ru_nivcsw;
            }
            return u;
        }

        ThreadUsage since (const ThreadUsage& before) const
        {
            ThreadUsage d;
            d.userMs = userMs - before.userMs;
            d.systemMs = systemMs - before.systemMs;
            d.minorFaults = minorFaults - before.minorFaults;
            d.majorFaults = majorFaults - before.majorFaults;
            d.voluntarySwitches = voluntarySwitches - before.voluntarySwitches;
            d.involuntarySwitches = involuntarySwitches - before.involuntarySwitches;
            return d;
        }
    };

    // A thread's time on a processor and waiting for one so far (ms), from
    // the kernel's scheduler statistics; nothing when they cannot be read.
    struct SchedTimes
    {
        double runMs = 0.0, queuedMs = 0.0;
        bool valid = false;

        static SchedTimes of (int pid, int tid)
        {
            SchedTimes t;
            const auto path = "/proc/" + std::to_string (pid) + "/task/" + std::to_string (tid) + "/schedstat";
            std::ifstream in (path);
            long long run = 0, queued = 0;
            if (in >> run >> queued)
            {
                t.runMs = (double) run / 1.0e6;
                t.queuedMs = (double) queued / 1.0e6;
                t.valid = true;
            }
            return t;
        }
    };

    // Where a long message-thread step spends its time: while a step has run
    // for more than 20 ms, a thread of its own interrupts the message thread
    // every 2 ms and the signal handler there notes its call stack. The
    // samples of the step that used the most processor time in the window
    // are kept and printed, their frames named by addr2line.
    struct StepSampler
    {
        static constexpr int maxFrames = 40, maxSamples = 400;
        struct Sample
        {
            void* frames[maxFrames];
            int depth = 0;
        };

        static StepSampler*& instance() { static StepSampler* s = nullptr; return s; }

        pthread_t messageThread {};
        int messageThreadId = 0;
        std::atomic<double> stepStartedAt { 0.0 };

        // The message thread's scheduler figures every 2 ms, read by the
        // sampling thread: when its processor time grew, and when it waited.
        struct Tick
        {
            double at = 0.0, runMs = 0.0, queuedMs = 0.0;
        };
        std::mutex ticksLock;
        std::array<Tick, 2048> ticks {};
        size_t nextTick = 0;
        std::vector<Tick> worstTicks;
        std::atomic<bool> running { false };
        std::thread thread;
        std::array<Sample, maxSamples> samples {};   // the step under way (message thread)
        std::atomic<int> taken { 0 };
        std::vector<Sample> worst;                   // the worst step's, once copied

        static void onSignal (int)
        {
            auto* self = instance();
            if (self == nullptr)
                return;
            const int i = self->taken.load();
            if (i >= maxSamples)
                return;
            self->samples[(size_t) i].depth = ::backtrace (self->samples[(size_t) i].frames, maxFrames);
            self->taken.store (i + 1);
        }

        void start()
        {
            void* warm[4];
            ::backtrace (warm, 4);   // loads the unwinder before any signal needs it
            messageThread = pthread_self();
            messageThreadId = (int) ::syscall (SYS_gettid);
            instance() = this;
            struct sigaction action {};
            action.sa_handler = onSignal;
            action.sa_flags = SA_RESTART;
            sigemptyset (&action.sa_mask);
            ::sigaction (SIGRTMIN + 3, &action, nullptr);
            stepStartedAt = nowMs();
            running = true;
            thread = std::thread ([this]
            {
                while (running.load())
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (2));
                    const auto sched = SchedTimes::of ((int) ::getpid(), messageThreadId);
                    {
                        const std::lock_guard<std::mutex> guard (ticksLock);
                        ticks[nextTick++ % ticks.size()] = { nowMs(), sched.runMs, sched.queuedMs };
                    }
                    if (nowMs() - stepStartedAt.load() > 20.0)
                        ::pthread_kill (messageThread, SIGRTMIN + 3);
                }
            });
        }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        ~StepSampler()
        {
            stop();
            ::signal (SIGRTMIN + 3, SIG_IGN);
            if (instance() == this)
                instance() = nullptr;
        }

        // Message thread, at the end of each step: keeps its samples when it
        // is the worst so far, and starts the next.
        void stepEnded (bool worstSoFar)
        {
            const int n = taken.load();
            if (worstSoFar)
            {
                worst.assign (samples.begin(), samples.begin() + n);
                const auto from = stepStartedAt.load() - 10.0;
                const std::lock_guard<std::mutex> guard (ticksLock);
                worstTicks.clear();
                for (size_t i = nextTick > ticks.size() ? nextTick - ticks.size() : 0; i < nextTick; ++i)
                    if (ticks[i % ticks.size()].at >= from)
                        worstTicks.push_back (ticks[i % ticks.size()]);
            }
            taken = 0;
            stepStartedAt = nowMs();
        }

        void print() const
        {
            if (worstTicks.size() > 1)
            {
                std::printf ("    the message thread's scheduler figures over that step, every 2 ms (ms from its start: processor time, wait for a processor, both added since the last line):\n     ");
                const auto& first = worstTicks.front();
                for (size_t i = 1; i < worstTicks.size(); ++i)
                    std::printf (" %+.0f: %.1f/%.1f", worstTicks[i].at - first.at - 10.0,
                                 worstTicks[i].runMs - worstTicks[i - 1].runMs, worstTicks[i].queuedMs - worstTicks[i - 1].queuedMs);
                std::printf ("\n");
            }
            if (worst.empty())
                return;
            // Each frame as module + offset, named in one addr2line run per module.
            std::map<std::string, std::map<uintptr_t, std::string>> names;
            const auto where = [] (void* address, std::string& module, uintptr_t& offset)
            {
                Dl_info info {};
                if (::dladdr (address, &info) == 0 || info.dli_fname == nullptr)
                    return false;
                module = info.dli_fname;
                offset = (uintptr_t) address - (uintptr_t) info.dli_fbase - 1;   // the call, not the return address
                return true;
            };
            for (const auto& sample : worst)
                for (int f = 0; f < sample.depth; ++f)
                {
                    std::string module;
                    uintptr_t offset = 0;
                    if (where (sample.frames[f], module, offset))
                        names[module][offset] = {};
                }
            for (auto& [module, offsets] : names)
            {
                juce::StringArray command { "addr2line", "-f", "-C", "-e",
                                            module == "" ? juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName()
                                                         : juce::String (module) };
                for (const auto& entry : offsets)
                    command.add ("0x" + juce::String::toHexString ((juce::int64) entry.first));
                juce::ChildProcess p;
                juce::StringArray lines;
                if (p.start (command))
                    lines = juce::StringArray::fromLines (p.readAllProcessOutput());
                int i = 0;
                for (auto& entry : offsets)
                {
                    entry.second = (i < lines.size() ? lines[i] : juce::String ("?")).toStdString()
                                 + " (" + juce::File (juce::String (module)).getFileName().toStdString() + ")";
                    i += 2;
                }
            }
            std::printf ("    that step's %d samples (2 ms apart), innermost frame first:\n", (int) worst.size());
            for (const auto& sample : worst)
            {
                std::printf ("     -");
                for (int f = 1; f < sample.depth && f < 14; ++f)   // frame 0 is the handler
                {
                    std::string module;
                    uintptr_t offset = 0;
                    if (where (sample.frames[f], module, offset))
                    {
                        auto name = names[module][offset];
                        if (name.size() > 90)
                            name = name.substr (0, 90) + "...";
                        std::printf (" %s |", name.c_str());
                    }
                }
                std::printf ("\n");
            }
        }
    };

    struct StallMeter : juce::Timer
    {
        double last = 0.0, worst = 0.0, lastCpu = 0.0, worstCpu = 0.0;
        ThreadUsage lastUsage;
        void begin() { last = nowMs(); lastCpu = threadCpuMs(); lastUsage = ThreadUsage::now(); worst = worstCpu = 0.0; startTimer (1); }
        void timerCallback() override
        {
            const auto t = nowMs(), cpu = threadCpuMs();
            const auto usage = ThreadUsage::now();
            worst = juce::jmax (worst, t - last);
            worstCpu = juce::jmax (worstCpu, cpu - lastCpu);
            // With "sample wall", the samples kept are those of the step
            // longest on the clock (a wait on a lock or a sleep shows its stack).
            const bool worstSoFar = sampleByWall ? t - last > windowWorstStepWall : cpu - lastCpu > windowWorstCpu;
            if (t - last > windowWorstStepWall)
                windowWorstStepWall = t - last;
            noteWindow (cpu - lastCpu, t, t - last, usage.since (lastUsage));
            if (sampler != nullptr)
                sampler->stepEnded (worstSoFar);
            last = t;
            lastCpu = cpu;
            lastUsage = usage;
        }
        double end() { stopTimer(); timerCallback(); return worst; }
        double takeWorstCpu() { return std::exchange (worstCpu, 0.0); }
        StepSampler* sampler = nullptr;

        // Over a window that spans several of the figures above (begin and
        // end do not reset it): the longest stretch, when it ended, how long
        // it took on the clock and what the thread used in it.
        double windowWorstCpu = 0.0, windowWorstCpuAt = 0.0, windowWorstWall = 0.0, windowWorstStepWall = 0.0;
        bool sampleByWall = false;
        ThreadUsage windowWorstUsage;
        void beginWindow()
        {
            windowWorstCpu = windowWorstCpuAt = windowWorstWall = windowWorstStepWall = 0.0;
            windowWorstUsage = {};
            if (sampler != nullptr)
                sampler->worst.clear();
        }
        void noteWindow (double cpu, double at, double wall, const ThreadUsage& used)
        {
            if (cpu > windowWorstCpu)
            {
                windowWorstCpu = cpu;
                windowWorstCpuAt = at;
                windowWorstWall = wall;
                windowWorstUsage = used;
            }
        }
    };

    // Runs the message loop the way the program's own loop runs it: the
    // thread sleeps in the loop's poll until an event or a message comes (the
    // framework's runDispatchLoopUntil instead sleeps 1 ms at a time whenever
    // nothing is pending, which a window never does). A 5 ms timer wakes it
    // to look at `done`.
    bool runUntil (const std::function<bool()>& done, double timeoutMs)
    {
        struct Wake : juce::Timer { void timerCallback() override {} } wake;
        wake.startTimer (5);
        const auto deadline = nowMs() + timeoutMs;
        while (! done())
        {
            if (nowMs() > deadline)
                return false;
            juce::dispatchNextMessageOnSystemQueue (false);
        }
        return true;
    }

    // Starts the panel's import of root and runs the message loop until the
    // library is listed; the milliseconds from t to the end of the folder
    // walk (the scanner's thread) are returned.
    double importUntilListed (LibraryComponent& library, const juce::File& root, double t)
    {
        library.startFolderImport (root);
        double walkedAt = 0.0;
        runUntil ([&] {
            if (walkedAt == 0.0 && ! library.getFolderScanner().isScanning())
                walkedAt = nowMs() - t;
            return ! library.isSyncing();
        }, 3600000.0);
        return walkedAt;
    }

    bool ffmpeg (const juce::StringArray& args)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (args);
        juce::ChildProcess p;
        if (! p.start (command, juce::ChildProcess::wantStdErr))
            return false;
        p.readAllProcessOutput();
        p.waitForProcessToFinish (60000);
        return p.getExitCode() == 0;
    }

    juce::String utf8 (const char* text) { return juce::String::fromUTF8 (text); }

    // User and system time of every thread of this process so far.
    double processCpuSeconds()
    {
        rusage usage {};
        ::getrusage (RUSAGE_SELF, &usage);
        const auto seconds = [] (const timeval& tv) { return (double) tv.tv_sec + (double) tv.tv_usec / 1.0e6; };
        return seconds (usage.ru_utime) + seconds (usage.ru_stime);
    }

    // Small real files of every format the library reads: each format once
    // with its own kind of tags (ID3v2 in MP3, AIFF and ADTS AAC, RIFF INFO in
    // WAV, Vorbis comments in FLAC and Ogg, MP4 atoms in M4A; texts with
    // accents), and once without any (those go to the background analysis).
    juce::Array<juce::File> makeTemplates (const juce::File& dir)
    {
        dir.createDirectory();
        juce::Array<juce::File> templates;
        // Name, encoder arguments, tags ("name=value" separated by "|").
        const char* const specs[][3] = {
            { "t0.wav", "-c:a pcm_s16le", "" },
            { "t1.flac", "-c:a flac", "title=Velvet Rise|artist=Flac Artist|album=Lossless|BPM=124|key=Am" },
            { "t2.mp3", "-c:a libmp3lame -b:a 64k -id3v2_version 3", "title=Ne\xc3\xb3n Storm|artist=Mp3 \xc3\x91" "and\xc3\xba|album=Id3|TBPM=128|TKEY=8A" },
            { "t3.flac", "-c:a flac", "" },
            { "t4.mp3", "-c:a libmp3lame -b:a 64k -id3v2_version 3", "" },
            { "t5.m4a", "-c:a aac -b:a 48k", "title=Deep Gold|artist=M4a Artist|album=Mp4 Atoms|tmpo=122" },
            { "t6.ogg", "-c:a libvorbis", "title=Silk Echo|artist=Ogg Artist|album=Vorbis|BPM=126|key=Fm" },
            { "t7.aiff", "-c:a pcm_s16be -write_id3v2 1", "title=Blue Sun|artist=Aiff Artist|album=Chunks|TBPM=121|TKEY=Gm" },
            { "t8.wav", "-c:a pcm_s16le", "title=Z\xc3\x9cRICH Nights|artist=Wav Artist|album=Riff Info" },
            { "t9.aac", "-c:a aac -b:a 48k -f adts -write_id3v2 1", "title=Caf\xc3\xa9 Sol|artist=Adts Artist|album=Raw Aac|TBPM=125|TKEY=5A" },
            { "t10.m4a", "-c:a aac -b:a 48k", "" },
            { "t11.ogg", "-c:a libvorbis", "" },
            { "t12.aiff", "-c:a pcm_s16be", "" },
            { "t13.aac", "-c:a aac -b:a 48k -f adts", "" },
        };
        int i = 0;
        for (auto& spec : specs)
        {
            const auto f = dir.getChildFile (spec[0]);
            juce::StringArray args { "-f", "lavfi", "-i", "sine=f=" + juce::String (220 + 55 * i++) + ":d=0.5", "-ac", "1", "-ar", "22050" };
            args.addTokens (spec[1], " ", {});
            for (auto& tag : juce::StringArray::fromTokens (utf8 (spec[2]), "|", {}))
                if (tag.isNotEmpty())
                    args.addArray ({ "-metadata", tag });
            args.add (f.getFullPathName());
            if (ffmpeg (args))
                templates.add (f);
        }
        if (templates.isEmpty())
        {
            // Without ffmpeg: WAV from the framework's writer.
            const auto f = dir.getChildFile ("t0.wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (f.createOutputStream().release(), 22050.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> b (1, 11025);
            b.clear();
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
            templates.add (f);
        }
        return templates;
    }

    // A tree shaped like a user's music folder: genre folders, then artists,
    // years, albums, discs and mixes, one to six levels deep, about one
    // folder per 15 tracks (a few thousand), names with accents and emoji;
    // tracks in the leaves and some in the folders above them. Besides the
    // n tracks: hidden files, a recycle bin, a link cycle, a dangling link, a
    // FIFO named like audio, and three bad files (listed, unreadable). The
    // files are hard links of the templates.
    juce::File makeTracks (const juce::File& root, int n, const juce::Array<juce::File>& templates)
    {
        const char* genres[] = { "\xc3\x89lectro", "M\xc3\xbasica Latina \xf0\x9f\x8e\xb6", "House", "Techno", "\xc3\x91" "and\xc3\xba Records",
                                 "Z\xc3\x9cRICH Underground", "Hip-Hop \xe2\x9c\xa8", "Jazz & Soul", "Drum'n'Bass", "Cl\xc3\xa1sicos 80s",
                                 "Disco \xf0\x9f\x95\xba", "Ambient" };
        const char* words[] = { "Night", "Drive", "Sol", "Echo", "Deep", "Blue", "Rise", "Gold", "Storm", "Velvet", "Ne\xc3\xb3n", "Silk",
                                "Caf\xc3\xa9", "Se\xc3\xb1or", "K\xc3\xb6nig", "\xc3\x85ngstr\xc3\xb6m", "Fuego \xf0\x9f\x94\xa5", "Luz" };
        const char* kinds[] = { "Disc ", "CD", "Vol. ", "Remixes ", "Edits ", "Live " };
        juce::Random random (1);
        const auto word = [&] { return utf8 (words[random.nextInt (juce::numElementsInArray (words))]); };

        // The folders, each made once: a path of one to six levels below a genre.
        // A larger library has more folders, not larger ones: each genre comes
        // once per 20,000 tracks ("House", "House 2", ...), so that the genre
        // folders (which hold the one-level paths' tracks and their albums)
        // hold as many files and folders at 100,000 tracks as at 20,000.
        const int folderCount = juce::jmax (1, n / 15);
        const int collections = juce::jmax (1, (n + 10000) / 20000);
        juce::StringArray folders;
        for (int i = 0; i < folderCount; ++i)
        {
            const int depth = 1 + random.nextInt (6);   // levels below the root
            const int collection = i % collections;
            juce::StringArray parts { utf8 (genres[random.nextInt (juce::numElementsInArray (genres))])
                                      + (collection == 0 ? juce::String() : " " + juce::String (collection + 1)) };
            if (depth >= 2)
                parts.add (word() + " " + word() + " " + juce::String (random.nextInt (400)));
            if (depth >= 3)
                parts.add (juce::String (1990 + random.nextInt (36)));
            if (depth >= 4)
                parts.add (juce::String (random.nextInt (99) + 1).paddedLeft ('0', 2) + " - " + word() + " " + word());
            for (int level = 5; level <= depth; ++level)
                parts.add (kinds[random.nextInt (juce::numElementsInArray (kinds))] + juce::String (random.nextInt (4) + 1));
            folders.add (parts.joinIntoString ("/"));
        }
        for (auto& f : folders)
            root.getChildFile (f).createDirectory();

        for (int i = 0; i < n; ++i)
        {
            const auto& t = templates[i % templates.size()];
            // Mostly the leaves, in runs of an album's length; now and then a folder above.
            auto folder = root.getChildFile (folders[(i / 12) % folders.size()]);
            if (random.nextInt (20) == 0 && folder.getParentDirectory() != root)
                folder = folder.getParentDirectory();
            const auto name = juce::String (i % 20 + 1).paddedLeft ('0', 2) + " " + word() + " Artist "
                            + juce::String (random.nextInt (5000)) + " - " + word() + " " + word()
                            + (i % 97 == 0 ? utf8 (" \xf0\x9f\x8e\xa7") : juce::String())
                            + " " + juce::String (i) + t.getFileExtension();
            const auto target = folder.getChildFile (name);
            if (::link (t.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                t.copyFileTo (target);
        }

        // What a real folder also holds, none of it a track but the bad files.
        const auto first = root.getChildFile (folders[0]);
        first.getChildFile (".hidden.mp3").replaceWithText ("x");
        first.getChildFile ("._resource.mp3").replaceWithText ("x");
        root.getChildFile ("$RECYCLE.BIN").getChildFile ("deleted.mp3").create();
        root.getChildFile (".Trashes").getChildFile ("gone.flac").create();
        ::symlink (root.getFullPathName().toRawUTF8(), first.getChildFile ("loop").getFullPathName().toRawUTF8());
        ::symlink ("/nonexistent/track.mp3", first.getChildFile ("dangling.mp3").getFullPathName().toRawUTF8());
        ::mkfifo (first.getChildFile ("pipe.mp3").getFullPathName().toRawUTF8(), 0600);
        juce::MemoryBlock noise;
        for (int i = 0; i < 4096; ++i)
            noise.append (&i, 1);
        root.getChildFile ("bad-noise.mp3").replaceWithData (noise.getData(), noise.getSize());
        root.getChildFile ("bad-empty.flac").create();
        root.getChildFile ("bad-text.wav").replaceWithText ("RIFF but not really");
        return root;
    }

    constexpr int badFiles = 3;

    void line (const juce::String& what, double value, const char* unit, const juce::String& target)
    {
        std::printf ("%-50s %12.2f %-10s target %s\n", what.toRawUTF8(), value, unit, target.toRawUTF8());
        std::fflush (stdout);
    }

    // The X server of $DISPLAY when it runs on this machine as a process
    // whose command line names the display (Xvfb ":99 ..." as xvfb-run
    // starts it, Xorg ":0 ..."); 0 when none is found.
    int findXServerPid()
    {
        const juce::String display (std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "");
        const auto number = display.fromFirstOccurrenceOf (":", true, false).upToFirstOccurrenceOf (".", false, false);
        if (number.length() < 2)
            return 0;
        for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        {
            const auto pid = entry.getFile().getFileName().getIntValue();
            if (pid <= 0)
                continue;
            std::ifstream in ("/proc/" + std::to_string (pid) + "/cmdline");
            std::string raw ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
            juce::StringArray args;
            for (size_t start = 0; start < raw.size();)
            {
                const auto end = raw.find ('\0', start);
                args.add (juce::String::fromUTF8 (raw.data() + start, (int) ((end == std::string::npos ? raw.size() : end) - start)));
                start = end == std::string::npos ? raw.size() : end + 1;
            }
            const auto program = juce::File::createFileWithoutCheckingPath (args[0]).getFileName();
            if ((program == "Xvfb" || program == "Xorg" || program == "X") && args.contains (number))
                return pid;
        }
        return 0;
    }

    // Moves the X pointer over the panel every 100 ms from a thread of its
    // own, as a hand would, and times how long the panel takes to see each
    // move (each of the 50 places on its path has its own send time; a move
    // the system merged into a later one is not counted).
    struct PointerProbe : juce::MouseListener
    {
        static constexpr int places = 50, spacing = 3;
        std::array<std::atomic<double>, places> sentAt {};   // 0 once seen
        std::atomic<bool> running { false };
        std::atomic<int> seen { 0 };
        double worst = 0.0;                                  // message thread
        juce::Rectangle<int> area;
        std::thread thread;

        // Where a wait went: at each move sent, the scheduler times of the X
        // server and of the message thread; at each move seen, how much the
        // X server waited for a processor meanwhile (it makes the move's
        // event) and how much the message thread worked and waited for one.
        int xServerPid = 0, messageThreadId = 0;
        std::array<SchedTimes, places> xServerAtSend {}, messageAtSend {};
        std::array<std::atomic<bool>, places> timesReady {};
        struct LongWait
        {
            double at, wait;
            SchedTimes xServer, message;   // during the wait (valid when both ends were read)
        };

        ~PointerProbe() override { stop(); }

        int placeOf (juce::Point<int> screen) const
        {
            const int dx = screen.x - (area.getX() + 20);
            return dx >= 0 && dx % spacing == 0 && dx / spacing < places && screen.y == area.getY() + 40 ? dx / spacing : -1;
        }

        void mouseMove (const juce::MouseEvent& e) override
        {
            const int place = placeOf (e.getScreenPosition());
            if (place < 0)
                return;
            const auto sent = sentAt[(size_t) place].exchange (0.0);
            if (sent > 0.0)
            {
                const auto now = nowMs(), wait = now - sent;
                worst = juce::jmax (worst, wait);
                if (wait > windowWorst)
                {
                    windowWorst = wait;
                    windowWorstAt = now;
                }
                if (wait > longWaitMs && longWaits.size() < 64)
                {
                    LongWait w { now, wait, {}, {} };
                    if (timesReady[(size_t) place].exchange (false))
                    {
                        const auto during = [] (SchedTimes before, SchedTimes after) {
                            SchedTimes d;
                            d.valid = before.valid && after.valid;
                            d.runMs = after.runMs - before.runMs;
                            d.queuedMs = after.queuedMs - before.queuedMs;
                            return d;
                        };
                        if (xServerPid > 0)
                            w.xServer = during (xServerAtSend[(size_t) place], SchedTimes::of (xServerPid, xServerPid));
                        w.message = during (messageAtSend[(size_t) place], SchedTimes::of ((int) getpid(), messageThreadId));
                    }
                    longWaits.push_back (w);
                }
                ++seen;
            }
        }

        // Over a window that spans several figures (takeWorst does not reset
        // it): the longest wait, when it was seen, and every wait over
        // longWaitMs with the time it was seen.
        static constexpr double longWaitMs = 50.0;
        double windowWorst = 0.0, windowWorstAt = 0.0;
        std::vector<LongWait> longWaits;
        void beginWindow()
        {
            windowWorst = windowWorstAt = 0.0;
            longWaits.clear();
        }

        bool start (juce::Rectangle<int> screenArea)
        {
            area = screenArea;
            messageThreadId = (int) ::syscall (SYS_gettid);
            xServerPid = findXServerPid();
            running = true;
            thread = std::thread ([this] {
                auto* display = XOpenDisplay (nullptr);
                if (display == nullptr)
                    return;
                for (int step = 0; running.load(); ++step)
                {
                    const int place = step % places;
                    timesReady[(size_t) place].store (false);
                    if (xServerPid > 0)
                        xServerAtSend[(size_t) place] = SchedTimes::of (xServerPid, xServerPid);
                    messageAtSend[(size_t) place] = SchedTimes::of ((int) getpid(), messageThreadId);
                    timesReady[(size_t) place].store (true);
                    sentAt[(size_t) place].store (nowMs());
                    XWarpPointer (display, 0, DefaultRootWindow (display), 0, 0, 0, 0,
                                  area.getX() + 20 + place * spacing, area.getY() + 40);
                    XFlush (display);
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                }
                XCloseDisplay (display);
            });
            return runUntil ([this] { return seen.load() >= 2; }, 5000.0);
        }

        // Drops the moves not seen yet (sent while no window was under the
        // pointer: a new window reports the pointer's place when it opens).
        void forget()
        {
            for (auto& sent : sentAt)
                sent.store (0.0);
            worst = 0.0;
        }

        // The longest wait since the last call.
        double takeWorst()
        {
            return std::exchange (worst, 0.0);
        }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }
    };

    void show (juce::Component& panel)
    {
        panel.setBounds (0, 0, 1400, 400);
        panel.addToDesktop (juce::ComponentPeer::windowAppearsOnTaskbar);
        panel.setVisible (true);
        runUntil ([&] { return panel.isShowing() && panel.getPeer() != nullptr; }, 5000.0);
        runUntil ([] { return false; }, 300.0);
    }

    // The table painted as the window paints it after a change.
    double paintTable (LibraryComponent& library)
    {
        auto& table = library.getTable();
        const auto t = nowMs();
        auto image = table.createComponentSnapshot (table.getLocalBounds(), true, 1.0f);
        juce::ignoreUnused (image);
        return nowMs() - t;
    }

    void stallLines (StallMeter& stalls, PointerProbe& pointer, bool probing)
    {
        line ("  longest message-thread stall (1 ms timer)", stalls.end(), "ms", "< 100 ms");
        line ("  longest message-thread step (its processor time)", stalls.takeWorstCpu(), "ms", "< 50 ms");
        if (probing)
            line ("  longest wait of a pointer move", pointer.takeWorst(), "ms", "< 100 ms");
    }

    // The per-track cost of the first (smallest) size run, against which the
    // larger ones are held: an import must cost the same per track at any size.
    double perTrackImportAtFirst = 0.0, perTrackRestartAtFirst = 0.0;
    int firstSize = 0;

    void perTrackLines (double perTrack, double& atFirst)
    {
        if (atFirst <= 0.0)
        {
            atFirst = perTrack;
            line ("  cost per track", perTrack, "us", "(larger sizes within 5 % of this)");
            return;
        }
        line ("  cost per track", perTrack, "us", "within 5 % of " + juce::String (atFirst, 1) + " us (" + juce::String (firstSize) + ")");
        line ("  per-track cost / the " + juce::String (firstSize) + " one", perTrack / atFirst, "x", "<= 1.05");
    }

    // The five seconds after the last track was listed: what runs at the end
    // (the last tree rebuild and refilter, the analysis starting, the cache
    // written) must not hold the window either.
    void afterTheEnd (StallMeter& stalls, PointerProbe& pointer, bool probing)
    {
        pointer.takeWorst();
        stalls.begin();
        runUntil ([] { return false; }, 5000.0);
        line ("  longest stall in the 5 s after the end", stalls.end(), "ms", "< 100 ms");
        line ("  longest step in the 5 s after the end (its processor time)", stalls.takeWorstCpu(), "ms", "< 50 ms");
        if (probing)
            line ("  longest pointer wait in the 5 s after the end", pointer.takeWorst(), "ms", "< 100 ms");
    }

    bool keepFiles = false, restartOnly = false, importOnly = false, sampleSteps = false, sampleByWall = false;

    // The whole of a cold import as a user meets it: from its start to 5 s
    // after its end, the longest pointer wait and the longest stretch of
    // message-thread work, each with when it happened (seconds from the
    // import's end, negative before it), and every pointer wait over 50 ms.
    // Kept per size for the summary at the end (median and worst of the
    // imports of that size).
    // Keyed by what was imported and the size ("cold import (100000)").
    std::map<juce::String, std::vector<double>> windowPointerWaits, windowSteps;

    void wholeWindowLines (StallMeter& stalls, PointerProbe& pointer, bool probing, double endedAt, int n,
                           const juce::String& kind = "cold import")
    {
        const auto fromEnd = [endedAt] (double at) { return (at - endedAt) / 1000.0; };
        const auto key = kind + " (" + juce::String (n) + ")";
        line ("  longest step, import start to 5 s after its end (processor time)", stalls.windowWorstCpu, "ms", "< 50 ms");
        line ("    ended at (s from the import's end)", fromEnd (stalls.windowWorstCpuAt), "s", "-");
        const auto& u = stalls.windowWorstUsage;
        std::printf ("    that step: %.1f ms on the clock, %.1f ms user, %.1f ms kernel, %ld minor and %ld major page faults, %ld + %ld context switches (own + taken)\n",
                     stalls.windowWorstWall, u.userMs, u.systemMs, u.minorFaults, u.majorFaults, u.voluntarySwitches, u.involuntarySwitches);
        if (stalls.sampler != nullptr && (stalls.sampleByWall ? stalls.windowWorstStepWall > 80.0 : stalls.windowWorstCpu > 40.0))
        {
            if (stalls.sampleByWall)
                std::printf ("    the longest step on the clock: %.1f ms\n", stalls.windowWorstStepWall);
            stalls.sampler->print();
        }
        windowSteps[key].push_back (stalls.windowWorstCpu);
        if (! probing)
            return;
        line ("  longest pointer wait, import start to 5 s after its end", pointer.windowWorst, "ms", "< 100 ms");
        line ("    seen at (s from the import's end)", fromEnd (pointer.windowWorstAt), "s", "-");
        for (const auto& w : pointer.longWaits)
        {
            std::printf ("    pointer wait %.1f ms seen at %+.2f s from the end", w.wait, fromEnd (w.at));
            if (w.xServer.valid)
                std::printf (" (X server: %.0f ms waiting for a processor", w.xServer.queuedMs);
            if (w.message.valid)
                std::printf ("%s message thread: %.0f ms working, %.0f ms waiting for a processor",
                             w.xServer.valid ? ";" : " (", w.message.runMs, w.message.queuedMs);
            std::printf ("%s\n", w.xServer.valid || w.message.valid ? ")" : "");
        }
        windowPointerWaits[key].push_back (pointer.windowWorst);
    }

    void summaryLines()
    {
        const auto summarise = [] (const char* what, const std::map<juce::String, std::vector<double>>& figures, const char* target) {
            for (auto [kind, values] : figures)
            {
                if (values.size() < 2)
                    continue;
                std::sort (values.begin(), values.end());
                const auto prefix = juce::String (what) + ", " + kind + " x " + juce::String ((int) values.size());
                line (prefix + ", median", values[values.size() / 2], "ms", target);
                line (prefix + ", worst", values.back(), "ms", target);
            }
        };
        summarise ("longest pointer wait, start to 5 s after the end", windowPointerWaits, "< 100 ms");
        summarise ("longest step, start to 5 s after the end", windowSteps, "< 50 ms");
    }

    // Imports again, in the panel that holds the folder's tracks, once the
    // metadata cache knows every file: the same folder imported a second
    // time, then the path a user takes to bring a folder in anew (its node
    // unsynced, which takes its tracks out of the library, and the folder
    // imported again). Each is timed until the library is listed, with the
    // longest pointer wait and message-thread step from its start to 5 s
    // after its end.
    void reimportLines (LibraryComponent& library, const juce::File& root, StallMeter& stalls, PointerProbe& pointer,
                        bool probing, int n)
    {
        for (const bool unsyncFirst : { false, true })
        {
            const juce::String kind = unsyncFirst ? "unsync and re-import" : "re-import";
            // Moves sent while the lines above were printed (the message loop
            // did not run) are not the re-import's.
            runUntil ([] { return false; }, 300.0);
            pointer.forget();
            pointer.takeWorst();
            stalls.begin();
            pointer.beginWindow();
            stalls.beginWindow();
            if (unsyncFirst)
            {
                library.removeSource (root.getFileName());
                line ("  tracks listed after the unsync", (double) library.getTrackList().size(), "", "0");
                runUntil ([] { return false; }, 1000.0);
            }
            const auto importStart = nowMs();
            const double walkedAt = importUntilListed (library, root, importStart);
            const auto took = nowMs() - importStart;
            line (kind + " (cache built)", took / 1000.0, "s", "-");
            line ("  folder walk ended", walkedAt / 1000.0, "s", "-");
            stallLines (stalls, pointer, probing);
            line ("  tracks listed", (double) library.getTrackList().size(), "", juce::String (n + badFiles));
            afterTheEnd (stalls, pointer, probing);
            wholeWindowLines (stalls, pointer, probing, importStart + took, n, kind);
        }
    }

    void runFor (int n)
    {
        std::printf ("== %d tracks ==\n", n);
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-bench-library-" + juce::String (n));
        const auto root = base.getChildFile ("Music");
        const auto cacheFile = base.getChildFile ("library_cache.json");
        const bool onlyRestart = restartOnly && root.isDirectory() && cacheFile.existsAsFile();
        if (! onlyRestart)
        {
            base.deleteRecursively();
            base.createDirectory();
            const auto templates = makeTemplates (base.getChildFile ("templates"));
            const auto synthStart = nowMs();
            makeTracks (root, n, templates);
            std::printf ("(synthesised %d files from %d templates in %.1f s)\n", n, templates.size(), (nowMs() - synthStart) / 1000.0);
        }

        auto formats = std::make_shared<juce::AudioFormatManager>();
        registerEngineAudioFormats (*formats);
        StallMeter stalls;
        StepSampler sampler;
        if (sampleSteps)
        {
            sampler.start();
            stalls.sampler = &sampler;
            stalls.sampleByWall = sampleByWall;
        }
        PointerProbe pointer;
        bool probing = false;

        // Cache alone: N records saved and loaded.
        if (! onlyRestart)
        {
            const auto file = base.getChildFile ("records.json");
            LibraryCache cache (file);
            cache.waitUntilLoaded (10000);
            for (int i = 0; i < n; ++i)
            {
                LibraryCacheEntry e;
                e.title = "Title " + juce::String (i);
                e.artist = "Artist " + juce::String (i % 977);
                e.album = "Album " + juce::String (i % 311);
                e.duration = 180.0 + i % 240;
                e.bpm = i % 3 == 0 ? 0.0 : 120.0 + i % 10;
                e.key = i % 3 == 0 ? "--" : "8A / Am";
                e.modTime = 1700000000000LL + i;
                e.size = 5000000 + i;
                cache.put (juce::File ("/music/Crate " + juce::String (i % 100) + "/Track " + juce::String (i) + ".mp3"), e);
            }
            auto t = nowMs();
            cache.save();
            line ("cache save (synthetic records)", nowMs() - t, "ms", n >= 100000 ? "< 1000 ms" : "-");
        }

        // Cold import: every file read, through the panel in its window.
        const auto rssBefore = ProcessMemory::residentBytes().value_or (0);
        if (! onlyRestart)
        {
            LibraryCache cache (cacheFile);
            cache.waitUntilLoaded (10000);
            auto library = std::make_unique<LibraryComponent> (formats, cache);
            show (*library);
            library->addMouseListener (&pointer, true);
            probing = pointer.start (library->getTable().getScreenBounds());
            if (! probing)
                std::printf ("(no pointer moves reach the window: pointer figures left out)\n");

            pointer.takeWorst();
            stalls.begin();
            pointer.beginWindow();
            stalls.beginWindow();
            const auto cpuBefore = processCpuSeconds();
            const auto t = nowMs();
            const double walkedAt = importUntilListed (*library, root, t);
            const auto took = nowMs() - t;
            const auto perTrack = took * 1000.0 / n;
            line ("cold import", took / 1000.0, "s", juce::String (n / (took / 1000.0), 0) + " tracks/s");
            line ("  folder walk ended", walkedAt / 1000.0, "s", "-");
            // What the import cost the processor, all threads together: less
            // swayed by other work on the machine than the time it took (it
            // includes the background analysis, which runs at the lowest
            // priority and so takes more on an idle machine than on a busy one).
            line ("  processor time per track (all threads)", (processCpuSeconds() - cpuBefore) * 1.0e6 / n, "us", "-");
            perTrackLines (perTrack, perTrackImportAtFirst);
            stallLines (stalls, pointer, probing);
            line ("  tracks listed", (double) library->getTrackList().size(), "", juce::String (n + badFiles));
            afterTheEnd (stalls, pointer, probing);
            wholeWindowLines (stalls, pointer, probing, t + took, n);
            reimportLines (*library, root, stalls, pointer, probing, n);
            if (importOnly)
            {
                library->getAnalysisScanner().stop();
                library->removeMouseListener (&pointer);
                library.reset();
                pointer.stop();
                if (! keepFiles)
                    base.deleteRecursively();
                return;
            }

            // Background analysis with nothing else running.
            auto& analysis = library->getAnalysisScanner();
            const auto before = analysis.getAnalysedCount();
            const auto a0 = nowMs();
            pointer.takeWorst();
            stalls.begin();
            runUntil ([] { return false; }, 10000.0);
            line ("background analysis", (analysis.getAnalysedCount() - before) / ((nowMs() - a0) / 60000.0), "tracks/min", "-");
            stallLines (stalls, pointer, probing);
            analysis.stop();

            // A cache save while the panel is shown.
            pointer.takeWorst();
            stalls.begin();
            cache.updateAnalysis (library->getTrackList()[0].file, 125.0, "8A / Am");
            auto t0 = nowMs();
            cache.requestSave();
            runUntil ([&] { return ! cache.isDirty(); }, 60000.0);
            runUntil ([] { return false; }, 300.0);
            line ("background cache save", nowMs() - t0, "ms", "-");
            stallLines (stalls, pointer, probing);

            // Sort changes and keystrokes, each with the table painted after it.
            library->selectSource ("Todas las Pistas");
            const auto rssAfter = ProcessMemory::residentBytes().value_or (0);
            const auto timed = [&] (const std::function<void()>& change) {
                const auto start = nowMs();
                change();
                const auto changed = nowMs() - start;
                return changed + paintTable (*library);
            };
            line ("sort change (to title)", timed ([&] { library->sortOrderChanged (3, true); }), "ms", "< 150 ms");
            line ("sort change (to artist, descending)", timed ([&] { library->sortOrderChanged (4, false); }), "ms", "< 150 ms");
            line ("sort change (to tempo)", timed ([&] { library->sortOrderChanged (7, true); }), "ms", "< 150 ms");
            library->sortOrderChanged (3, true);

            double worstKey = 0.0;
            juce::String typed;
            for (auto c : juce::String ("night a"))
            {
                typed += c;
                worstKey = juce::jmax (worstKey, timed ([&] { library->applyFilter (typed); }));
            }
            for (int i = 0; i < 7; ++i)
            {
                typed = typed.dropLastCharacters (1);
                worstKey = juce::jmax (worstKey, timed ([&] { library->applyFilter (typed); }));
            }
            line ("search keystroke, title sort (worst of 14)", worstKey, "ms", "< 50 ms");
            line ("resident memory added by the library", (double) (rssAfter - rssBefore) / (1024.0 * 1024.0), "MB",
                  n >= 100000 ? "< 150 MB" : "-");

            library->removeMouseListener (&pointer);
            t0 = nowMs();
            library.reset();
            line ("closing the panel", nowMs() - t0, "ms", "< 100 ms");
            cache.save();
        }

        // Restart: the cache read from its file, a new panel, the same folder
        // imported again, until the library is listed.
        {
            auto t = nowMs();
            {
                LibraryCache loaded (cacheFile);
                loaded.waitUntilLoaded (60000);
                line ("cache load (" + juce::String (n) + " records from the import)", nowMs() - t, "ms",
                      n >= 100000 ? "< 1000 ms" : "-");
            }

            if (onlyRestart && ! probing)
            {
                // The probe started over a panel of the same layout, so that
                // its start is not timed with the restart.
                LibraryCache empty (base.getChildFile ("probe_cache.json"));
                LibraryComponent probe (formats, empty);
                show (probe);
                probe.addMouseListener (&pointer, true);
                probing = pointer.start (probe.getTable().getScreenBounds());
                probe.removeMouseListener (&pointer);
            }

            pointer.takeWorst();
            stalls.begin();
            t = nowMs();
            LibraryCache cache (cacheFile);
            auto library = std::make_unique<LibraryComponent> (formats, cache);
            show (*library);
            const auto shownAt = nowMs() - t;
            library->addMouseListener (&pointer, true);
            pointer.forget();
            // The longest step is the reload's, not the new panel's making and first painting.
            stalls.takeWorstCpu();
            const double walkedAt = importUntilListed (*library, root, t);
            const auto took = nowMs() - t;
            line ("restart until the library is listed again", took / 1000.0, "s", n >= 100000 ? "< 5 s" : "-");
            line ("  panel made and shown (incl. 300 ms of events)", shownAt, "ms", "-");
            line ("  folder walk ended (the cache read first)", walkedAt / 1000.0, "s", "-");
            perTrackLines ((took - shownAt) * 1000.0 / n, perTrackRestartAtFirst);
            stallLines (stalls, pointer, probing);
            line ("  tracks listed", (double) library->getTrackList().size(), "", juce::String (n + badFiles));
            afterTheEnd (stalls, pointer, probing);
            library->getAnalysisScanner().stop();
            library->removeMouseListener (&pointer);
            library.reset();
        }
        pointer.stop();

        if (! keepFiles)
            base.deleteRecursively();
    }
}

namespace
{
    // The track table at scale: tracks come from cache records (the files need
    // not exist: a record with time and size 0 matches a missing file), so
    // only the table's own costs are measured.
    void runTableFor (int n)
    {
        std::printf ("== track table, %d tracks ==\n", n);
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-bench-table-" + juce::String (getpid()));
        base.createDirectory();
        {
            auto formats = std::make_shared<juce::AudioFormatManager>();
            registerEngineAudioFormats (*formats);
            LibraryCache cache (base.getChildFile ("library_cache.json"));
            cache.waitUntilLoaded (10000);

            const char* words[] = { "Night", "Drive", "Sun", "Echo", "Deep", "Blue", "Rise", "Gold", "Storm", "Velvet", "Neon", "Silk" };
            const char* keys[] = { "8A / Am", "5B / Eb", "11A / F#m", "2B / F#", "--" };
            juce::Random random (7);
            LibraryComponent library (formats, cache);
            library.setSize (1400, 400);
            const auto fillStart = nowMs();
            for (int i = 0; i < n; ++i)
            {
                LibraryCacheEntry e;
                e.title = juce::String (words[random.nextInt (12)]) + " " + words[random.nextInt (12)] + " " + juce::String (i);
                e.artist = juce::String (words[random.nextInt (12)]) + " Artist " + juce::String (random.nextInt (5000));
                e.album = "Album " + juce::String (random.nextInt (400));
                e.duration = 90.0 + random.nextInt (400) + random.nextDouble();
                e.bpm = 90.0 + random.nextInt (80) + random.nextInt (10) / 10.0;
                e.key = keys[random.nextInt (5)];
                const auto file = base.getChildFile ("none").getChildFile ("track" + juce::String (i) + ".wav");
                cache.put (file, e);
                library.addTrackFromFile (file, "Mis Archivos", {});
            }
            library.selectSource ("Todas las Pistas");
            std::printf ("(listed %d tracks in %.1f s)\n", library.getNumRows(), (nowMs() - fillStart) / 1000.0);

            auto& table = library.getTable();
            const auto area = table.getLocalBounds();
            const auto frame = [&] {
                const auto t = nowMs();
                auto image = table.createComponentSnapshot (area, true, 1.0f);
                juce::ignoreUnused (image);
                return nowMs() - t;
            };
            const auto report = [] (const char* what, std::vector<double>& times) {
                std::sort (times.begin(), times.end());
                const auto median = times[times.size() / 2];
                line ((juce::String (what) + ", median").toRawUTF8(), median, "ms", "< 16 ms");
                line ((juce::String (what) + ", worst").toRawUTF8(), times.back(), "ms", "< 16 ms");
            };

            frame();   // the first page, as the window shows it at start

            // Wheel scrolling: three rows a step through the top 2,000 rows.
            std::vector<double> times;
            for (int row = 3; row < juce::jmin (n, 2000); row += 3)
            {
                const auto t = nowMs();
                table.setVerticalPosition ((double) row / (double) juce::jmax (1, n - 10));
                times.push_back (nowMs() - t + frame());
            }
            report ("table wheel scroll + paint", times);

            // Scroll-bar drags: jumps to random places, each showing rows not painted before.
            times.clear();
            for (int i = 0; i < 300; ++i)
            {
                const auto t = nowMs();
                table.setVerticalPosition (random.nextDouble());
                times.push_back (nowMs() - t + frame());
            }
            report ("table jump + paint (unseen rows)", times);

            // Repaints of rows on screen (a deck load, the analysis filling in a row).
            times.clear();
            for (int i = 0; i < 200; ++i)
                times.push_back (frame());
            report ("table repaint (rows seen)", times);

            // A sort, then the first page painted.
            auto t = nowMs();
            library.sortOrderChanged (3, true);
            const auto sortMs = nowMs() - t;
            t = nowMs();
            frame();
            line ("table first paint after a sort", nowMs() - t, "ms", "< 16 ms");
            juce::ignoreUnused (sortMs);
        }
        base.deleteRecursively();
    }
}

int main (int argc, char** argv)
{
    // A private HOME: the library creates its downloads folder there.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-bench-home-" + juce::String (getpid()));
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    // "library table [N...]" measures the track table only.
    std::vector<int> sizes;
    bool tableOnly = false;
    for (int i = 1; i < argc; ++i)
    {
        if (juce::String (argv[i]) == "table")
            tableOnly = true;
        else if (juce::String (argv[i]) == "keep")
            keepFiles = true;
        else if (juce::String (argv[i]) == "restart")
            restartOnly = true;
        else if (juce::String (argv[i]) == "import")
            importOnly = true;
        else if (juce::String (argv[i]) == "sample")
            sampleSteps = true;
        else if (juce::String (argv[i]) == "wall")
            sampleByWall = true;
        else
            sizes.push_back (juce::String (argv[i]).getIntValue());
    }
    if (sizes.empty())
        sizes = { 20000, 100000 };
    firstSize = sizes.front();

    {
        juce::ScopedJuceInitialiser_GUI gui;
        for (auto n : sizes)
            if (n > 0 && ! tableOnly)
                runFor (n);
        summaryLines();
        for (auto n : sizes)
            if (n > 0 && ! restartOnly && ! importOnly)
                runTableFor (n);
    }
    home.deleteRecursively();
    return 0;
}
