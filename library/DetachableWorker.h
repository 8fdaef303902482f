#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

// One run at a time of a library worker thread that its owner can stop
// waiting for. A read on a mount that stopped answering, or a decoder inside
// one huge damaged file, can keep a thread in a single call for longer than
// the message thread can wait, and a thread cancelled in the middle of a read
// takes the process down. So the owner waits a bounded time and then lets go
// of the run instead:
//
// - the run holds, jointly with the owner or as its own copy, everything it
//   touches (this link, its own state, the audio formats), so nothing it
//   uses goes away under it;
// - what the owner owns and the run may only borrow (the metadata cache, the
//   message queue) is touched through Link::whileOwned, under the link's
//   hand-off lock; the owner takes that lock once to let go, and from then
//   on whileOwned no longer runs anything;
// - the thread is detached, and frees the run's state when its call returns.
//   The end of the program does not wait for it: a process may end with such
//   a thread still inside its call, which by then touches only what it holds.
//
// The owner's side (start, stop, notify, isRunning) is used from one thread,
// the message thread.
class DetachableWorker
{
public:
    // Shared by the owner and one run.
    class Link
    {
    public:
        // Worker: the owner asked this run to end.
        bool shouldExit() const noexcept { return exitRequested.load(); }

        // Worker: sleeps up to ms; a notify or the request to end wakes it.
        void wait (int ms) { wake.wait (ms); }

        // Worker: runs fn under the hand-off lock unless the owner has let go
        // of this run; true when it ran. fn must be short and never wait on a
        // file: the owner's stop takes this lock.
        template <typename Fn>
        bool whileOwned (Fn&& fn)
        {
            const std::lock_guard<std::mutex> lock (handOff);
            if (abandoned)
                return false;
            fn();
            return true;
        }

    private:
        friend class DetachableWorker;
        std::atomic<bool> exitRequested { false };
        juce::WaitableEvent wake;
        juce::WaitableEvent finished { true };
        std::mutex handOff;
        bool abandoned = false;
    };

    explicit DetachableWorker (juce::String threadName);
    // Lets go of a run still going at once (owners stop theirs first).
    ~DetachableWorker();

    // Runs body on a new thread. A previous run must have been stopped.
    void start (std::function<void (Link&)> body);

    // Asks the run to end and waits up to timeoutMs for it. True when it
    // ended (the thread is joined); false when it was let go of. Either way,
    // once this returns the run touches nothing of the owner's.
    bool stop (int timeoutMs);
    // Asks the run to end without waiting for it (stop follows), so that
    // several workers end side by side.
    void askToStop();

    // Lets go of a run that has ended its work and only returns (its body
    // touches nothing of the owner's once it decided to end, whether it is
    // asked to end or not), without waiting for anything, not even for the
    // thread to be scheduled again: a thread at the lowest priority on a
    // loaded machine can wait hundreds of milliseconds for a processor. The
    // run is asked to end and its thread detached; a start may follow at once.
    void letGoOfEndingRun();

    // Wakes the run's wait.
    void notify();

    // A run was started and has not returned (false once let go of).
    bool isRunning() const;

private:
    const juce::String threadName;
    std::shared_ptr<Link> link;
    std::thread thread;

    JUCE_DECLARE_NON_COPYABLE (DetachableWorker)
};
