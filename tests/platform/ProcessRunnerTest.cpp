/*
 * Tests `ProcessRunner`, which starts a program with its arguments passed literally and hands
 * output to `onLine` (as lines) or `onData` (as raw bytes) while the child still runs. `Options`
 * carry the arguments, working folder, extra environment, stdin, time-out and byte limits. `run`
 * blocks and returns `started`, `exitCode`, `timedOut`, `killed` and `outputLimitReached`. Other
 * threads call `kill`, `isRunning`, `getProcessId` and `writeLine` during a `run`, and the static
 * `killAll`, `shutdown`, `isShuttingDown` and `allowStartsAgainForTesting` act on every runner.
 */
#include "platform/ProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <future>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // A shell script in a fresh folder, made executable.
    juce::File script (const juce::String& name, const juce::String& body)
    {
        // The folder is shared and never wiped; a script of the same name is simply overwritten.
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("runner-scripts");
        dir.createDirectory();
        auto f = dir.getChildFile (name);
        // Written as plain bytes with no unicode header and with "\n" line ends, so "#!/bin/sh" is
        // exactly the first bytes of the file and no carriage return ends up in the interpreter
        // line.
        f.replaceWithText ("#!/bin/sh\n" + body + "\n", false, false, "\n");
        f.setExecutePermission (true);
        return f;
    }

    // Signal 0 only tests whether the pid exists, and pid > 0 keeps `kill` from addressing a
    // process group. A zombie still passes `kill`, so its "/proc" stat state " Z " after the
    // name's closing parenthesis counts as gone.
    bool processExists (int pid)
    {
        return pid > 0 && ::kill (pid, 0) == 0
               && ! juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString().contains (") Z ");
    }

    // Records each line together with its arrival time in milliseconds, so tests can check when
    // lines came and not only which ones. The callback captures `this`, so the `Collected` must
    // outlive the `run` that uses its `Options`.
    struct Collected
    {
        juce::StringArray lines;
        std::vector<double> times;
        ProcessRunner::Options options (const juce::StringArray& args)
        {
            ProcessRunner::Options o;
            o.arguments = args;
            o.onLine = [this] (const juce::String& l)
            {
                lines.add (l);
                times.push_back (juce::Time::getMillisecondCounterHiRes());
            };
            return o;
        }
    };
}

TEST (ProcessRunner, LinesArriveWhileTheChildStillRuns)
{
    const auto s = script ("slow.sh", "echo first\nsleep 2\necho second");
    Collected c;
    ProcessRunner runner;
    const auto result = runner.run (c.options ({ s.getFullPathName() }));
    const auto end = juce::Time::getMillisecondCounterHiRes();
    ASSERT_TRUE (result.started) << result.startError.toStdString();
    EXPECT_EQ (result.exitCode, 0);
    ASSERT_EQ (c.lines, juce::StringArray ({ "first", "second" }));
    // Because of the 2 s sleep between the lines, a first line that arrived at once is more than
    // 1000 ms older than the moment `run` returned; a line buffered until exit would fail this.
    EXPECT_LT (c.times[0], end - 1000.0) << "the first line is handed over at once, not when the child ends";
}

TEST (ProcessRunner, ErrorsLineEndsAndAnUnfinishedLastLine)
{
    // The script writes "out" with a "\r\n" ending, "err" to stderr, and "tail" with no line end,
    // then exits with 3.
    const auto s = script ("mixed.sh", "printf 'out\\r\\n'\necho err >&2\nprintf 'tail'\nexit 3");
    {
        Collected c;
        ProcessRunner runner;
        const auto result = runner.run (c.options ({ s.getFullPathName() }));
        EXPECT_EQ (result.exitCode, 3);
        // The "\r" is stripped, stderr is merged into the lines by default, the unfinished "tail"
        // is still delivered, and the exit code comes through.
        EXPECT_EQ (c.lines, juce::StringArray ({ "out", "err", "tail" }));
    }
    {
        Collected c;
        auto o = c.options ({ s.getFullPathName() });
        // With `includeStdErr` off, only the stderr line disappears and the order of the rest is
        // kept.
        o.includeStdErr = false;
        ProcessRunner runner;
        runner.run (o);
        EXPECT_EQ (c.lines, juce::StringArray ({ "out", "tail" }));
    }
}

TEST (ProcessRunner, ArgumentsReachTheProgramLiterally)
{
    const auto s = script ("args.sh", "for a in \"$@\"; do echo \"[$a]\"; done");
    // Element 0 is the program. Spaces, a semicolon, "$(id)", mixed quotes, an empty argument and
    // a leading dash must each come back bracketed and unchanged, which shows that no shell splits
    // or expands them.
    const juce::StringArray args { s.getFullPathName(), "two words", "a;rm -rf x", "$(id)", "'q\"", "", "-o" };
    Collected c;
    ProcessRunner runner;
    runner.run (c.options (args));
    EXPECT_EQ (c.lines, juce::StringArray ({ "[two words]", "[a;rm -rf x]", "[$(id)]", "['q\"]", "[]", "[-o]" }));
}

TEST (ProcessRunner, ProgramsThatCannotStart)
{
    const auto notExecutable = script ("plain.sh", "echo hi");
    notExecutable.setExecutePermission (false);
    const auto badInterpreter = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bad-interp");
    badInterpreter.replaceWithText ("#!/nonexistent/interpreter\n");
    badInterpreter.setExecutePermission (true);

    // Four failures: a name not on `PATH`, a file without its execute bit, a script whose
    // interpreter does not exist, and an empty name; each must give `started` false, exit code -1
    // and no lines.
    for (const auto& program : { juce::String ("no-such-program-dravik"), notExecutable.getFullPathName(),
                                 badInterpreter.getFullPathName(), juce::String() })
    {
        Collected c;
        ProcessRunner runner;
        const auto result = runner.run (c.options ({ program }));
        EXPECT_FALSE (result.started) << program;
        EXPECT_EQ (result.exitCode, -1) << program;
        EXPECT_TRUE (c.lines.isEmpty()) << program;
    }
}

TEST (ProcessRunner, AProgramIsFoundOnPathButNeverInTheWorkingFolder)
{
    const auto s = script ("dravik-path-probe", "echo found");
    const auto oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    // `PATH` begins with an empty entry and a relative entry before the script's absolute folder,
    // so the lookup has to skip both and still find the script.
    setenv ("PATH", (":relative/dir:" + s.getParentDirectory().getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
    EXPECT_EQ (ProcessRunner::findOnPath ("dravik-path-probe"), s);
    EXPECT_EQ (ProcessRunner::findOnPath ("sh").getFileName(), "sh");

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    // The working folder now holds the script, and `PATH` starts with an empty entry; no match
    // means the empty entry was not read as the current folder.
    s.getParentDirectory().setAsCurrentWorkingDirectory();
    setenv ("PATH", (":" + oldPath).toRawUTF8(), 1);
    EXPECT_EQ (ProcessRunner::findOnPath ("dravik-path-probe"), juce::File()) << "an empty entry is not the working folder";
    // Restored with `EXPECT` checks above rather than `ASSERT`, so this line always runs and later
    // tests see the original folder and `PATH`.
    cwd.setAsCurrentWorkingDirectory();
    setenv ("PATH", oldPath.toRawUTF8(), 1);
}

TEST (ProcessRunner, ATimeOutEndsTheChildAndWhatItStarted)
{
    const auto pidFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("grandchild.pid");
    // The script starts `sleep 30` in the background, saves its pid to the file, then waits for
    // it, so only a kill that reaches the grandchild lets `run` return early.
    const auto s = script ("hang.sh", "sleep 30 &\necho $! > '" + pidFile.getFullPathName() + "'\nwait");
    Collected c;
    auto o = c.options ({ s.getFullPathName() });
    // The 300 ms time-out must give `started` true, `timedOut` true and exit code -1.
    o.timeoutMs = 300;
    ProcessRunner runner;
    const auto t0 = juce::Time::getMillisecondCounterHiRes();
    const auto result = runner.run (o);
    EXPECT_TRUE (result.started);
    EXPECT_TRUE (result.timedOut);
    EXPECT_EQ (result.exitCode, -1);
    // Far below the grandchild's 30 s, which a kill of the child alone waits for.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 15000.0);
    const int grandchild = pidFile.loadFileAsString().trim().getIntValue();
    ASSERT_GT (grandchild, 0);
    // The kill reached it; the system takes what it takes to end it.
    for (int waited = 0; processExists (grandchild) && waited < 10000; waited += 20)
        juce::Thread::sleep (20);
    EXPECT_FALSE (processExists (grandchild)) << "the sleep it started went with it";
}

TEST (ProcessRunner, KillFromAnotherThreadAlsoEndsAChildThatIgnoresTerm)
{
    // Runs once with a child that obeys SIGTERM and once with one that ignores it, so both paths
    // of `kill` are covered.
    for (const bool ignoresTerm : { false, true })
    {
        const auto s = script ("stubborn.sh", juce::String (ignoresTerm ? "trap '' TERM\n" : "")
                                                   + "echo ready\nwhile true; do sleep 0.05; done");
        ProcessRunner runner;
        std::promise<void> ready;
        ProcessRunner::Options o;
        o.arguments = { s.getFullPathName() };
        // "ready" is printed only once, so `set_value` is called only once on the promise.
        o.onLine = [&] (const juce::String& l) { if (l == "ready") ready.set_value(); };
        // `run` blocks, so it goes onto its own thread while this one waits for "ready" and then
        // calls `kill`.
        auto done = std::async (std::launch::async, [&] { return runner.run (o); });
        ASSERT_EQ (ready.get_future().wait_for (std::chrono::seconds (10)), std::future_status::ready);
        const int pid = runner.getProcessId();
        EXPECT_TRUE (runner.isRunning());
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        runner.kill();
        ASSERT_EQ (done.wait_for (std::chrono::seconds (20)), std::future_status::ready) << ignoresTerm;
        const auto result = done.get();
        EXPECT_TRUE (result.killed);
        EXPECT_FALSE (runner.isRunning());
        EXPECT_FALSE (processExists (pid));
        if (ignoresTerm)
        {
            // With TERM ignored, `run` must last at least 400 ms after `kill`, which checks that
            // SIGKILL comes only after the grace period.
            EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - t0, 400.0) << "SIGKILL only after a grace period";
        }
    }
}

TEST (ProcessRunner, KillAllEndsEveryRunningChild)
{
    // `exec` replaces the shell with `sleep`, so there is one process per runner for `killAll` to
    // end.
    const auto s = script ("wait.sh", "echo ready\nexec sleep 30");
    ProcessRunner a, b;
    std::atomic<int> readyCount { 0 };
    ProcessRunner::Options o;
    o.arguments = { s.getFullPathName() };
    o.onLine = [&] (const juce::String&) { ++readyCount; };
    auto ra = std::async (std::launch::async, [&] { return a.run (o); });
    auto rb = std::async (std::launch::async, [&] { return b.run (o); });
    // Waits up to 5 s in 10 ms steps until both children have printed "ready".
    for (int i = 0; i < 500 && readyCount < 2; ++i)
        juce::Thread::sleep (10);
    ProcessRunner::killAll();
    EXPECT_EQ (ra.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_EQ (rb.wait_for (std::chrono::seconds (5)), std::future_status::ready);
}

TEST (ProcessRunner, StandardInputTakesLinesAndItsCloseEndsAReader)
{
    ProcessRunner runner;
    juce::StringArray echoed;
    std::mutex lock;
    ProcessRunner::Options o;
    // `cat` echoes each stdin line back as output, and it never ends on its own while stdin stays
    // open, so `kill` ends it.
    o.arguments = { "cat" };
    o.wantStdIn = true;
    o.onLine = [&] (const juce::String& l) { std::lock_guard<std::mutex> g (lock); echoed.add (l); };
    // Before `run` there is no child, so `writeLine` must return false.
    EXPECT_FALSE (runner.writeLine ("before start"));
    auto done = std::async (std::launch::async, [&] { return runner.run (o); });
    // Waits up to 2.5 s until the child is running, so the writes below have a pipe to go to.
    for (int i = 0; i < 500 && ! runner.isRunning(); ++i)
        juce::Thread::sleep (5);
    EXPECT_TRUE (runner.writeLine ("hello"));
    // A line with a non-ASCII character in UTF-8 must come back intact.
    EXPECT_TRUE (runner.writeLine (juce::String::fromUTF8 ("canci\xc3\xb3n")));
    // Waits up to 2.5 s, checking under the lock, until both echoed lines have arrived.
    for (int i = 0; i < 500; ++i)
    {
        { std::lock_guard<std::mutex> g (lock); if (echoed.size() == 2) break; }
        juce::Thread::sleep (5);
    }
    runner.kill();
    done.get();
    EXPECT_EQ (echoed, juce::StringArray (juce::String ("hello"), juce::String::fromUTF8 ("canci\xc3\xb3n")));
    // After `run` has returned, `writeLine` must report false rather than write.
    EXPECT_FALSE (runner.writeLine ("after the end")) << "no write to a closed pipe, and no SIGPIPE";
}

TEST (ProcessRunner, ALineWithoutEndIsCutAtTheLimit)
{
    Collected c;
    // `head` writes 10000 NUL bytes with no line end; with a 4096-byte limit they are cut into
    // 4096, 4096 and 1808 bytes, which makes 3 lines.
    auto o = c.options ({ "head", "-c", "10000", "/dev/zero" });
    o.maxLineBytes = 4096;
    ProcessRunner runner;
    runner.run (o);
    ASSERT_EQ (c.lines.size(), 3);
    EXPECT_EQ (c.lines[0].getNumBytesAsUTF8(), 0u) << "NULs end the text; the pieces still come";
}

TEST (ProcessRunner, EnvironmentAndWorkingFolder)
{
    const auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("runner-wd");
    dir.createDirectory();
    Collected c;
    // One shell prints its working folder, the added variable and `HOME`, which checks
    // `workingDirectory`, `extraEnvironment` and that the rest of the environment is inherited.
    auto o = c.options ({ "sh", "-c", "pwd; echo \"$DRAVIK_PROBE\"; echo \"$HOME\"" });
    o.workingDirectory = dir;
    o.extraEnvironment.set ("DRAVIK_PROBE", "value with spaces");
    ProcessRunner runner;
    runner.run (o);
    EXPECT_EQ (c.lines, juce::StringArray (dir.getFullPathName(), juce::String ("value with spaces"),
                                           juce::SystemStats::getEnvironmentVariable ("HOME", {})));
}

// A download's runner on a worker thread can still be running when the
// program ends; it leaves the runners' registry after the exit handlers have
// begun. Shown in a child process whose exit handlers take a while, as a
// real shutdown's do: the sanitizer build sees any use of a freed registry.
TEST (ProcessRunner, ARunnerEndingWhileTheProgramExitsTouchesNothingFreed)
{
    // Runs the scenario in a forked child so that its `std::exit` does not end the test binary;
    // the parent judges only the exit status.
    const pid_t child = fork();
    ASSERT_GE (child, 0);
    if (child == 0)
    {
        // This exit handler holds the exit for 600 ms, longer than the 0.2 s `sleep`, so the
        // detached runner finishes while the exit handlers are running.
        std::atexit ([] { ::usleep (600 * 1000); });
        std::thread ([]
        {
            ProcessRunner runner;
            ProcessRunner::Options o;
            o.arguments = { "sleep", "0.2" };
            runner.run (o);
        }).detach();
        ::usleep (50 * 1000);
        std::exit (0);
    }
    int status = 0;
    ASSERT_EQ (::waitpid (child, &status, 0), child);
    // A crash, or any signal, fails the check on the status word.
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 0) << "status " << status;
}

TEST (ProcessRunner, OutputPastTheLimitEndsTheChildAndIsNotHandedOver)
{
    // A child that never stops printing, with and without line ends, read
    // raw and as lines: exactly the limit arrives and the child is ended.
    struct Case { const char* name; juce::String body; bool raw; };
    const Case cases[] = {
        { "endless lines, raw", "exec yes 0123456789abcdef", true },
        { "endless bytes, raw", "exec cat /dev/zero", true },
        { "endless lines, as lines", "exec yes 0123456789abcdef", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto s = script ("endless.sh", c.body);
        juce::int64 received = 0;
        ProcessRunner::Options o;
        o.arguments = { s.getFullPathName() };
        // Limit of 1 MiB, that is 1,048,576 bytes.
        o.maxOutputBytes = 1 << 20;
        if (c.raw)
            o.onData = [&received] (const char*, size_t n) { received += (juce::int64) n; };
        else
            o.onLine = [&received] (const juce::String& line) { received += line.length() + 1; };

        ProcessRunner runner;
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        const auto result = runner.run (o);
        ASSERT_TRUE (result.started);
        EXPECT_TRUE (result.outputLimitReached);
        EXPECT_TRUE (result.killed);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - t0, 5000.0);
        // In raw mode exactly the limit must arrive; as lines, the total may be at most one byte
        // over it.
        if (c.raw)
            EXPECT_EQ (received, o.maxOutputBytes);
        else
            EXPECT_LE (received, o.maxOutputBytes + 1);
    }

    // Under the limit nothing changes.
    const auto s = script ("short.sh", "printf 'abc'");
    std::string got;
    ProcessRunner::Options o;
    o.arguments = { s.getFullPathName() };
    // The output is exactly 3 bytes and the limit is 3, so reaching the limit without passing it
    // is not treated as going over.
    o.maxOutputBytes = 3;
    o.onData = [&got] (const char* d, size_t n) { got.append (d, n); };
    ProcessRunner runner;
    const auto result = runner.run (o);
    EXPECT_FALSE (result.outputLimitReached);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (got, "abc");
}

TEST (ProcessRunner, NoChildStartsOnceShutdownHasBegun)
{
    // `shutdown` is global, so this destructor allows starts again even when an `ASSERT` leaves
    // the test early; later tests could not start children otherwise.
    struct AllowAgain { ~AllowAgain() { ProcessRunner::allowStartsAgainForTesting(); } } allowAgain;

    const auto marker = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("runner-started");
    marker.deleteFile();
    // The marker file proves that the program actually ran, and `exec sleep 30` keeps it alive
    // until something ends it.
    const auto touch = script ("touch.sh", "touch '" + marker.getFullPathName() + "'\nexec sleep 30");

    // A child that runs when the shutdown begins is ended by it.
    ProcessRunner running;
    ProcessRunner::Options o;
    o.arguments = { touch.getFullPathName() };
    auto first = std::async (std::launch::async, [&] { return running.run (o); });
    // Waits up to 5 s for the marker, that is, until the first child has really started.
    for (int i = 0; i < 500 && ! marker.existsAsFile(); ++i)
        juce::Thread::sleep (10);
    ASSERT_TRUE (marker.existsAsFile());
    // `shutdown` must both flag the shutdown and end the child that is running, so `run` returns
    // with `killed` set.
    ProcessRunner::shutdown();
    EXPECT_TRUE (ProcessRunner::isShuttingDown());
    ASSERT_EQ (first.wait_for (std::chrono::seconds (5)), std::future_status::ready);
    EXPECT_TRUE (first.get().killed);

    // A new one is refused without being started.
    marker.deleteFile();
    ProcessRunner later;
    // `started` is false, and the 200 ms pause with no marker afterwards shows that the program
    // was never executed.
    const auto refused = later.run (o);
    EXPECT_FALSE (refused.started);
    juce::Thread::sleep (200);
    EXPECT_FALSE (marker.existsAsFile()) << "the program ran after the shutdown";

    // Tests go on after this one.
    ProcessRunner::allowStartsAgainForTesting();
    ProcessRunner::Options plain;
    plain.arguments = { "true" };
    const auto again = later.run (plain);
    EXPECT_TRUE (again.started);
}
