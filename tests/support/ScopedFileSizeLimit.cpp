/*
 * Lowers only the soft file-size limit and keeps the hard one. The destructor puts back the saved
 * limit and SIGXFSZ handler.
 */
#include "support/ScopedFileSizeLimit.h"

#include <csignal>

ScopedFileSizeLimit::ScopedFileSizeLimit (rlim_t bytes)
{
    previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    if (getrlimit (RLIMIT_FSIZE, &previous) != 0)
        return;
    rlimit limited = previous;
    limited.rlim_cur = bytes;
    applied = setrlimit (RLIMIT_FSIZE, &limited) == 0;
}

ScopedFileSizeLimit::~ScopedFileSizeLimit()
{
    if (applied)
        setrlimit (RLIMIT_FSIZE, &previous);
    // SIG_ERR means the first signal call failed, so the default action is restored in its place.
    std::signal (SIGXFSZ, previousHandler == SIG_ERR ? SIG_DFL : previousHandler);
}
