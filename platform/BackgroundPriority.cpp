#include "platform/BackgroundPriority.h"

#include <cerrno>
#include <sched.h>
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
    // On Linux both act on the calling thread only when given its thread id.
    sched_param param {};
    param.sched_priority = 0;
    const bool idle = ::sched_setscheduler ((pid_t) currentThreadId(), SCHED_IDLE, &param) == 0;
    const bool niced = ::setpriority (PRIO_PROCESS, currentThreadId(), 19) == 0;
    return idle || niced;
}

int BackgroundPriority::currentNice()
{
    errno = 0;
    return ::getpriority (PRIO_PROCESS, currentThreadId());
}

bool BackgroundPriority::currentIsIdleScheduled()
{
    return ::sched_getscheduler ((pid_t) currentThreadId()) == SCHED_IDLE;
}
