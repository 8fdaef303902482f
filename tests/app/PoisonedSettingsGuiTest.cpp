// Starts the built program (--snapshot: it draws its window and quits) with
// settings files that once kept it from starting: 50,000 '[' ran the JSON
// parser's recursion out of stack, and 200,000 keys took half a minute per
// read. Each start must succeed and cost under 2 s of CPU more than a start
// with an ordinary file.
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sys/resource.h>

namespace
{
    // One run's outcome; exitCode stays -1 when the process could not be started, so a failed
    // launch also fails the exit-code check.
    struct Start
    {
        int exitCode = -1;
        bool pictureWritten = false;
        double childCpuSeconds = 0.0;
    };

    // Sums user and system CPU time of the children that have ended and been reaped, so the
    // difference taken around one run is only that run's cost. For example, 1 s 250000 µs of user
    // time plus 0 s 500000 µs of system time gives 1.75 s.
    double childrenCpuSeconds()
    {
        rusage usage {};
        getrusage (RUSAGE_CHILDREN, &usage);
        return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
             + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
    }

    // The settings are written into a fresh home under the temp directory. HOME must point there
    // before process.start, because the child takes its environment at start. HOME is put back
    // afterwards so that later code sees the usual home.
    Start startWith (const char* name, const std::string& settings)
    {
        const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        // Removes the previous run's folder so that a picture left from an earlier run cannot
        // count as written.
        root.deleteRecursively();
        const auto home = root.getChildFile ("home");
        const auto settingsFile = home.getChildFile (".config/Dravik/settings.json");
        settingsFile.getParentDirectory().createDirectory();
        {
            // The inner scope closes the stream, so every byte is in the file before the program
            // reads it.
            juce::FileOutputStream out (settingsFile);
            out.write (settings.data(), settings.size());
        }

        const auto oldHome = juce::SystemStats::getEnvironmentVariable ("HOME", {});
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        const auto picture = root.getChildFile ("snap.png");
        Start start;
        const auto cpuBefore = childrenCpuSeconds();
        juce::ChildProcess process;
        if (process.start (juce::StringArray { DRAVIK_BINARY_DIR "/Dravik", "--snapshot=" + picture.getFullPathName() },
                           juce::ChildProcess::wantStdOut))
        {
            // Drains the child's stdout so that a child printing a lot does not stall on a full
            // pipe before it ends.
            process.readAllProcessOutput();
            process.waitForProcessToFinish (120000);
            start.exitCode = (int) process.getExitCode();
        }
        // Taken even when the start failed; the difference is then close to zero.
        start.childCpuSeconds = childrenCpuSeconds() - cpuBefore;
        ::setenv ("HOME", oldHome.toRawUTF8(), 1);

        // An empty file does not count as a drawn window.
        start.pictureWritten = picture.existsAsFile() && picture.getSize() > 0;
        return start;
    }

    // For count 2, the object holds the two ordinary entries, then "key0": "0" and "key1": "1",
    // with CRLF line ends.
    std::string manyKeys (int count)
    {
        std::string s = "{\r\n  \"language\": \"en\",\r\n  \"onboardingDone\": true";
        for (int i = 0; i < count; ++i)
            s += ",\r\n  \"key" + std::to_string (i) + "\": \"" + std::to_string (i) + "\"";
        return s + "\r\n}";
    }
}

TEST (PoisonedSettings, TheProgramStartsWithAnySettingsFileInUnderTwoSecondsMore)
{
    // The baseline must pass, or the comparisons with it below mean nothing.
    const auto ordinary = startWith ("start-ordinary", "{\r\n  \"language\": \"en\",\r\n  \"onboardingDone\": true\r\n}");
    ASSERT_EQ (ordinary.exitCode, 0);
    ASSERT_TRUE (ordinary.pictureWritten);

    // The three cases are 50,000 unmatched brackets, 200,000 extra keys, and 30,000 nested objects
    // that are never closed.
    const std::pair<const char*, std::string> files[] = {
        { "start-brackets", std::string (50000, '[') },
        { "start-200k-keys", manyKeys (200000) },
        { "start-objects", [] { std::string s; for (int i = 0; i < 30000; ++i) s += "{\"a\":"; return s; }() },
    };

    for (const auto& [name, content] : files)
    {
        const auto start = startWith (name, content);
        EXPECT_EQ (start.exitCode, 0) << name;
        EXPECT_TRUE (start.pictureWritten) << name;
        std::cout << name << ": " << start.childCpuSeconds << " s CPU (ordinary file: " << ordinary.childCpuSeconds << " s)\n";
        // Only the extra CPU over the ordinary start is limited, so the speed of the machine
        // cancels out.
        EXPECT_LT (start.childCpuSeconds - ordinary.childCpuSeconds, 2.0) << name;
    }
}
