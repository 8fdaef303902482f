// The built program asked to end by a signal, as at logout (TERM), from a
// terminal (INT) or when the terminal goes (HUP): it ends through its normal
// quit path, exit code 0, with what that path does done: child processes
// ended, partial downloads removed, the library cache written, a recording
// closed as a WAV file whose header counts every sample. The program runs on
// the test process's own display (it inherits DISPLAY), where the key that
// starts the recording reaches its window and no other.
//
// Signals come in pairs (a session's stop sends TERM then HUP at once, a
// closing terminal HUP twice): a pair is one request, and the whole quit
// runs. A signal the program was started to ignore (nohup, a shell's
// background job) stays ignored. A quit that hangs ends at a further signal
// well after the first, or by itself once the quit watchdog's time has
// passed. A quit does not wait for a deck's load of a long track.
//
// The program waits for every child it has: a helper the framework gave up
// on (gsettings) does not stay a zombie under it.
#include "common/SettingsFile.h"
#include "engine/formats/AudioFileFixtures.h"
#include "online/YouTubeAudioDownloader.h"
#include "platform/ChildReaper.h"
#include "platform/QuitSignals.h"
#include "support/FifoReleaser.h"
#include "support/JackServer.h"
#include "support/ProgramProcess.h"
#include "support/WavHeader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <future>
#include <thread>

// Last: Xlib defines None, Bool and Status as macros.
#include "support/ProgramWindows.h"

namespace
{
    const juce::String videoId = "dQw4w9WgXcQ";

    juce::File tempFolder() { return juce::File::getSpecialLocation (juce::File::tempDirectory); }

    bool processGone (int pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // Gone, or a zombie that only waits to be reaped.
        return stat.isEmpty() || stat.fromLastOccurrenceOf (") ", false, false).startsWith ("Z");
    }

    bool waitUntil (std::function<bool()> done, int timeoutMs)
    {
        const auto until = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > until)
                return false;
            juce::Thread::sleep (50);
        }
        return true;
    }

    juce::String run (const juce::StringArray& command)
    {
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return {};
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (10000);
        return output;
    }

    // The program, its output kept in a file for the test to show.
    ProgramProcess::Options saying (ProgramProcess::Options options = {})
    {
        options.output = tempFolder().getChildFile ("dravik-output.txt");
        return options;
    }

    // Waits until the program's top-level window is up (and so its signal
    // handling); false when the program ended first.
    bool waitForWindow (ProgramProcess& program)
    {
        return waitUntil ([&program]
        {
            return run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (program.pid()) }).trim().isNotEmpty()
                   || program.waitForExit (0) != -1;
        }, 60000) && ! program.hasExited();
    }

    juce::File libraryCacheFile()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Dravik").getChildFile ("library_cache.json");
    }

    void writeSettings (const juce::String& extra = {})
    {
        ASSERT_TRUE (getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true" + extra + "}"));
    }
}

// A yt-dlp run (a stand-in that writes yt-dlp's partial file and leaves a
// process of its own running) is going when the program is asked to end, by
// one signal or by two at once.
TEST (DravikQuitSignal, EachSignalOrPairEndsTheProgramThroughItsQuitPathWhileYtDlpDownloads)
{
    JackServer jack (2);
    ASSERT_TRUE (jack.isRunning());

    const std::vector<std::vector<int>> requests { { SIGTERM }, { SIGINT }, { SIGHUP },
                                                   { SIGTERM, SIGHUP },   // a desktop session's stop
                                                   { SIGHUP, SIGHUP } };  // a closing terminal
    for (const auto& signals : requests)
    {
        juce::String named;
        for (int signal : signals)
            named << ::sigabbrev_np (signal) << " ";
        SCOPED_TRACE (named.toStdString());
        writeSettings();
        libraryCacheFile().deleteFile();
        const auto bin = tempFolder().getChildFile ("fake-bin");
        const auto record = tempFolder().getChildFile ("yt-dlp-run");
        bin.deleteRecursively();
        record.deleteRecursively();
        ASSERT_TRUE (bin.createDirectory() && record.createDirectory());
        const auto ytDlp = bin.getChildFile ("yt-dlp");
        ASSERT_TRUE (ytDlp.replaceWithText ("#!/bin/bash\n"
                                            "if [ \"$1\" = \"--help\" ]; then echo 'Usage: yt-dlp [OPTIONS] URL'; exit 0; fi\n"
                                            "REC='" + record.getFullPathName() + "'\n"
                                            "out=''; prev=''\n"
                                            "for a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n"
                                            "echo \"[download] Destination: $out\"\n"
                                            "/usr/bin/head -c 300000 /dev/zero > \"$out.part\"\n"
                                            "echo '[download]  12.0% of 2.40MiB at 1.00MiB/s ETA 00:02'\n"
                                            "/bin/sleep 600 &\n"
                                            "echo $! > \"$REC/sleeper\"\n"
                                            "echo $$ > \"$REC/pid\"\n"
                                            "wait\n", false, false, "\n"));
        ASSERT_EQ (::chmod (ytDlp.getFullPathName().toRawUTF8(), 0755), 0);
        const auto partial = YouTubeAudioDownloader::getCacheFolder().getChildFile (videoId + ".m4a.part");

        ProgramProcess::Options options;
        options.environment["PATH"] = (bin.getFullPathName() + ":/usr/bin:/bin").toStdString();
        options.environment["DRAVIK_TEST_VIDEO_ID"] = videoId.toStdString();
        ProgramProcess program (saying (options));
        ASSERT_GT (program.pid(), 0);

        ASSERT_TRUE (waitUntil ([&] { return record.getChildFile ("pid").loadFileAsString().trim().getIntValue() > 0 || program.waitForExit (0) != -1; }, 60000))
            << "yt-dlp was started; the program said:\n" << program.said();
        ASSERT_FALSE (program.hasExited()) << program.said();
        const int ytDlpPid = record.getChildFile ("pid").loadFileAsString().trim().getIntValue();
        const int sleeperPid = record.getChildFile ("sleeper").loadFileAsString().trim().getIntValue();
        ASSERT_GT (sleeperPid, 0);
        ASSERT_TRUE (partial.existsAsFile());
        EXPECT_FALSE (libraryCacheFile().exists()) << "the cache is written at quit, not before";

        for (int signal : signals)
            ASSERT_EQ (::kill (program.pid(), signal), 0);
        ASSERT_NE (program.waitForExit (30000), -1) << "the program ended; it said:\n" << program.said();
        EXPECT_EQ (program.waitForExit (0), 0) << "the exit status; it said:\n" << program.said();
        EXPECT_FALSE (program.said().contains ("ending now")) << program.said();
        EXPECT_TRUE (waitUntil ([&] { return processGone (ytDlpPid) && processGone (sleeperPid); }, 5000))
            << "yt-dlp and what it started are ended";
        EXPECT_FALSE (partial.exists()) << "yt-dlp's partial file is removed";
        EXPECT_TRUE (libraryCacheFile().existsAsFile()) << "the library cache is written";
        ::kill (sleeperPid, SIGKILL);
        ::kill (ytDlpPid, SIGKILL);
    }
}

// A recording runs (started with Ctrl+R on the real window, the engine on a
// JACK dummy server) when TERM comes: the take is a WAV file whose header
// counts every sample written, and it holds the seconds recorded.
TEST (DravikQuitSignal, TermDuringARecordingLeavesACompleteWavFile)
{
    JackServer jack (2, 48000, 512);
    ASSERT_TRUE (jack.isRunning());
    const auto folder = tempFolder().getChildFile ("takes");
    ASSERT_TRUE (folder.createDirectory());
    writeSettings (", \"recordingDirectory\": " + juce::JSON::toString (folder.getFullPathName()));

    ProgramProcess program (saying());
    ASSERT_GT (program.pid(), 0);

    juce::String window;
    ASSERT_TRUE (waitUntil ([&]
    {
        window = run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (program.pid()) }).trim()
                     .upToFirstOccurrenceOf ("\n", false, false);
        return window.isNotEmpty() || program.waitForExit (0) != -1;
    }, 60000)) << program.said();
    ASSERT_FALSE (program.hasExited()) << program.said();

    const auto takes = [&] { return folder.findChildFiles (juce::File::findFiles, false, "*.wav"); };
    // The window shows before the program's main view takes the keys (its
    // start goes on a while after): the key is typed again, on this
    // process's own display, only while no take began, and only after a
    // wait that only a dropped key outlasts: Ctrl+R toggles, so a late key
    // typed again would stop the take it started.
    for (int attempt = 0; attempt < 3 && takes().isEmpty(); ++attempt)
    {
        run ({ "xdotool", "windowfocus", "--sync", window });
        run ({ "xdotool", "key", "ctrl+r" });
        waitUntil ([&] { return ! takes().isEmpty(); }, 30000);
    }
    ASSERT_EQ (takes().size(), 1) << program.said();
    const auto take = takes()[0];
    // Two seconds of sound reach the file.
    ASSERT_TRUE (waitUntil ([&] { return take.getSize() > 44 + 2 * 48000 * 2 * 3; }, 20000))
        << take.getSize() << " bytes; the program said:\n" << program.said();

    ASSERT_EQ (::kill (program.pid(), SIGTERM), 0);
    ASSERT_NE (program.waitForExit (30000), -1) << program.said();
    EXPECT_EQ (program.waitForExit (0), 0) << "the exit status; it said:\n" << program.said();

    const auto header = WavHeader::read (take);
    ASSERT_TRUE (header.valid);
    EXPECT_TRUE (header.matchesFile()) << "riff " << header.riffSize << ", data " << header.dataBytes << ", file " << header.fileSize;
    EXPECT_GE (header.framesInHeader(), 2 * 48000);
    EXPECT_EQ (header.blockAlign, 2 * 3) << "24-bit stereo";
    EXPECT_TRUE (libraryCacheFile().existsAsFile());
}

namespace
{
    // CPU time (clock ticks) spent so far by the process's threads of this
    // name.
    long long cpuTicksOfThreads (int pid, const juce::String& name)
    {
        long long ticks = 0;
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            const auto stat = task.getChildFile ("stat").loadFileAsString();
            if (stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false) != name)
                continue;
            // After the name: state, then 10 fields, then utime and stime.
            const auto fields = juce::StringArray::fromTokens (stat.fromLastOccurrenceOf (") ", false, false), " ", {});
            if (fields.size() > 12)
                ticks += fields[11].getLargeIntValue() + fields[12].getLargeIntValue();
        }
        return ticks;
    }
}

namespace
{
    struct LoadQuitCase
    {
        const char* name;
        int signal;   // 0: the window's close button
    };
    void PrintTo (const LoadQuitCase& c, std::ostream* os) { *os << c.name; }
}

class DravikQuitDuringLoad : public ::testing::TestWithParam<LoadQuitCase> {};

// A deck loads a four-hour track (the audio of a YouTube video, which a
// stand-in yt-dlp hands over whole) when TERM comes or the window is closed:
// the quit does not wait for the rest of its decode and analysis, which take
// far longer than the quit watchdog allows, and ends well within its time,
// with the whole quit done (exit status 0, the library cache written).
TEST_P (DravikQuitDuringLoad, EndsAtOnceWhileADeckLoadsAFourHourTrack)
{
    const auto& c = GetParam();
    JackServer jack (2);
    ASSERT_TRUE (jack.isRunning());
    writeSettings();
    libraryCacheFile().deleteFile();

    // A minute of AAC, then the same packets 240 times over (no encoding).
    const auto minute = tempFolder().getChildFile ("minute.m4a");
    const auto long4h = tempFolder().getChildFile ("four-hours.m4a");
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "aevalsrc=0.5*sin(2*PI*(220+3*t)*t):s=44100:d=60",
                                                 "-ac", "2", "-c:a", "aac", "-b:a", "32k", minute.getFullPathName() }));
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-stream_loop", "239", "-i", minute.getFullPathName(),
                                                 "-c", "copy", long4h.getFullPathName() }));

    const auto bin = tempFolder().getChildFile ("fake-bin");
    ASSERT_TRUE (bin.createDirectory());
    const auto ytDlp = bin.getChildFile ("yt-dlp");
    ASSERT_TRUE (ytDlp.replaceWithText ("#!/bin/bash\n"
                                        "if [ \"$1\" = \"--help\" ]; then echo 'Usage: yt-dlp [OPTIONS] URL'; exit 0; fi\n"
                                        "out=''; prev=''\n"
                                        "for a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n"
                                        "echo \"[download] Destination: $out\"\n"
                                        "/bin/cp '" + long4h.getFullPathName() + "' \"$out.part\" && /bin/mv \"$out.part\" \"$out\"\n"
                                        "echo '[download] 100% of 55.00MiB'\n", false, false, "\n"));
    ASSERT_EQ (::chmod (ytDlp.getFullPathName().toRawUTF8(), 0755), 0);
    const auto cached = YouTubeAudioDownloader::getCacheFolder().getChildFile (videoId + ".m4a");

    ProgramProcess::Options options;
    options.environment["PATH"] = (bin.getFullPathName() + ":/usr/bin:/bin").toStdString();
    options.environment["DRAVIK_TEST_VIDEO_ID"] = videoId.toStdString();
    // Judged by how it quits: a sanitizer build's leak check at exit would
    // add seconds of its own on a busy machine.
    options.leakCheckAtExit = false;
    ProgramProcess program (saying (options));
    ASSERT_GT (program.pid(), 0);

    ASSERT_TRUE (waitUntil ([&] { return cached.existsAsFile() || program.waitForExit (0) != -1; }, 60000))
        << "the download was handed over; the program said:\n" << program.said();
    ASSERT_FALSE (program.hasExited()) << program.said();
    // The deck's loader (a pool thread) decodes: half a second of its work
    // is done, a small part of the whole.
    const auto loaderBefore = cpuTicksOfThreads (program.pid(), "Pool");
    ASSERT_TRUE (waitUntil ([&] { return cpuTicksOfThreads (program.pid(), "Pool") - loaderBefore >= 50
                                         || program.waitForExit (0) != -1; }, 30000)) << program.said();
    ASSERT_FALSE (program.hasExited()) << program.said();
    EXPECT_FALSE (libraryCacheFile().exists()) << "the cache is written at quit, not before";

    double askedAt = 0.0;
    if (c.signal != 0)
    {
        ASSERT_EQ (::kill (program.pid(), c.signal), 0);
        askedAt = juce::Time::getMillisecondCounterHiRes();
    }
    else
    {
        Display* display = XOpenDisplay (nullptr);
        ASSERT_NE (display, nullptr);
        const auto window = programwindows::findProgramWindow (display);
        ASSERT_NE (window, 0u);
        programwindows::askToClose (display, window);
        askedAt = juce::Time::getMillisecondCounterHiRes();
        XCloseDisplay (display);
    }
    ASSERT_NE (program.waitForExit (QuitSignals::watchdogMs + 10000), -1) << program.said();
    const auto endedAfterMs = juce::Time::getMillisecondCounterHiRes() - askedAt;
    RecordProperty ("endedAfterMs", juce::String (endedAfterMs, 0).toStdString());
    // A quit that waited for the load would end by the watchdog, with its
    // signal and its message (checked below); one that does not wait ends
    // well before it (about 0.3 s on an idle machine, up to 4 s seen in a
    // sanitizer build on a very busy one).
    EXPECT_LT (endedAfterMs, (double) QuitSignals::watchdogMs) << "ended before the quit watchdog's time; it said:\n" << program.said();
    EXPECT_EQ (program.waitForExit (0), 0) << "the exit status; it said:\n" << program.said();
    EXPECT_FALSE (program.said().contains ("did not end in time")) << program.said();
    EXPECT_TRUE (libraryCacheFile().existsAsFile()) << "the library cache is written";
}

INSTANTIATE_TEST_SUITE_P (Cases, DravikQuitDuringLoad, ::testing::Values (
    LoadQuitCase { "Term", SIGTERM },
    LoadQuitCase { "WindowClosed", 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    struct IgnoredCase
    {
        const char* name;
        bool underNohup;   // started through nohup, which ignores HUP; otherwise the signal is ignored before the start
        int ignored;
        int endWith;
    };
    void PrintTo (const IgnoredCase& c, std::ostream* os) { *os << c.name; }
}

class DravikIgnoredSignal : public ::testing::TestWithParam<IgnoredCase> {};

// `nohup dravik &` must survive the terminal's going; so must a program
// whose shell started it with INT ignored. The signal it was told to ignore
// does nothing; another quit signal still ends it through its quit path.
TEST_P (DravikIgnoredSignal, StaysIgnoredAndAnotherSignalStillQuits)
{
    JackServer jack (2);
    ASSERT_TRUE (jack.isRunning());
    writeSettings();
    const auto& c = GetParam();

    ProgramProcess::Options options;
    if (c.underNohup)
        options.launcher = { "/usr/bin/nohup" };
    else
        options.ignoredSignals = { c.ignored };
    ProgramProcess program (saying (options));
    ASSERT_GT (program.pid(), 0);
    ASSERT_TRUE (waitForWindow (program)) << program.said();

    ASSERT_EQ (::kill (program.pid(), c.ignored), 0);
    juce::Thread::sleep (2000);
    ASSERT_EQ (program.waitForExit (0), -1) << "the ignored signal ended the program; it said:\n" << program.said();

    ASSERT_EQ (::kill (program.pid(), c.endWith), 0);
    ASSERT_NE (program.waitForExit (30000), -1) << program.said();
    EXPECT_EQ (program.waitForExit (0), 0) << "the exit status; it said:\n" << program.said();
}

INSTANTIATE_TEST_SUITE_P (Cases, DravikIgnoredSignal, ::testing::Values (
    IgnoredCase { "HupUnderNohup", true, SIGHUP, SIGTERM },
    IgnoredCase { "IntIgnoredByTheShell", false, SIGINT, SIGTERM },
    IgnoredCase { "TermIgnored", false, SIGTERM, SIGHUP }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    struct HungQuitCase
    {
        const char* name;
        int first;
        int pairedWith;   // sent at once after the first (0: none): the same request
        int second;       // sent well after the first (0: none, the watchdog ends it)
    };
    void PrintTo (const HungQuitCase& c, std::ostream* os) { *os << c.name; }
}

class DravikHungQuit : public ::testing::TestWithParam<HungQuitCase> {};

namespace
{
    // Holds one thread of the program, found by its name, stopped under
    // ptrace for as long as the program lives: the rest of the program runs
    // on, and whatever waits for that thread waits for ever, as for a read
    // from a mount that stopped answering. A thread the tracer holds is never
    // picked for a signal sent to the process; when the process ends, the
    // thread ends with it and is reaped here.
    class HeldThread
    {
    public:
        HeldThread (pid_t pid, const juce::String& threadName) : processId (pid)
        {
            const auto tasks = juce::File ("/proc/" + juce::String (pid) + "/task");
            for (int attempt = 0; attempt < 200 && tid <= 0; ++attempt)
            {
                for (const auto& task : tasks.findChildFiles (juce::File::findDirectories, false))
                    if (task.getChildFile ("comm").loadFileAsString().trim() == threadName)
                        tid = task.getFileName().getIntValue();
                if (tid <= 0)
                    juce::Thread::sleep (50);
            }
            if (tid <= 0)
                return;
            std::promise<bool> attached;
            auto result = attached.get_future();
            tracer = std::thread ([this, &attached] {
                if (::ptrace (PTRACE_SEIZE, tid, nullptr, nullptr) != 0
                    || ::ptrace (PTRACE_INTERRUPT, tid, nullptr, nullptr) != 0)
                {
                    attached.set_value (false);
                    return;
                }
                int status = 0;
                const bool stopped = ::waitpid (tid, &status, __WALL) == tid && WIFSTOPPED (status);
                held = stopped;
                attached.set_value (stopped);
                // Never let it go on: wait for its end.
                while (::waitpid (tid, &status, __WALL) == tid && ! WIFEXITED (status) && ! WIFSIGNALED (status)) {}
                ended = true;
            });
            result.wait();
        }

        ~HeldThread()
        {
            // A test that stopped early leaves the program running: it is
            // ended here (its process cannot have been reaped while its held
            // thread was not), so that the held thread ends too.
            if (tracer.joinable() && held && ! ended)
                ::kill (processId, SIGKILL);
            if (tracer.joinable())
                tracer.join();
        }

        bool isHeld() const { return held; }
        pid_t threadId() const { return tid; }

    private:
        const pid_t processId;
        pid_t tid = 0;
        std::atomic<bool> held { false }, ended { false };
        std::thread tracer;
    };
}

// The quit is held: the library cache's own thread is stopped (held under
// ptrace), so the quit waits for the cache for ever. A signal that comes
// with the first (the pair a logout sends) changes nothing; a further quit
// signal later than QuitSignals::sameRequestMs after the first ends the
// process at once by that signal's default action; without one the watchdog
// ends it with the first signal once its time has passed, since the held
// quit makes no progress. Settings written before stay.
TEST_P (DravikHungQuit, EndsAtASecondSignalOrByTheWatchdog)
{
    JackServer jack (2);
    ASSERT_TRUE (jack.isRunning());
    const auto& c = GetParam();
    writeSettings();
    const auto settingsBefore = getSettingsFile().loadFileAsString();

    ProgramProcess program (saying());
    ASSERT_GT (program.pid(), 0);
    ASSERT_TRUE (waitForWindow (program)) << program.said();
    HeldThread held (program.pid(), "LibCacheWriter");
    if (held.threadId() > 0 && ! held.isHeld() && ::geteuid() != 0)
        GTEST_SKIP() << "this user may not trace the program's threads";
    ASSERT_TRUE (held.isHeld()) << "the library cache's thread (" << held.threadId() << ") is held";

    ASSERT_EQ (::kill (program.pid(), c.first), 0);
    const auto firstAt = juce::Time::getMillisecondCounterHiRes();
    if (c.pairedWith != 0)
    {
        ASSERT_EQ (::kill (program.pid(), c.pairedWith), 0);
    }
    // Past the time within which a signal is the same request as the first,
    // and well inside the watchdog's.
    constexpr int secondAfterMs = QuitSignals::sameRequestMs + 1000;
    static_assert (secondAfterMs + 1000 < QuitSignals::watchdogMs);
    juce::Thread::sleep (secondAfterMs);
    ASSERT_EQ (program.waitForExit (0), -1) << "the quit was not held; it said:\n" << program.said();

    if (c.second != 0)
    {
        ASSERT_EQ (::kill (program.pid(), c.second), 0);
        EXPECT_NE (program.waitForExit (1000), -1) << "ended within 1 s of the second signal; it said:\n" << program.said();
        ASSERT_NE (program.waitForExit (10000), -1);
        EXPECT_EQ (program.endingSignal(), c.second) << "status " << program.waitForExit (0);
    }
    else
    {
        ASSERT_NE (program.waitForExit (QuitSignals::watchdogMs + 10000), -1) << program.said();
        const auto endedAfterMs = juce::Time::getMillisecondCounterHiRes() - firstAt;
        // Two signals pending at once are delivered lowest number first (HUP
        // before TERM), so the request's signal is either of the pair.
        const int ending = program.endingSignal();
        EXPECT_TRUE (ending == c.first || (c.pairedWith != 0 && ending == c.pairedWith))
            << "status " << program.waitForExit (0);
        EXPECT_GE (endedAfterMs, QuitSignals::watchdogMs - 200.0) << "the watchdog gave the quit its time";
        EXPECT_TRUE (program.said().contains ("did not end in time")) << program.said();
    }
    EXPECT_EQ (getSettingsFile().loadFileAsString(), settingsBefore);
}

INSTANTIATE_TEST_SUITE_P (Cases, DravikHungQuit, ::testing::Values (
    HungQuitCase { "TermThenTerm", SIGTERM, 0, SIGTERM },
    HungQuitCase { "TermThenCtrlC", SIGTERM, 0, SIGINT },
    HungQuitCase { "TermAndHupThenTerm", SIGTERM, SIGHUP, SIGTERM },
    HungQuitCase { "HupAndHupThenCtrlC", SIGHUP, SIGHUP, SIGINT },
    HungQuitCase { "TermAlone", SIGTERM, 0, 0 },
    HungQuitCase { "TermAndHupAlone", SIGTERM, SIGHUP, 0 }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    struct Child
    {
        int pid;
        juce::String name;
        char state;
    };

    // The children of a process, listed by each of its threads.
    std::vector<Child> childrenOf (int pid)
    {
        std::vector<Child> children;
        for (const auto& task : juce::File ("/proc/" + juce::String (pid) + "/task").findChildFiles (juce::File::findDirectories, false))
        {
            for (const auto& token : juce::StringArray::fromTokens (task.getChildFile ("children").loadFileAsString(), " \n", {}))
            {
                const auto stat = juce::File ("/proc/" + token + "/stat").loadFileAsString();
                const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
                const auto state = stat.fromLastOccurrenceOf (") ", false, false);
                if (state.isNotEmpty())
                    children.push_back ({ token.getIntValue(), name, (char) state[0] });
            }
        }
        return children;
    }

    juce::String describe (const std::vector<Child>& children)
    {
        juce::String text;
        for (const auto& c : children)
            text << c.pid << " " << c.name << " " << c.state << "\n";
        return text;
    }
}

// The framework asks gsettings for the theme at start and gives up on it
// after 200 ms. Here gsettings waits that long (its schema file is a FIFO
// that is opened for writing only later); once it has ended, the program
// reaps it: no zombie stays under the program.
TEST (DravikChildren, AGsettingsTheFrameworkGaveUpOnIsNotLeftAZombie)
{
    if (! juce::File ("/usr/bin/gsettings").existsAsFile())
        GTEST_SKIP() << "no gsettings here";
    JackServer jack (2);
    ASSERT_TRUE (jack.isRunning());
    writeSettings();
    const auto schemas = tempFolder().getChildFile ("slow-schemas");
    schemas.deleteRecursively();
    ASSERT_TRUE (schemas.createDirectory());
    const auto fifo = schemas.getChildFile ("gschemas.compiled");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    ProgramProcess::Options options;
    options.environment["GSETTINGS_SCHEMA_DIR"] = schemas.getFullPathName().toStdString();
    ProgramProcess program (saying (options));
    ASSERT_GT (program.pid(), 0);

    auto gsettingsChildren = [&]
    {
        std::vector<Child> found;
        for (const auto& c : childrenOf (program.pid()))
            if (c.name == "gsettings")
                found.push_back (c);
        return found;
    };
    ASSERT_TRUE (waitUntil ([&] { return ! gsettingsChildren().empty() || program.waitForExit (0) != -1; }, 30000))
        << "the framework started gsettings; it said:\n" << program.said();
    const int gsettings = gsettingsChildren().front().pid;
    ASSERT_TRUE (waitForWindow (program)) << program.said();

    {
        // gsettings finds its schemas file at last and ends.
        FifoReleaser release (fifo, 0);
        ASSERT_TRUE (waitUntil ([&] { return processGone (gsettings); }, 10000)) << describe (childrenOf (program.pid()));
    }

    const auto zombies = [&]
    {
        std::vector<Child> found;
        for (const auto& c : childrenOf (program.pid()))
            if (c.state == 'Z')
                found.push_back (c);
        return found;
    };
    EXPECT_TRUE (waitUntil ([&] { return zombies().empty(); }, 3 * ChildReaper::checkIntervalMs + 5000))
        << "zombie children of the program:\n" << describe (zombies());
    EXPECT_TRUE (gsettingsChildren().empty()) << describe (childrenOf (program.pid()));

    ASSERT_EQ (::kill (program.pid(), SIGTERM), 0);
    ASSERT_NE (program.waitForExit (30000), -1) << program.said();
    EXPECT_EQ (program.waitForExit (0), 0) << "the exit status; it said:\n" << program.said();
}
