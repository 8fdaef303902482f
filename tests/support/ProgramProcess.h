#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

// The built program (DRAVIK_BINARY_DIR/Dravik) as a process of its own,
// started the way a user's shell starts it: by its bare name, with the test
// process's environment and the changes asked for. It is killed (SIGKILL) and
// reaped by the destructor if it still runs, so a failed test leaves nothing
// behind.
class ProgramProcess
{
public:
    struct Options
    {
        // HOME, and DISPLAY when not empty; otherwise the test process's own.
        juce::File home;
        std::string display;
        // Further variables, set (or replaced) on top of the environment.
        std::map<std::string, std::string> environment;
        // A program that runs ours, with its own arguments (the path of ours
        // follows them), as nohup does.
        std::vector<std::string> launcher;
        // Signals set to be ignored before the start, as a shell does for a
        // background job.
        std::vector<int> ignoredSignals;
        // Where the program's output (stdout and stderr) goes, instead of the
        // test's own; the working folder, instead of the test's.
        juce::File output, workingDirectory;
        // The test's sanitizer options pass on; false turns a sanitizer
        // build's leak check at exit off (ASAN_OPTIONS=detect_leaks=0), for a
        // test that judges how the program quits by its exit status.
        bool leakCheckAtExit = true;
    };

    explicit ProgramProcess (const Options& options);
    ~ProgramProcess();

    // The process id, or -1 when the fork failed.
    pid_t pid() const { return processId; }

    // Waits for the end: the exit status, 128 + the signal when a signal
    // ended it, or -1 while it still runs after timeoutMs. Looks at least
    // once: a timeout of 0 asks whether it has ended. Once ended, it stays so.
    int waitForExit (int timeoutMs);
    bool hasExited() const { return exited; }
    // The signal that ended it, or 0 (it runs, or it exited by itself).
    int endingSignal() const;

    // The last characters the program wrote to Options::output.
    juce::String said (int characters = 3000) const;

    // What each thread of the running program is doing (a debugger's
    // backtraces), for a failure's message: where a program that never
    // showed its window stands. Empty where no debugger is installed.
    juce::String threadStacks (int characters = 12000) const;

private:
    juce::File output;
    pid_t processId = -1;
    int waitStatus = 0;
    bool exited = false;

    ProgramProcess (const ProgramProcess&) = delete;
    ProgramProcess& operator= (const ProgramProcess&) = delete;
};
