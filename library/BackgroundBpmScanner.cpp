#include "library/BackgroundBpmScanner.h"

#include "engine/analysis/TrackAnalysis.h"
#include "engine/formats/AudioFileOpener.h"
#include "library/InterruptibleReader.h"
#include "library/LibraryCache.h"
#include "platform/BackgroundPriority.h"

#include <utility>

BackgroundBpmScanner::BackgroundBpmScanner (juce::AudioFormatManager& formats, LibraryCache& c)
    : juce::Thread ("AudioBackgroundScanner"), formatManager (formats), cache (c)
{
}

BackgroundBpmScanner::~BackgroundBpmScanner()
{
    stop();
}

void BackgroundBpmScanner::deleteBatches (Batch* list)
{
    while (list != nullptr)
        delete std::exchange (list, list->next);
}

void BackgroundBpmScanner::stop (int timeoutMs)
{
    deleteBatches (incoming.exchange (nullptr));
    signalThreadShouldExit();
    notify();
    // Reads fail once the thread is asked to exit, so it leaves within the
    // wait. It is never killed (a cancelled thread takes the process down):
    // at nice 19 on a saturated machine it may need longer, and gets it.
    if (! waitForThreadToExit (timeoutMs))
        waitForThreadToExit (-1);

    pendingFiles.clear();
    pendingPaths.clear();
    pendingCount.store (0);
    workerActive.store (false);

    // What was queued but not analysed may be asked for again.
    const juce::ScopedLock sl (attemptedLock);
    requestedPaths.clear();
    for (const auto& attempted : attemptedFiles)
        requestedPaths.insert (attempted.first);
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
        if (requestedPaths.insert (file.getFullPathName()).second)
            batch->files.push_back (file);
        else
            batch->again.push_back (file);
    }

    if (batch->files.empty() && batch->again.empty())
        return;

    pendingCount += (int) batch->files.size();
    auto* pushed = batch.release();
    pushed->next = incoming.load();
    while (! incoming.compare_exchange_weak (pushed->next, pushed))
    {
    }

    if (workerActive.exchange (true))
    {
        // Only a worker waiting for work is woken: waking one costs the lock
        // of its event, which it may hold while preempted.
        if (workerIdle.load())
            notify();
        return;
    }

    // A previous run that decided to end holds no lock and returns at once.
    waitForThreadToExit (1000);
    startThread (juce::Thread::Priority::low);
}

void BackgroundBpmScanner::takeIncoming()
{
    auto* list = incoming.exchange (nullptr);

    // Pushed newest first: reversed, so that files are analysed in the order asked.
    Batch* oldestFirst = nullptr;
    while (list != nullptr)
    {
        auto* next = list->next;
        list->next = oldestFirst;
        oldestFirst = list;
        list = next;
    }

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
    deleteBatches (oldestFirst);
}

void BackgroundBpmScanner::run()
{
    // The framework keeps a "low" thread at normal priority on Linux.
    BackgroundPriority::lowerCurrentThread();

    for (;;)
    {
        if (threadShouldExit())
            return;

        takeIncoming();
        if (pendingFiles.empty())
        {
            // A batch pushed after this flag was set is either seen by the
            // check below or wakes the wait.
            workerIdle.store (true);
            if (incoming.load() == nullptr)
                wait (idleWaitMs);
            workerIdle.store (false);
            if (threadShouldExit())
                return;
            takeIncoming();

            if (pendingFiles.empty())
            {
                workerActive.store (false);
                // A batch pushed meanwhile: its sender either saw this thread
                // active (and only notified it) or starts it again once it ends.
                bool expected = false;
                if (incoming.load() != nullptr && workerActive.compare_exchange_strong (expected, true))
                    continue;
                return;
            }
        }

        const auto file = pendingFiles.front();
        pendingFiles.pop_front();
        pendingPaths.erase (file.getFullPathName());
        --pendingCount;

        analyseFile (file);
        wait (pauseBetweenFilesMs);
    }
}

void BackgroundBpmScanner::analyseFile (const juce::File& file)
{
    if (! file.existsAsFile() || threadShouldExit())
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

    InterruptibleReader reader (std::move (opened), [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return;

    const auto analysis = TrackAnalysis::analyse (reader, keyWindowSeconds, TrackAnalysis::tempo | TrackAnalysis::key);
    if (reader.wasInterrupted() || threadShouldExit())
        return;

    double bpm = analysis.beat.measured ? analysis.beat.bpm : 0.0;
    if (bpm < 40.0 || bpm > 250.0)
        bpm = 0.0;

    const auto& k = analysis.keyResult;
    const auto key = (k.display.isNotEmpty() && k.display != "--") ? k.display : k.camelot;

    ++analysedCount;
    markAttempted();

    if (! onResult)
        return;

    cache.updateAnalysis (file, bpm, key);
    juce::MessageManager::callAsync ([callback = onResult, file, bpm, key] { callback (file, bpm, key); });
}
