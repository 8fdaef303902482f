#include "platform/BrokenPipes.h"

#include <csignal>

void BrokenPipes::ignoreForThisProcess()
{
    // Looked at on every call (two threads that both find the default both
    // set the same thing), so a handling someone set in between is kept.
    struct sigaction current {};
    if (::sigaction (SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL)
    {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset (&ignore.sa_mask);
        ::sigaction (SIGPIPE, &ignore, nullptr);
    }
}
