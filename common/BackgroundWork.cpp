/*
 * Keeps one process-wide count of running workers under a mutex: launch raises it before it starts
 * a detached thread, the thread lowers it when its work ends, and waitForAll sleeps on a condition
 * variable until the count reaches zero.
 */
#include "common/BackgroundWork.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace
{
    struct Counter
    {
        std::mutex lock;
        std::condition_variable ended;
        int running = 0;
    };

    // Lives until the process ends: a worker that outlasts the wait at exit
    // still counts itself out.
    Counter& counter()
    {
        static auto* c = new Counter();
        return *c;
    }
}

bool BackgroundWork::launch (std::function<void()> work)
{
    auto& c = counter();
    {
        const std::lock_guard<std::mutex> guard (c.lock);
        // The worker is counted before its thread exists, so waitForAll cannot see zero while a
        // started worker has not yet counted itself in.
        ++c.running;
    }

    try
    {
        std::thread ([work = std::move (work)]() mutable
        {
            work();
            // What the work holds goes before it counts itself out.
            work = nullptr;
            auto& c = counter();
            const std::lock_guard<std::mutex> guard (c.lock);
            --c.running;
            c.ended.notify_all();
        }).detach();
        return true;
    }
    catch (const std::system_error&)
    {
        // std::thread throws std::system_error when no thread can start; the count is undone and
        // any waiters are woken.
        const std::lock_guard<std::mutex> guard (c.lock);
        --c.running;
        c.ended.notify_all();
        return false;
    }
}

bool BackgroundWork::waitForAll (int timeoutMs)
{
    auto& c = counter();
    std::unique_lock<std::mutex> guard (c.lock);
    return c.ended.wait_for (guard, std::chrono::milliseconds (timeoutMs), [&c] { return c.running == 0; });
}

int BackgroundWork::running()
{
    auto& c = counter();
    const std::lock_guard<std::mutex> guard (c.lock);
    return c.running;
}
