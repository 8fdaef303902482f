#include "platform/ProcessRunner.h"

#include "platform/BrokenPipes.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
    // Every runner with a live child, for killAll(). The set and its lock
    // live until the process ends: a runner on a worker thread may still
    // leave the set while static objects are destroyed at exit.
    std::mutex& registryLock()
    {
        static auto* lock = new std::mutex();
        return *lock;
    }
    std::set<ProcessRunner*>& registry()
    {
        static auto* runners = new std::set<ProcessRunner*>();
        return *runners;
    }

    // Set by shutdown(); read and set under registryLock(), so that a child
    // is either registered before shutdown() kills the registered ones or
    // sees the flag and is not started (or killed at once).
    bool shuttingDown = false;

    bool isExecutableFile (const juce::File& f)
    {
        return f.existsAsFile() && ::access (f.getFullPathName().toRawUTF8(), X_OK) == 0;
    }

    void closeFd (int& fd)
    {
        if (fd >= 0)
            ::close (fd);
        fd = -1;
    }

    // The environment for the child: ours, with the extra entries added or
    // replacing ours.
    std::vector<std::string> buildEnvironment (const juce::StringPairArray& extra)
    {
        std::vector<std::string> env;
        for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        {
            const std::string entry (*e);
            const auto eq = entry.find ('=');
            const auto name = juce::String (entry.substr (0, eq));
            if (! extra.containsKey (name))
                env.push_back (entry);
        }
        for (int i = 0; i < extra.size(); ++i)
            env.push_back ((extra.getAllKeys()[i] + "=" + extra.getAllValues()[i]).toStdString());
        return env;
    }

    // Splits what the child prints into lines.
    struct LineSplitter
    {
        const ProcessRunner::Options& options;
        std::string pending;

        void emit (std::string line)
        {
            if (! line.empty() && line.back() == '\r')
                line.pop_back();
            if (options.onLine)
                options.onLine (juce::String::fromUTF8 (line.data(), (int) line.size()));
        }

        void feed (const char* data, size_t size)
        {
            const auto limit = (size_t) juce::jmax (1, options.maxLineBytes);
            for (size_t i = 0; i < size; ++i)
            {
                if (data[i] == '\n')
                {
                    emit (std::move (pending));
                    pending.clear();
                }
                else
                {
                    pending.push_back (data[i]);
                    if (pending.size() >= limit)
                    {
                        emit (std::move (pending));
                        pending.clear();
                    }
                }
            }
        }

        void finish()
        {
            if (! pending.empty())
                emit (std::move (pending));
            pending.clear();
        }
    };
}

ProcessRunner::~ProcessRunner()
{
    kill();
}

juce::File ProcessRunner::findOnPath (const juce::String& name)
{
    if (name.isEmpty())
        return {};
    if (name.containsChar ('/'))
    {
        const juce::File f (juce::File::isAbsolutePath (name) ? name
                                                               : juce::File::getCurrentWorkingDirectory().getChildFile (name).getFullPathName());
        return isExecutableFile (f) ? f : juce::File();
    }

    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    for (auto entry : juce::StringArray::fromTokens (path, ":", {}))
    {
        entry = entry.trim();
        // An empty entry means the working folder: never searched.
        if (entry.isEmpty() || ! juce::File::isAbsolutePath (entry))
            continue;
        const auto candidate = juce::File (entry).getChildFile (name);
        if (isExecutableFile (candidate))
            return candidate;
    }
    return {};
}

ProcessRunner::Result ProcessRunner::run (const Options& options)
{
    Result result;
    if (options.arguments.isEmpty())
    {
        result.startError = "no program";
        return result;
    }

    if (isShuttingDown())
    {
        result.startError = "shutting down";
        return result;
    }

    const auto program = findOnPath (options.arguments[0]);
    if (program == juce::File())
    {
        result.startError = "not found: " + options.arguments[0];
        return result;
    }

    // The child gets the default handling back before exec.
    BrokenPipes::ignoreForThisProcess();

    // Everything the child needs is prepared before fork: after it, only
    // async-signal-safe calls may run in the child of a threaded program.
    const auto programPath = program.getFullPathName().toStdString();
    std::vector<std::string> argStrings;
    for (const auto& a : options.arguments)
        argStrings.push_back (a.toStdString());
    std::vector<char*> argv;
    for (auto& a : argStrings)
        argv.push_back (a.data());
    argv.push_back (nullptr);

    auto envStrings = buildEnvironment (options.extraEnvironment);
    std::vector<char*> envp;
    for (auto& e : envStrings)
        envp.push_back (e.data());
    envp.push_back (nullptr);

    const auto workDir = options.workingDirectory.getFullPathName().toStdString();
    const bool changeDir = options.workingDirectory != juce::File();

    int outPipe[2] = { -1, -1 }, inPipe[2] = { -1, -1 }, errPipe[2] = { -1, -1 };
    int devNull = ::open ("/dev/null", O_RDWR | O_CLOEXEC);
    auto closeAll = [&]
    {
        closeFd (outPipe[0]); closeFd (outPipe[1]);
        closeFd (inPipe[0]); closeFd (inPipe[1]);
        closeFd (errPipe[0]); closeFd (errPipe[1]);
        closeFd (devNull);
    };

    if (devNull < 0 || ::pipe2 (outPipe, O_CLOEXEC) != 0 || ::pipe2 (errPipe, O_CLOEXEC) != 0
        || (options.wantStdIn && ::pipe2 (inPipe, O_CLOEXEC) != 0))
    {
        result.startError = "pipe: " + juce::String (std::strerror (errno));
        closeAll();
        return result;
    }

    killRequested = false;
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0)
    {
        result.startError = "fork: " + juce::String (std::strerror (errno));
        closeAll();
        return result;
    }

    if (child == 0)
    {
        // The child ends when the thread that started it goes away.
        ::prctl (PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent)
            ::_exit (127);
        // Its own process group, so that kill() reaches what it starts.
        ::setpgid (0, 0);

        struct sigaction dfl {};
        dfl.sa_handler = SIG_DFL;
        sigemptyset (&dfl.sa_mask);
        ::sigaction (SIGPIPE, &dfl, nullptr);
        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);

        ::dup2 (options.wantStdIn ? inPipe[0] : devNull, STDIN_FILENO);
        ::dup2 (outPipe[1], STDOUT_FILENO);
        ::dup2 (options.includeStdErr ? outPipe[1] : devNull, STDERR_FILENO);
        if (changeDir && ::chdir (workDir.c_str()) != 0)
        {
            const int e = errno;
            [[maybe_unused]] auto n = ::write (errPipe[1], &e, sizeof (e));
            ::_exit (127);
        }
        ::execve (programPath.c_str(), argv.data(), envp.data());
        const int e = errno;
        [[maybe_unused]] auto n = ::write (errPipe[1], &e, sizeof (e));
        ::_exit (127);
    }

    // Set from both sides: whichever runs first, the group exists before
    // the first kill() can need it.
    ::setpgid (child, child);
    closeFd (outPipe[1]);
    closeFd (errPipe[1]);
    closeFd (inPipe[0]);
    closeFd (devNull);

    // The child closes errPipe when exec succeeds; an errno arrives otherwise.
    int execErrno = 0;
    ssize_t got;
    do { got = ::read (errPipe[0], &execErrno, sizeof (execErrno)); } while (got < 0 && errno == EINTR);
    closeFd (errPipe[0]);
    if (got == (ssize_t) sizeof (execErrno))
    {
        int status = 0;
        while (::waitpid (child, &status, 0) < 0 && errno == EINTR) {}
        result.startError = "exec: " + juce::String (std::strerror (execErrno));
        closeFd (outPipe[0]);
        closeFd (inPipe[1]);
        return result;
    }

    result.started = true;
    {
        std::lock_guard<std::mutex> guard (stdinLock);
        stdinFd = inPipe[1];
        inPipe[1] = -1;
    }
    pid = child;
    bool refused = false;
    {
        std::lock_guard<std::mutex> guard (registryLock());
        registry().insert (this);
        refused = shuttingDown;
    }
    // A shutdown that began between the check above and here: the child
    // goes at once, as if killAll() had found it.
    if (refused)
        kill();
    // A kill() that came between fork and here.
    if (killRequested)
        ::kill (-child, SIGTERM);

    LineSplitter lines { options, {} };
    juce::int64 delivered = 0;
    // Hands over what the child printed, up to the output limit; past it the
    // child is ended and the rest is read only to be dropped.
    const auto deliver = [&] (const char* data, size_t size)
    {
        if (result.outputLimitReached)
            return;
        if (options.maxOutputBytes > 0 && delivered + (juce::int64) size > options.maxOutputBytes)
        {
            size = (size_t) (options.maxOutputBytes - delivered);
            result.outputLimitReached = true;
        }
        delivered += (juce::int64) size;
        if (size > 0)
        {
            if (options.onData)
                options.onData (data, size);
            else
                lines.feed (data, size);
        }
        if (result.outputLimitReached)
            kill();
    };
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    double termSentAt = -1.0, exitedAt = -1.0;
    bool hardKilled = false, reaped = false, pipeOpen = true;
    int status = 0;
    char buffer[4096];

    while (pipeOpen)
    {
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (! reaped && options.timeoutMs > 0 && now - startMs > options.timeoutMs && termSentAt < 0)
        {
            result.timedOut = true;
            ::kill (-child, SIGTERM);
            termSentAt = now;
        }
        if (! reaped && killRequested && termSentAt < 0)
            termSentAt = now;   // kill() has sent SIGTERM already
        if (! reaped && termSentAt >= 0 && ! hardKilled && now - termSentAt > 500.0)
        {
            ::kill (-child, SIGKILL);
            hardKilled = true;
        }

        // What the child started may keep the pipe open after it ended: read
        // on for a moment after the exit, not forever.
        if (reaped && now - exitedAt > 500.0)
            break;

        pollfd pfd { outPipe[0], POLLIN, 0 };
        const int ready = ::poll (&pfd, 1, 50);
        if (ready > 0)
        {
            const auto n = ::read (outPipe[0], buffer, sizeof (buffer));
            if (n > 0)
                deliver (buffer, (size_t) n);
            else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                pipeOpen = false;
        }

        if (! reaped)
        {
            std::lock_guard<std::mutex> guard (pidLock);
            if (::waitpid (child, &status, WNOHANG) == child)
            {
                reaped = true;
                exitedAt = juce::Time::getMillisecondCounterHiRes();
                pid = 0;   // under pidLock: kill() never signals a reaped id
            }
        }
    }
    lines.finish();

    if (! reaped)
    {
        // The pipe closed first; the exit follows.
        for (;;)
        {
            {
                std::lock_guard<std::mutex> guard (pidLock);
                const auto r = ::waitpid (child, &status, WNOHANG);
                if (r == child || (r < 0 && errno != EINTR))
                {
                    pid = 0;
                    break;
                }
            }
            const auto now = juce::Time::getMillisecondCounterHiRes();
            if (options.timeoutMs > 0 && now - startMs > options.timeoutMs && termSentAt < 0)
            {
                result.timedOut = true;
                ::kill (-child, SIGTERM);
                termSentAt = now;
            }
            if (killRequested && termSentAt < 0)
                termSentAt = now;
            if (termSentAt >= 0 && ! hardKilled && now - termSentAt > 500.0)
            {
                ::kill (-child, SIGKILL);
                hardKilled = true;
            }
            juce::Thread::sleep (10);
        }
    }

    closeFd (outPipe[0]);
    {
        std::lock_guard<std::mutex> guard (stdinLock);
        closeFd (stdinFd);
    }
    {
        std::lock_guard<std::mutex> guard (registryLock());
        registry().erase (this);
    }

    result.killed = killRequested.load();
    result.exitCode = WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    return result;
}

void ProcessRunner::kill()
{
    killRequested = true;
    std::lock_guard<std::mutex> guard (pidLock);
    if (const int p = pid.load(); p > 0)
        ::kill (-p, SIGTERM);
}

bool ProcessRunner::writeLine (const juce::String& line)
{
    const auto text = (line + "\n").toStdString();
    std::lock_guard<std::mutex> guard (stdinLock);
    if (stdinFd < 0)
        return false;
    size_t done = 0;
    while (done < text.size())
    {
        const auto n = ::write (stdinFd, text.data() + done, text.size() - done);
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += (size_t) n;
    }
    return true;
}

void ProcessRunner::killAll()
{
    std::lock_guard<std::mutex> guard (registryLock());
    for (auto* runner : registry())
        runner->kill();
}

void ProcessRunner::shutdown()
{
    {
        std::lock_guard<std::mutex> guard (registryLock());
        shuttingDown = true;
    }
    killAll();
}

bool ProcessRunner::isShuttingDown() noexcept
{
    std::lock_guard<std::mutex> guard (registryLock());
    return shuttingDown;
}

void ProcessRunner::allowStartsAgainForTesting()
{
    std::lock_guard<std::mutex> guard (registryLock());
    shuttingDown = false;
}
