/*
 * Runs one job at a time on a worker thread. start() stores the job and sets busy under the lock,
 * run() takes the job, runs it outside the lock and clears busy, and wait() blocks until busy is
 * false. All three signal through one condition variable.
 */
#include "engine/analysis/HelperThread.h"

HelperThread::HelperThread()
{
    try
    {
        worker = std::thread ([this] { run(); });
    }
    catch (const std::system_error&)
    {
        // start() runs jobs in place.
    }
}

HelperThread::~HelperThread()
{
    if (! worker.joinable())
        return;

    {
        const std::lock_guard<std::mutex> guard (lock);
        quit = true;
    }
    changed.notify_all();
    worker.join();
}

void HelperThread::start (std::function<void()> job)
{
    if (! worker.joinable())
    {
        job();
        return;
    }

    {
        const std::lock_guard<std::mutex> guard (lock);
        pending = std::move (job);
        busy = true;
    }
    changed.notify_all();
}

void HelperThread::wait()
{
    std::unique_lock<std::mutex> guard (lock);
    changed.wait (guard, [this] { return ! busy; });
}

void HelperThread::run()
{
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> guard (lock);
            changed.wait (guard, [this] { return busy || quit; });
            // Quit ends the loop only when no job is pending, so a job already started still runs
            // before the destructor's join returns.
            if (! busy)
                return;
            job = std::move (pending);
        }

        job();

        {
            const std::lock_guard<std::mutex> guard (lock);
            busy = false;
        }
        changed.notify_all();
    }
}
