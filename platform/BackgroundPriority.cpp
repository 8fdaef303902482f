#include "platform/BackgroundPriority.h"

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace
{
    id_t currentThreadId()
    {
        return (id_t) ::syscall (SYS_gettid);
    }
}

bool BackgroundPriority::lowerCurrentThread()
{
    // On Linux this acts on the calling thread only when given its thread id.
    return ::setpriority (PRIO_PROCESS, currentThreadId(), 19) == 0;
}

int BackgroundPriority::currentNice()
{
    errno = 0;
    return ::getpriority (PRIO_PROCESS, currentThreadId());
}
