#include "library/BackgroundBpmScanner.h"

#include "engine/analysis/TrackAnalysis.h"
#include "engine/formats/AudioFileOpener.h"
#include "library/InterruptibleReader.h"
#include "library/LibraryCache.h"
#include "platform/BackgroundPriority.h"

#include <utility>

struct BackgroundBpmScanner::Worker
{
    Worker (std::shared_ptr<juce::AudioFormatManager> f, LibraryCache& c)
        : formats (std::move (f)), formatManager (*formats), cache (c)
    {
    }


    // Worker thread: one run.
    void run (DetachableWorker::Link& link, const std::function<void (TestPoint)>& testPoint, juce::uint64 runNumber);
    // Worker: moves every batch handed over into the queue, oldest first.
    void takeIncoming();
    void analyseFile (const juce::File& file, DetachableWorker::Link& link);

    std::shared_ptr<juce::AudioFormatManager> formats;
    juce::AudioFormatManager& formatManager;
    // Borrowed from the scanner's owner: touched only through whileOwned.
    LibraryCache& cache;
    // Whether results are wanted (set from the scanner's onResult when a run starts).
    bool wantsResults = false;
    // Held jointly with the scanner; pushed to only while the scanner waits for this run.
    std::shared_ptr<ResultInbox> inbox;

    PushList<Batch> incoming;
    // Whether a run is active, and which: the run number times two, plus
    // one while that run (or the sender starting it) holds the flag. A run
    // gives the flag up or takes it back only while the number is its own,
    // in one compare-and-swap, so a run that was let go of (it takes no lock
    // the sender waits on) can never take the flag from the run that
    // followed it, however long it stalled inside its last look.
    std::atomic<juce::uint64> activeRun { 0 };
    std::atomic<bool> workerIdle { false };
    static constexpr bool isActive (juce::uint64 state) noexcept { return (state & 1) != 0; }
    // Message thread: the flag for a new run when it is free (true, with
    // the new run's number), or false when a run holds it.
    bool takeFlagForNewRun (juce::uint64& run) noexcept
    {
        auto state = activeRun.load();
        while (! isActive (state))
            if (activeRun.compare_exchange_weak (state, ((state >> 1) + 1) * 2 + 1))
            {
                run = (state >> 1) + 1;
                return true;
            }
        return false;
    }
    std::atomic<int> pendingCount { 0 };

    // Worker only (and stop() once the worker has ended).
    std::deque<juce::File> pendingFiles;
    std::unordered_set<juce::String> pendingPaths;

    // The files analysed so far, with what they were then.
    juce::CriticalSection attemptedLock;
    std::unordered_map<juce::String, Signature> attemptedFiles;

    std::atomic<int> analysedCount { 0 };
};

BackgroundBpmScanner::BackgroundBpmScanner (std::shared_ptr<juce::AudioFormatManager> f, LibraryCache& c)
    : formats (std::move (f)), cache (c), worker (std::make_shared<Worker> (formats, cache))
{
    worker->inbox = inbox;
}

BackgroundBpmScanner::~BackgroundBpmScanner()
{
    alive->store (false);
    deliveryTimer.stopTimer();
    stop();
}

int BackgroundBpmScanner::getPendingCount() const noexcept
{
    return worker->pendingCount.load();
}

int BackgroundBpmScanner::getAnalysedCount() const noexcept
{
    return worker->analysedCount.load();
}

void BackgroundBpmScanner::stop (int timeoutMs)
{
    PushList<Batch>::deleteAll (worker->incoming.takeAll());
    // Reads fail once the thread is asked to exit, so it normally leaves
    // within the wait. It is never killed (a cancelled thread takes the
    // process down): one still inside a single read or decoder block after
    // the wait (a mount that stopped answering, nice 19 on a saturated
    // machine) is let go of with the state it holds, and later runs get a
    // state of their own that knows what was analysed so far.
    if (! thread.stop (timeoutMs))
    {
        auto next = std::make_shared<Worker> (formats, cache);
        next->inbox = inbox;
        next->analysedCount.store (worker->analysedCount.load());
        {
            const juce::ScopedLock sl (worker->attemptedLock);
            next->attemptedFiles = worker->attemptedFiles;
        }
        worker = std::move (next);
    }

    auto& w = *worker;
    w.pendingFiles.clear();
    w.pendingPaths.clear();
    w.pendingCount.store (0);
    w.activeRun.store (w.activeRun.load() & ~(juce::uint64) 1);

    // What was queued but not analysed may be asked for again.
    const juce::ScopedLock sl (w.attemptedLock);
    requestedPaths.clear();
    for (const auto& attempted : w.attemptedFiles)
        requestedPaths.insert (attempted.first);
}

void BackgroundBpmScanner::deliverResults()
{
    // Read in this order: files handed over and not taken yet (a run takes
    // them only once it holds the flag), then the flag, then the results (a
    // run gives the flag up only after pushing its last one). A batch handed
    // over after this look starts the timer again.
    auto& w = *worker;
    const bool waiting = ! w.incoming.isEmpty();
    const bool active = Worker::isActive (w.activeRun.load());
    auto* results = inbox->takeAll();
    if (! waiting && ! active && results == nullptr)
    {
        deliveryTimer.stopTimer();
        return;
    }

    // A callback may destroy this scanner: the rest is then freed unread.
    const auto guard = alive;
    while (results != nullptr)
    {
        const std::unique_ptr<Result> current (std::exchange (results, results->next));
        if (! guard->load())
            continue;
        if (onResult)
            onResult (current->file, current->bpm, current->key);
    }
}

bool BackgroundBpmScanner::RequestedPaths::insert (const juce::String& path)
{
    auto& shard = shards[(size_t) ((juce::uint64) path.hashCode64() >> 56) % shardCount];
    const auto buckets = shard.bucket_count();
    const bool added = shard.insert (path).second;
    if (shard.bucket_count() != buckets)
        mostMovedAtOnce = juce::jmax (mostMovedAtOnce, shard.size());
    return added;
}

void BackgroundBpmScanner::RequestedPaths::clear()
{
    for (auto& shard : shards)
        shard.clear();
}

BackgroundBpmScanner::Signature BackgroundBpmScanner::Signature::of (const juce::File& file)
{
    return { file.getSize(), file.getLastModificationTime().toMilliseconds() };
}

void BackgroundBpmScanner::enqueue (const juce::File& file)
{
    enqueueAll ({ file });
}

void BackgroundBpmScanner::enqueueAll (const std::vector<juce::File>& files)
{
    auto batch = std::make_unique<Batch>();
    for (auto& file : files)
    {
        if (requestedPaths.insert (file.getFullPathName()))
            batch->files.push_back (file);
        else
            batch->again.push_back (file);
    }

    if (batch->files.empty() && batch->again.empty())
        return;

    auto& w = *worker;
    w.pendingCount += (int) batch->files.size();
    w.incoming.push (std::move (batch));
    if (testPoint)
        testPoint (TestPoint::batchHandedOver);
    if (! deliveryTimer.isTimerRunning())
        deliveryTimer.startTimer (deliveryIntervalMs);

    juce::uint64 run = 0;
    if (! w.takeFlagForNewRun (run))
    {
        // Only a worker waiting for work is woken: waking one costs the lock
        // of its event, which it may hold while preempted.
        if (w.workerIdle.load())
            thread.notify();
        return;
    }

    // A previous run gave the flag up: from there on it only looks, under
    // its hand-off lock, whether to take the flag back (which it cannot now),
    // and returns. It is let go of without waiting: at nice 19 on a loaded
    // machine it may wait long for a processor before it returns, and the
    // message thread must not wait with it.
    thread.letGoOfEndingRun();
    w.wantsResults = onResult != nullptr;
    thread.start ([state = worker, point = testPoint, run] (DetachableWorker::Link& link) { state->run (link, point, run); });
}

void BackgroundBpmScanner::Worker::takeIncoming()
{
    // Oldest first, so that files are analysed in the order asked.
    auto* oldestFirst = incoming.takeAll();
    for (auto* b = oldestFirst; b != nullptr; b = b->next)
    {
        for (auto& file : b->files)
        {
            pendingPaths.insert (file.getFullPathName());
            pendingFiles.push_back (file);
        }

        // Asked for again: only a file that is not waiting and that changed
        // on disk since its analysis (or was never analysed) goes back in.
        for (auto& file : b->again)
        {
            const auto path = file.getFullPathName();
            if (pendingPaths.count (path) > 0)
                continue;
            const auto now = Signature::of (file);
            {
                const juce::ScopedLock sl (attemptedLock);
                const auto found = attemptedFiles.find (path);
                if (found != attemptedFiles.end() && found->second == now)
                    continue;
            }
            pendingPaths.insert (path);
            pendingFiles.push_back (file);
            ++pendingCount;
        }
    }
    PushList<Batch>::deleteAll (oldestFirst);
}

void BackgroundBpmScanner::Worker::run (DetachableWorker::Link& link, const std::function<void (TestPoint)>& testPoint,
                                        juce::uint64 runNumber)
{
    // The framework keeps a "low" thread at normal priority on Linux.
    BackgroundPriority::lowerCurrentThread();

    for (;;)
    {
        if (link.shouldExit())
            return;

        takeIncoming();
        if (pendingFiles.empty())
        {
            // A batch pushed after this flag was set is either seen by the
            // check below or wakes the wait.
            workerIdle.store (true);
            if (incoming.isEmpty())
                link.wait (idleWaitMs);
            workerIdle.store (false);
            if (link.shouldExit())
                return;
            takeIncoming();

            if (pendingFiles.empty())
            {
                // The flag is given up, and taken back for a batch that came
                // meanwhile, only while it still bears this run's number and
                // the run is not asked to end. A run that was asked to end
                // leaves the flag to the scanner; one that was let go of (a
                // sender restarting the worker lets go of it at once, without
                // any lock) must never take the flag that a later run gave
                // up, or the scanner would say "active" with nothing running,
                // for good: the number makes its swap fail, however long it
                // stalled between its checks.
                link.whileOwned ([&] {
                    auto mine = runNumber * 2 + 1;
                    if (! link.shouldExit())
                        activeRun.compare_exchange_strong (mine, runNumber * 2);
                });
                if (testPoint)
                    testPoint (TestPoint::runEnding);
                // A batch pushed meanwhile: its sender either saw this run
                // active (and only notified it) or starts a run once this one ends.
                bool again = false;
                link.whileOwned ([&] {
                    auto given = runNumber * 2;
                    if (link.shouldExit() || incoming.isEmpty())
                        return;
                    if (testPoint)
                        testPoint (TestPoint::runLooking);
                    again = activeRun.compare_exchange_strong (given, runNumber * 2 + 1);
                });
                if (testPoint)
                    testPoint (TestPoint::runRestartChecked);
                if (again)
                    continue;
                return;
            }
        }

        const auto file = pendingFiles.front();
        pendingFiles.pop_front();
        pendingPaths.erase (file.getFullPathName());
        --pendingCount;

        analyseFile (file, link);
        link.wait (pauseBetweenFilesMs);
    }
}

void BackgroundBpmScanner::Worker::analyseFile (const juce::File& file, DetachableWorker::Link& link)
{
    if (! file.existsAsFile() || link.shouldExit())
        return;

    const auto markAttempted = [this, &file, signature = Signature::of (file)] {
        const juce::ScopedLock sl (attemptedLock);
        attemptedFiles[file.getFullPathName()] = signature;
    };

    // Regular files only (checked before the open: a FIFO would block it).
    juce::String whyNot;
    auto opened = AudioFileOpener::open (formatManager, file, whyNot);
    if (opened == nullptr || opened->sampleRate <= 0.0 || opened->numChannels == 0)
    {
        markAttempted();
        return;
    }

    InterruptibleReader reader (std::move (opened), [&link] { return link.shouldExit(); });
    if (link.shouldExit())
        return;

    const auto analysis = TrackAnalysis::analyse (reader, keyWindowSeconds, TrackAnalysis::tempo | TrackAnalysis::key);
    if (reader.wasInterrupted() || link.shouldExit())
        return;

    double bpm = analysis.beat.measured ? analysis.beat.bpm : 0.0;
    if (bpm < 40.0 || bpm > 250.0)
        bpm = 0.0;

    const auto& k = analysis.keyResult;
    const auto key = (k.display.isNotEmpty() && k.display != "--") ? k.display : k.camelot;

    ++analysedCount;
    markAttempted();

    if (! wantsResults)
        return;

    // Only while the scanner still waits for this run: once it let go, the
    // cache and the message queue may be gone.
    link.whileOwned ([&] {
        cache.updateAnalysis (file, bpm, key);
        inbox->push (std::make_unique<Result> (Result { file, bpm, key, nullptr }));
    });
}
