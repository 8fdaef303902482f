// The built program asked to end by a signal, as at logout (TERM), from a
// terminal (INT) or when the terminal goes (HUP): it ends through its normal
// quit path, exit code 0, with what that path does done: child processes
// ended, partial downloads removed, the library cache written, a recording
// closed as a WAV file whose header counts every sample. The program runs on
// the test process's own display (it inherits DISPLAY), where the key that
// starts the recording reaches its window and no other.
#include "common/SettingsFile.h"
#include "online/YouTubeAudioDownloader.h"
#include "support/JackServer.h"
#include "support/WavHeader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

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

    // The program, started from an argument list with extra environment;
    // killed by the destructor if it is still there.
    struct Program
    {
        explicit Program (const juce::StringPairArray& environment)
        {
            // Everything the child needs is made before the fork: the child of
            // a threaded process may only make async-signal-safe calls.
            std::vector<std::string> variables;
            for (char** e = environ; *e != nullptr; ++e)
            {
                const juce::String entry (*e);
                if (! environment.getAllKeys().contains (entry.upToFirstOccurrenceOf ("=", false, false)))
                    variables.push_back (*e);
            }
            for (const auto& key : environment.getAllKeys())
                variables.push_back ((key + "=" + environment[key]).toStdString());
            std::vector<char*> envp;
            for (auto& v : variables)
                envp.push_back (v.data());
            envp.push_back (nullptr);

            const std::string outputPath = output.getFullPathName().toStdString();
            const std::string program = DRAVIK_BINARY_DIR "/Dravik";
            pid = ::fork();
            if (pid == 0)
            {
                const int fd = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                if (fd >= 0)
                {
                    ::dup2 (fd, 1);
                    ::dup2 (fd, 2);
                    ::close (fd);
                }
                char* const argv[] = { const_cast<char*> ("Dravik"), nullptr };
                ::execve (program.c_str(), argv, envp.data());
                ::_exit (127);
            }
        }

        ~Program()
        {
            if (pid > 0 && ! exited && ::kill (pid, SIGKILL) == 0)
                ::waitpid (pid, nullptr, 0);
        }

        // Waits for the end; true when it came within the time.
        bool waitForExit (int timeoutMs)
        {
            return waitUntil ([this]
            {
                if (! exited && ::waitpid (pid, &status, WNOHANG) == pid)
                    exited = true;
                return exited;
            }, timeoutMs);
        }

        bool endedNormally() const { return exited && WIFEXITED (status) && WEXITSTATUS (status) == 0; }
        juce::String said() const { return output.loadFileAsString().getLastCharacters (3000); }

        const juce::File output = tempFolder().getChildFile ("dravik-output.txt");
        pid_t pid = -1;
        int status = 0;
        bool exited = false;
    };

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
// process of its own running) is going when the program is asked to end.
TEST (DravikQuitSignal, EachSignalEndsTheProgramThroughItsQuitPathWhileYtDlpDownloads)
{
    JackServer jack (2);
    ASSERT_TRUE (jack.isRunning());

    for (int signal : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (signal);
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

        juce::StringPairArray environment;
        environment.set ("PATH", bin.getFullPathName() + ":/usr/bin:/bin");
        environment.set ("DRAVIK_TEST_VIDEO_ID", videoId);
        Program program (environment);
        ASSERT_GT (program.pid, 0);

        ASSERT_TRUE (waitUntil ([&] { return record.getChildFile ("pid").loadFileAsString().trim().getIntValue() > 0 || program.waitForExit (0); }, 60000))
            << "yt-dlp was started; the program said:\n" << program.said();
        ASSERT_FALSE (program.exited) << program.said();
        const int ytDlpPid = record.getChildFile ("pid").loadFileAsString().trim().getIntValue();
        const int sleeperPid = record.getChildFile ("sleeper").loadFileAsString().trim().getIntValue();
        ASSERT_GT (sleeperPid, 0);
        ASSERT_TRUE (partial.existsAsFile());
        EXPECT_FALSE (libraryCacheFile().exists()) << "the cache is written at quit, not before";

        ASSERT_EQ (::kill (program.pid, signal), 0);
        ASSERT_TRUE (program.waitForExit (30000)) << "the program ended; it said:\n" << program.said();
        EXPECT_TRUE (program.endedNormally()) << "status " << program.status << "; it said:\n" << program.said();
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

    Program program ((juce::StringPairArray()));
    ASSERT_GT (program.pid, 0);

    juce::String window;
    ASSERT_TRUE (waitUntil ([&]
    {
        window = run ({ "xdotool", "search", "--onlyvisible", "--pid", juce::String (program.pid) }).trim()
                     .upToFirstOccurrenceOf ("\n", false, false);
        return window.isNotEmpty() || program.waitForExit (0);
    }, 60000)) << program.said();
    ASSERT_FALSE (program.exited) << program.said();

    const auto takes = [&] { return folder.findChildFiles (juce::File::findFiles, false, "*.wav"); };
    // The window shows before the program's main view takes the keys (its
    // start goes on a while after): the key is typed again, on this
    // process's own display, only while no take began.
    for (int attempt = 0; attempt < 5 && takes().isEmpty(); ++attempt)
    {
        run ({ "xdotool", "windowfocus", "--sync", window });
        run ({ "xdotool", "key", "ctrl+r" });
        waitUntil ([&] { return ! takes().isEmpty(); }, 4000);
    }
    ASSERT_EQ (takes().size(), 1) << program.said();
    const auto take = takes()[0];
    // Two seconds of sound reach the file.
    ASSERT_TRUE (waitUntil ([&] { return take.getSize() > 44 + 2 * 48000 * 2 * 3; }, 20000)) << take.getSize();

    ASSERT_EQ (::kill (program.pid, SIGTERM), 0);
    ASSERT_TRUE (program.waitForExit (30000)) << program.said();
    EXPECT_TRUE (program.endedNormally()) << "status " << program.status << "; it said:\n" << program.said();

    const auto header = WavHeader::read (take);
    ASSERT_TRUE (header.valid);
    EXPECT_TRUE (header.matchesFile()) << "riff " << header.riffSize << ", data " << header.dataBytes << ", file " << header.fileSize;
    EXPECT_GE (header.framesInHeader(), 2 * 48000);
    EXPECT_EQ (header.blockAlign, 2 * 3) << "24-bit stereo";
    EXPECT_TRUE (libraryCacheFile().existsAsFile());
}
