#include "library/BackgroundBpmScanner.h"

#include "engine/analysis/TrackAnalysis.h"
#include "library/InterruptibleReader.h"
#include "library/LibraryCache.h"
#include "platform/BackgroundPriority.h"

BackgroundBpmScanner::BackgroundBpmScanner (juce::AudioFormatManager& formats, LibraryCache& c)
    : juce::Thread ("AudioBackgroundScanner"), formatManager (formats), cache (c)
{
}

BackgroundBpmScanner::~BackgroundBpmScanner()
{
    stop();
}

void BackgroundBpmScanner::stop (int timeoutMs)
{
    {
        const juce::ScopedLock sl (queueLock);
        pendingFiles.clear();
        pendingPaths.clear();
    }
    signalThreadShouldExit();
    notify();
    // Reads fail once the thread is asked to exit, so it leaves within the
    // wait. It is never killed (a cancelled thread takes the process down):
    // at nice 19 on a saturated machine it may need longer, and gets it.
    if (! waitForThreadToExit (timeoutMs))
        waitForThreadToExit (-1);

    const juce::ScopedLock sl (queueLock);
    workerActive = false;
}

int BackgroundBpmScanner::getPendingCount() const
{
    const juce::ScopedLock sl (queueLock);
    return (int) pendingFiles.size();
}

void BackgroundBpmScanner::enqueue (const juce::File& file)
{
    enqueueAll ({ file });
}

void BackgroundBpmScanner::enqueueAll (const std::vector<juce::File>& files)
{
    bool mustStart = false;
    {
        const juce::ScopedLock sl (queueLock);
        bool added = false;
        for (auto& file : files)
        {
            const auto path = file.getFullPathName();
            if (attemptedFiles.count (path) > 0 || path == currentPath)
                continue;

            if (pendingPaths.insert (path).second)
                pendingFiles.push_back (file);
            added = true;
        }

        if (! added)
            return;

        if (! workerActive)
        {
            workerActive = true;
            mustStart = true;
        }
    }

    notify();

    if (mustStart)
    {
        // A previous run that decided to end holds no lock and returns at once.
        waitForThreadToExit (1000);
        startThread (juce::Thread::Priority::low);
    }
}

void BackgroundBpmScanner::run()
{
    // The framework keeps a "low" thread at normal priority on Linux.
    BackgroundPriority::lowerCurrentThread();

    for (;;)
    {
        if (threadShouldExit())
        {
            const juce::ScopedLock sl (queueLock);
            workerActive = false;
            return;
        }

        juce::File file;
        {
            queueLock.enter();
            if (pendingFiles.empty())
            {
                queueLock.exit();
                wait (idleWaitMs);
                queueLock.enter();

                if (pendingFiles.empty() || threadShouldExit())
                {
                    workerActive = false;
                    queueLock.exit();
                    return;
                }
            }

            file = pendingFiles.front();
            pendingFiles.pop_front();
            pendingPaths.erase (file.getFullPathName());
            currentPath = file.getFullPathName();
            queueLock.exit();
        }

        analyseFile (file);
        {
            const juce::ScopedLock sl (queueLock);
            currentPath.clear();
        }
        wait (pauseBetweenFilesMs);
    }
}

void BackgroundBpmScanner::analyseFile (const juce::File& file)
{
    if (! file.existsAsFile() || threadShouldExit())
        return;

    const auto markAttempted = [this, &file] {
        const juce::ScopedLock sl (queueLock);
        attemptedFiles.insert (file.getFullPathName());
    };

    std::unique_ptr<juce::AudioFormatReader> opened { formatManager.createReaderFor (file) };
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
