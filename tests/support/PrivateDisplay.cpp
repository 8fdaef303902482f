#include "support/PrivateDisplay.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // A loaded machine (or a sanitizer build beside it) slows the server's
    // start; it normally answers within a tenth of a second.
    constexpr int startTimeoutMs = 30000;

    long long nowMs()
    {
        timespec t {};
        clock_gettime (CLOCK_MONOTONIC, &t);
        return (long long) t.tv_sec * 1000 + t.tv_nsec / 1000000;
    }

    // Waits up to timeoutMs for the child to end; true when it was reaped
    // (or is not ours to reap).
    bool reap (pid_t pid, int timeoutMs)
    {
        const auto deadline = nowMs() + timeoutMs;
        for (;;)
        {
            const pid_t r = waitpid (pid, nullptr, WNOHANG);
            if (r == pid || (r < 0 && errno != EINTR))
                return true;
            if (nowMs() > deadline)
                return false;
            usleep (2000);
        }
    }
}

PrivateDisplay::PrivateDisplay()
{
    int pipeFds[2];
    if (pipe2 (pipeFds, O_CLOEXEC) != 0)
    {
        std::perror ("private display: pipe");
        return;
    }

    // Everything the child uses is made before the fork.
    const std::string fdText = std::to_string (pipeFds[1]);
    const char* const argv[] = { "Xvfb", "-displayfd", fdText.c_str(), "-screen", "0", "1920x1080x24",
                                 "-nolisten", "tcp", "-noreset", nullptr };
    const pid_t parent = getpid();

    const pid_t child = fork();
    if (child < 0)
    {
        std::perror ("private display: fork");
        close (pipeFds[0]);
        close (pipeFds[1]);
        return;
    }
    if (child == 0)
    {
        // Ended with this process, however it ends (SIGTERM: the server
        // removes its socket and lock file as it goes).
        prctl (PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit (1);
        fcntl (pipeFds[1], F_SETFD, 0);   // the one descriptor the server keeps
        const int quiet = open ("/dev/null", O_RDWR);
        if (quiet >= 0)
        {
            dup2 (quiet, 0);
            dup2 (quiet, 1);
            dup2 (quiet, 2);   // its start-up warnings about key symbols are noise here
        }
        execvp (argv[0], const_cast<char* const*> (argv));
        _exit (127);
    }

    close (pipeFds[1]);
    server = child;

    // The server writes its display number, and a newline, once it accepts
    // connections.
    std::string number;
    const auto deadline = nowMs() + startTimeoutMs;
    bool complete = false;
    while (! complete)
    {
        const auto left = deadline - nowMs();
        if (left <= 0)
            break;
        pollfd p { pipeFds[0], POLLIN, 0 };
        const int ready = poll (&p, 1, (int) left);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        char c = 0;
        const auto got = read (pipeFds[0], &c, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;   // the server ended without a display
        if (c == '\n')
            complete = ! number.empty();
        else if (c >= '0' && c <= '9')
            number += c;
    }
    close (pipeFds[0]);

    if (! complete)
    {
        std::fprintf (stderr, "private display: Xvfb did not start (is it installed?); DISPLAY stays %s\n",
                      std::getenv ("DISPLAY") != nullptr ? std::getenv ("DISPLAY") : "unset");
        kill (server, SIGKILL);
        reap (server, 5000);
        server = -1;
        return;
    }

    displayName = ":" + number;
    setenv ("DISPLAY", displayName.c_str(), 1);
}

PrivateDisplay::~PrivateDisplay()
{
    if (server <= 0)
        return;
    kill (server, SIGTERM);
    if (! reap (server, 5000))
    {
        kill (server, SIGKILL);
        reap (server, 5000);
    }
}
