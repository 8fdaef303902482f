#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <deque>
#include <functional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class LibraryCache;

// Tempo and key of library tracks whose tags gave none, one file after the
// other on a low-priority thread ("AudioBackgroundScanner", nice 19 on Linux). Each result goes into the metadata cache and, posted to
// the message thread, to onResult. An unmeasurable tempo is reported as 0,
// never as the detector's default.
//
// The queue lock guards the queue and workerActive only; it is never held
// while waiting, analysing, touching the cache or posting.
class BackgroundBpmScanner : public juce::Thread
{
public:
    BackgroundBpmScanner (juce::AudioFormatManager& formats, LibraryCache& cache);
    ~BackgroundBpmScanner() override;

    // Set once before the first enqueue; called on the message thread.
    std::function<void (const juce::File&, double bpm, const juce::String& key)> onResult;

    // Message thread. A file already queued or being analysed, or one analysed
    // before in this run (with or without a result), is not queued again:
    // every file is analysed once. Starts the thread when it is idle.
    void enqueue (const juce::File& file);
    // The same for many files under one hold of the queue lock.
    void enqueueAll (const std::vector<juce::File>& files);

    // Empties the queue and stops the thread: an analysis in progress is broken
    // off at its next block, so this returns well within the wait.
    void stop (int timeoutMs = 2000);

    int getPendingCount() const;
    int getAnalysedCount() const noexcept { return analysedCount.load(); }

    static constexpr int idleWaitMs = 500;
    static constexpr int pauseBetweenFilesMs = 40;
    static constexpr double keyWindowSeconds = 45.0;

private:
    void run() override;
    void analyseFile (const juce::File& file);

    juce::AudioFormatManager& formatManager;
    LibraryCache& cache;

    juce::CriticalSection queueLock;
    std::deque<juce::File> pendingFiles;
    std::unordered_set<juce::String> pendingPaths;
    bool workerActive = false;
    juce::String currentPath;
    // Files analysed (or found unreadable) in this run.
    std::unordered_set<juce::String> attemptedFiles;

    std::atomic<int> analysedCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (BackgroundBpmScanner)
};
