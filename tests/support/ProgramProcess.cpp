/*
 * Starts the built program as a child with fork and execve, building its environment and argument
 * list in the parent first. The test can then poll for its end, read its output file, and ask gdb
 * for its threads' stacks. waitForExit records the wait status once and sets exited. endingSignal,
 * threadStacks and the destructor all depend on that flag, so the destructor kills and reaps only
 * a child whose end waitForExit has not seen.
 */
#include "support/ProgramProcess.h"

#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ProgramProcess::ProgramProcess (const Options& options)
    : output (options.output)
{
    // Everything the child needs is made before the fork: the child of a
    // threaded process may only make async-signal-safe calls (no allocation)
    // until it runs the program.
    auto changes = options.environment;
    if (options.home != juce::File())
        changes["HOME"] = options.home.getFullPathName().toStdString();
    if (! options.display.empty())
        changes["DISPLAY"] = options.display;
    if (! options.leakCheckAtExit)
        changes["ASAN_OPTIONS"] = "detect_leaks=0";

    // Copies the inherited environment but drops any variable whose name a change replaces, so
    // each changed name appears once. An entry without '=' is kept as it is.
    std::vector<std::string> variables;
    for (char** e = environ; *e != nullptr; ++e)
    {
        const char* equals = std::strchr (*e, '=');
        if (equals == nullptr || changes.count (std::string (*e, (size_t) (equals - *e))) == 0)
            variables.push_back (*e);
    }
    // The changes follow, in the map's sorted key order.
    for (const auto& [key, value] : changes)
        variables.push_back (key + "=" + value);
    // envp points into the strings of variables, so variables must not grow after this. execve
    // needs the null entry at the end.
    std::vector<char*> envp;
    for (auto& v : variables)
        envp.push_back (v.data());
    envp.push_back (nullptr);

    const std::string binary = DRAVIK_BINARY_DIR "/Dravik";
    // Example: with launcher {"/usr/bin/nohup"}, argv is /usr/bin/nohup, then
    // DRAVIK_BINARY_DIR/Dravik, and execve runs /usr/bin/nohup. With no launcher, argv is just
    // "Dravik" while execve runs the full path. execve does no PATH search, so a launcher's first
    // entry is used as a path.
    std::vector<std::string> arguments = options.launcher;
    arguments.push_back (options.launcher.empty() ? "Dravik" : binary);
    const std::string program = options.launcher.empty() ? binary : options.launcher.front();
    std::vector<char*> argv;
    for (auto& a : arguments)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    const std::string outputPath = output == juce::File() ? std::string() : output.getFullPathName().toStdString();
    const std::string workingPath = options.workingDirectory == juce::File()
                                        ? std::string() : options.workingDirectory.getFullPathName().toStdString();
    const std::vector<int> ignored = options.ignoredSignals;

    processId = ::fork();
    // In the child, only the calls below run before execve, and none of them allocates.
    if (processId == 0)
    {
        // Exit status 126 marks a working folder the child could not enter. 127 below marks an
        // execve that failed.
        if (! workingPath.empty() && ::chdir (workingPath.c_str()) != 0)
            ::_exit (126);
        if (! outputPath.empty())
        {
            const int fd = ::open (outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            // If the output file cannot be opened, the child keeps the test's own stdout and
            // stderr.
            if (fd >= 0)
            {
                ::dup2 (fd, 1);
                ::dup2 (fd, 2);
                ::close (fd);
            }
        }
        // Ignored dispositions survive execve, so the program starts with these signals already
        // ignored.
        for (int signal : ignored)
            ::signal (signal, SIG_IGN);
        ::execve (program.c_str(), argv.data(), envp.data());
        ::_exit (127);
    }
}

ProgramProcess::~ProgramProcess()
{
    // waitpid runs only when kill succeeded, so a child that cannot be signalled is never waited
    // on.
    if (processId > 0 && ! exited && ::kill (processId, SIGKILL) == 0)
        ::waitpid (processId, nullptr, 0);
}

int ProgramProcess::waitForExit (int timeoutMs)
{
    if (processId <= 0)
        return -1;
    const auto start = std::chrono::steady_clock::now();
    while (! exited)
    {
        // WNOHANG returns 0 while the child runs. Any other result, an error included, counts as
        // still running until the timeout.
        if (::waitpid (processId, &waitStatus, WNOHANG) == processId)
        {
            exited = true;
            break;
        }
        if (std::chrono::steady_clock::now() - start >= std::chrono::milliseconds (timeoutMs))
            return -1;
        // Fine enough to time a quit to the millisecond.
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }
    // Example: a child ended by SIGKILL (9) gives 137, and one that called exit (3) gives 3.
    return WIFEXITED (waitStatus) ? WEXITSTATUS (waitStatus) : 128 + WTERMSIG (waitStatus);
}

int ProgramProcess::endingSignal() const
{
    return exited && WIFSIGNALED (waitStatus) ? WTERMSIG (waitStatus) : 0;
}

juce::String ProgramProcess::said (int characters) const
{
    // Loads the whole file on each call and keeps only its tail.
    return output == juce::File() ? juce::String() : output.loadFileAsString().getLastCharacters (characters);
}

juce::String ProgramProcess::threadStacks (int characters) const
{
    const juce::File gdb ("/usr/bin/gdb");
    // gdb must attach to a live process, so nothing is tried once it has ended.
    if (processId <= 0 || exited || ! gdb.existsAsFile())
        return {};
    juce::ChildProcess debugger;
    if (! debugger.start (juce::StringArray { gdb.getFullPathName(), "-p", juce::String (processId), "-batch", "-nx",
                                              "-ex", "thread apply all bt 30" }))
        return {};
    const auto text = debugger.readAllProcessOutput();
    debugger.waitForProcessToFinish (60000);
    return text.getLastCharacters (characters);
}
