#include "library/DetachableWorker.h"

DetachableWorker::DetachableWorker (juce::String name) : threadName (std::move (name))
{
}

DetachableWorker::~DetachableWorker()
{
    stop (0);
}

void DetachableWorker::start (std::function<void (Link&)> body)
{
    jassert (! thread.joinable());
    link = std::make_shared<Link>();
    // The thread's closure holds the link and the body (with whatever state
    // the body holds): both live until the thread is done with them, whether
    // the owner still waits for it or not.
    thread = std::thread ([runLink = link, name = threadName, work = std::move (body)] {
        juce::Thread::setCurrentThreadName (name);
        work (*runLink);
        runLink->finished.signal();
    });
}

bool DetachableWorker::stop (int timeoutMs)
{
    if (! thread.joinable())
        return true;

    link->exitRequested.store (true);
    link->wake.signal();

    bool ended = link->finished.wait (timeoutMs);
    if (ended)
    {
        thread.join();
    }
    else
    {
        // The run still runs its call. Taking the hand-off lock waits at most
        // for one short step of it; after that it touches nothing of ours.
        {
            const std::lock_guard<std::mutex> lock (link->handOff);
            link->abandoned = true;
        }
        thread.detach();
    }
    link.reset();
    return ended;
}

void DetachableWorker::letGoOfEndingRun()
{
    if (! thread.joinable())
        return;
    // Neither the run's events nor its hand-off lock are taken here: the run
    // may be preempted holding any of them.
    link->exitRequested.store (true);
    thread.detach();
    link.reset();
}

void DetachableWorker::askToStop()
{
    if (link == nullptr)
        return;
    link->exitRequested.store (true);
    link->wake.signal();
}

void DetachableWorker::notify()
{
    if (link != nullptr)
        link->wake.signal();
}

bool DetachableWorker::isRunning() const
{
    return thread.joinable() && ! link->finished.wait (0);
}
