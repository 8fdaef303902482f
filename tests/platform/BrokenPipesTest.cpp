#include "platform/BrokenPipes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    enum class Before { defaultAction, ignored, handler };

    void programsOwnHandler (int) {}

    // In a child of its own, so this process's handling stays as it was:
    // sets SIGPIPE as asked, asks for broken pipes to be ignored, then
    // writes to a pipe whose reader has gone. The exit status says what
    // happened: 0 the write failed with EPIPE and the handling is as
    // expected, 128 + n a signal ended the child, anything else a fault.
    int writeToABrokenPipe (Before before)
    {
        const pid_t child = ::fork();
        if (child == 0)
        {
            struct sigaction action {};
            sigemptyset (&action.sa_mask);
            action.sa_handler = before == Before::handler ? programsOwnHandler
                              : before == Before::ignored ? SIG_IGN : SIG_DFL;
            ::sigaction (SIGPIPE, &action, nullptr);

            BrokenPipes::ignoreForThisProcess();
            BrokenPipes::ignoreForThisProcess();

            struct sigaction now {};
            ::sigaction (SIGPIPE, nullptr, &now);
            const auto expected = before == Before::handler ? programsOwnHandler : SIG_IGN;
            if (now.sa_handler != expected)
                ::_exit (3);

            int fds[2];
            if (::pipe (fds) != 0)
                ::_exit (4);
            ::close (fds[0]);
            const char byte = 'x';
            const auto written = ::write (fds[1], &byte, 1);
            ::_exit (written == -1 && errno == EPIPE ? 0 : 5);
        }
        int status = 0;
        if (child < 0 || ::waitpid (child, &status, 0) != child)
            return -1;
        return WIFSIGNALED (status) ? 128 + WTERMSIG (status) : WEXITSTATUS (status);
    }
}

TEST (BrokenPipes, AWriteToAGoneReaderFailsInsteadOfEndingTheProcessAndAHandlerOfTheProgramStays)
{
    EXPECT_EQ (writeToABrokenPipe (Before::defaultAction), 0) << "128 + 13 is SIGPIPE";
    EXPECT_EQ (writeToABrokenPipe (Before::ignored), 0);
    EXPECT_EQ (writeToABrokenPipe (Before::handler), 0) << "the program's own handler is kept";
}
