#pragma once

#include "common/PushList.h"
#include "library/DetachableWorker.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_events/juce_events.h>

#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class LibraryCache;

// Tempo and key of library tracks whose tags gave none, one file after the
// other on a low-priority thread ("AudioBackgroundScanner", nice 19 on
// Linux). Each result goes into the metadata cache and, through a lock-free
// list that a timer of the scanner's empties every 100 ms on the message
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
//
// The worker's queue and records live in a state it holds jointly with the
// scanner, and it holds the formats jointly too: a stop that finds it still
// inside one file after its wait lets go of it (see DetachableWorker), and
// it then ends by itself without touching the cache or posting anything.
class BackgroundBpmScanner
{
public:
    BackgroundBpmScanner (std::shared_ptr<juce::AudioFormatManager> formats, LibraryCache& cache);
    ~BackgroundBpmScanner();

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
    // progress is broken off at its next block, so this normally returns well
    // within the wait, and never waits longer (a thread still inside one
    // block then is let go of).
    void stop (int timeoutMs = stopWaitMs);
    // Message thread: the analysis is asked to end without waiting for it;
    // a stop follows.
    void askToStop() { thread.askToStop(); }

    int getPendingCount() const noexcept;
    int getAnalysedCount() const noexcept;
    // Message thread: a run of the worker has started and not ended.
    bool isThreadRunning() const { return thread.isRunning(); }

    static constexpr int stopWaitMs = 2000;

    static constexpr int idleWaitMs = 500;
    static constexpr int pauseBetweenFilesMs = 40;
    static constexpr double keyWindowSeconds = 45.0;

    // What the tests reach inside (defined by the test that uses it).
    struct TestAccess;

private:
    // A test seam, set only through TestAccess before the first enqueue:
    // called on the worker as a run that found nothing more to do ends (once
    // it gave up its active flag, and once it looked again for a batch that
    // came meanwhile, and inside that look once it found a batch and is
    // about to take the flag back), and on the message thread between
    // handing a batch over and waking or starting the worker.
    enum class TestPoint { runEnding, runLooking, runRestartChecked, batchHandedOver };
    std::function<void (TestPoint)> testPoint;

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

    // The worker's queue, records and counts, held jointly by the scanner and
    // the thread (defined with the worker's code).
    struct Worker;

    // Results on their way to the message thread: pushed by the worker onto
    // a lock-free list, taken by a timer of the scanner's. Never posted as
    // messages: the framework's message queue has a lock that the message
    // thread takes for every message it handles, and a thread at nice 19
    // preempted while holding it (it allocates under it) would hold the
    // window's input for as long as the scheduler leaves it waiting.
    struct Result
    {
        juce::File file;
        double bpm = 0.0;
        juce::String key;
        Result* next = nullptr;
    };
    using ResultInbox = PushList<Result>;

    struct DeliveryTimer : juce::Timer
    {
        explicit DeliveryTimer (BackgroundBpmScanner& s) : scanner (s) {}
        void timerCallback() override { scanner.deliverResults(); }
        BackgroundBpmScanner& scanner;
    };

    // Message thread: hands the results that came to onResult; the timer
    // stops once no run is active and nothing is left.
    void deliverResults();
    static constexpr int deliveryIntervalMs = 100;

    std::shared_ptr<juce::AudioFormatManager> formats;
    LibraryCache& cache;

    // The files asked for in this run, in shards picked by the path's hash:
    // a shard that fills up is rehashed alone, so that the request that
    // makes it grow moves a 256th of the paths, never all of them (an import
    // asks for tens of thousands of files, a slice at a time, on the message
    // thread).
    struct RequestedPaths
    {
        static constexpr size_t shardCount = 256;
        std::array<std::unordered_set<juce::String>, shardCount> shards;
        // The most paths one insertion had to move (a shard's growth).
        size_t mostMovedAtOnce = 0;

        bool insert (const juce::String& path);
        void clear();
    };

    // Message thread only.
    RequestedPaths requestedPaths;

    std::shared_ptr<ResultInbox> inbox = std::make_shared<ResultInbox>();
    std::shared_ptr<Worker> worker;
    DetachableWorker thread { "AudioBackgroundScanner" };
    DeliveryTimer deliveryTimer { *this };

    // Cleared by the destructor; a delivery checks it after each callback.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (BackgroundBpmScanner)
};
