#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <mutex>

// Runs one external program from an argument list, never through a shell.
// Its standard output and standard error are read through pipes and handed
// over line by line as they arrive (JUCE's ChildProcess reads in blocks and
// would hold a progress line back). The child dies with us: it is killed when
// the runner is destroyed, by killAll() at shutdown, and by the kernel when
// the thread that started it goes away (PR_SET_PDEATHSIG).
//
// One runner runs one child at a time. run() blocks its caller: call it from
// a worker thread. kill() and writeLine() may be called from any thread.
class ProcessRunner
{
public:
    struct Options
    {
        // [0] is the program: a path, or a bare name looked up on PATH.
        juce::StringArray arguments;
        // Called on the thread inside run() for every line of output, without
        // its line end (a "\r" before the "\n" is dropped too). The last line
        // is passed even without a line end.
        std::function<void (const juce::String& line)> onLine;
        // Standard error is read into the same line stream (true) or ignored.
        bool includeStdErr = true;
        // Keep the child's standard input open for writeLine(); otherwise it
        // reads /dev/null.
        bool wantStdIn = false;
        // Killed after this long (ms); 0 or less: no limit.
        int timeoutMs = 0;
        // Empty: the caller's working folder.
        juce::File workingDirectory;
        // Added to (or replacing in) the caller's environment.
        juce::StringPairArray extraEnvironment;
        // Lines longer than this are cut into pieces of this length, so that
        // a child that never prints a line end cannot grow our memory.
        int maxLineBytes = 1 << 16;
        // When set, the output is handed over as it arrives, in raw pieces,
        // instead of as lines (onLine is not called).
        std::function<void (const char* data, size_t size)> onData;
        // A child that prints more than this (standard output and, when
        // included, standard error together) is killed, and only the bytes
        // up to the limit are handed over; 0 or less: no limit.
        juce::int64 maxOutputBytes = 0;
    };

    struct Result
    {
        bool started = false;
        int exitCode = -1;        // -1 when not started or ended by a signal
        bool timedOut = false;    // killed because timeoutMs passed
        bool killed = false;      // ended by kill() / killAll() / destruction
        bool outputLimitReached = false;   // killed because it printed more than maxOutputBytes
        juce::String startError;  // why it could not start (for logs)
    };

    ProcessRunner() = default;
    ~ProcessRunner();

    // Starts the child and reads its output until it has ended and both pipes
    // are closed. Returns at once with started == false when it cannot start.
    Result run (const Options& options);

    // Ends the running child (SIGTERM, then SIGKILL after 500 ms). Nothing
    // happens when none runs. Safe to call from any thread.
    void kill();

    // Writes a line (a "\n" is added) to the child's standard input; false
    // when no child runs, it was started without wantStdIn, or the pipe broke.
    bool writeLine (const juce::String& line);

    bool isRunning() const noexcept { return pid.load() > 0; }
    int getProcessId() const noexcept { return pid.load(); }

    // Kills every child of every runner in this process.
    static void killAll();

    // The end of the program: from now on no runner starts a child (run()
    // returns at once with started == false), and every running child is
    // killed. A worker that was still on its way to starting one (an AI
    // request in its look-up) can then not leave a process behind us.
    static void shutdown();
    static bool isShuttingDown() noexcept;
    // Tests that shut down end with this, so later tests can run children.
    static void allowStartsAgainForTesting();

    // The full path of a program found on PATH (entries split at ':'), or an
    // empty file. A name that contains '/' is taken as a path.
    static juce::File findOnPath (const juce::String& name);

private:
    std::atomic<int> pid { 0 };
    std::atomic<bool> killRequested { false };
    std::mutex pidLock;     // a child is signalled only while it has not been reaped
    std::mutex stdinLock;   // guards stdinFd
    int stdinFd = -1;

    JUCE_DECLARE_NON_COPYABLE (ProcessRunner)
};
