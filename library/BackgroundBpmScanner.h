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
// other on a low-priority thread ("AudioBackgroundScanner", nice 19 on
// Linux). Each result goes into the metadata cache and, posted to the message
// thread, to onResult. An unmeasurable tempo is reported as 0, never as the
// detector's default.
//
// Files reach the worker without a lock the message thread could wait on: a
// thread at nice 19 that is preempted while holding a lock holds it for as
// long as the scheduler leaves it waiting (tens of milliseconds under load).
// The message thread keeps its own record of the files asked for and hands
// new ones over as a batch pushed onto a lock-free list, which the worker
// takes whole. The attempted lock guards the files analysed so far; the
// message thread takes it only in stop().
class BackgroundBpmScanner : public juce::Thread
{
public:
    BackgroundBpmScanner (juce::AudioFormatManager& formats, LibraryCache& cache);
    ~BackgroundBpmScanner() override;

    // Set once before the first enqueue; called on the message thread.
    std::function<void (const juce::File&, double bpm, const juce::String& key)> onResult;

    // Message thread. A file already waiting in the queue is not queued again.
    // One analysed before in this run (with or without a result) is analysed
    // again only when its size or modification time changed since: the worker
    // decides that (it looks at the file), so asking again costs the message
    // thread nothing. Starts the thread when it is idle.
    void enqueue (const juce::File& file);
    void enqueueAll (const std::vector<juce::File>& files);

    // Message thread. Empties the queue and stops the thread: an analysis in
    // progress is broken off at its next block, so this returns well within
    // the wait.
    void stop (int timeoutMs = 2000);

    int getPendingCount() const noexcept { return pendingCount.load(); }
    int getAnalysedCount() const noexcept { return analysedCount.load(); }

    static constexpr int idleWaitMs = 500;
    static constexpr int pauseBetweenFilesMs = 40;
    static constexpr double keyWindowSeconds = 45.0;

private:
    struct Batch
    {
        std::vector<juce::File> files;
        // Files asked for before in this run: queued only when they are not
        // waiting already and changed since they were analysed.
        std::vector<juce::File> again;
        Batch* next = nullptr;
    };

    // What a file was when it was analysed.
    struct Signature
    {
        juce::int64 size = -1, modTime = 0;
        static Signature of (const juce::File& file);
        bool operator== (const Signature& other) const noexcept { return size == other.size && modTime == other.modTime; }
    };

    void run() override;
    // Worker: moves every batch handed over into the queue, oldest first.
    void takeIncoming();
    void analyseFile (const juce::File& file);
    static void deleteBatches (Batch* list);

    juce::AudioFormatManager& formatManager;
    LibraryCache& cache;

    // Message thread only: the files asked for in this run.
    std::unordered_set<juce::String> requestedPaths;

    std::atomic<Batch*> incoming { nullptr };
    std::atomic<bool> workerActive { false }, workerIdle { false };
    std::atomic<int> pendingCount { 0 };

    // Worker only (and stop() once the worker has ended).
    std::deque<juce::File> pendingFiles;
    std::unordered_set<juce::String> pendingPaths;

    // The files analysed so far, with what they were then.
    juce::CriticalSection attemptedLock;
    std::unordered_map<juce::String, Signature> attemptedFiles;

    std::atomic<int> analysedCount { 0 };

    JUCE_DECLARE_NON_COPYABLE (BackgroundBpmScanner)
};
