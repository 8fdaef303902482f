#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

// One job at a time on a thread of its own: start() hands a job over and
// returns at once, wait() returns when it is done. When no thread could be
// started, start() runs the job itself.
class HelperThread
{
public:
    HelperThread();
    ~HelperThread();

    // The previous job must have been waited for.
    void start (std::function<void()> job);
    void wait();

private:
    void run();

    std::mutex lock;
    std::condition_variable changed;
    std::function<void()> pending;
    bool busy = false, quit = false;
    std::thread worker;
};
