#pragma once

#include "common/PushList.h"
#include "library/LibraryCacheJson.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

// Tags, length, tempo and key of every audio file the library has seen, valid
// while the file's modification time and size are unchanged, kept between
// runs in "library_cache.json" in the "Dravik" application-data folder.
//
// Threads: any. The map lock guards the map, the dirty flag and the load
// state and is held only for map work (never for file access); the save lock
// serialises saves (order: save lock, then map lock). Loading and the saves
// that analysis results ask for run on the cache's own worker thread
// ("LibCacheWriter"), never on the caller's.
class LibraryCache
{
public:
    // The process-wide cache. It is never destroyed (worker threads may use it
    // until the process ends); the application saves it with saveAtShutdown.
    static LibraryCache& getInstance();

    // Starts loading the process-wide cache in the background (cheap; the
    // application calls it early so that the file is read while the window opens).
    static void preload();

    // Saves the process-wide cache when it was created, after stopping its
    // worker. Called by the application once the library's scanners and
    // analysis have stopped.
    static void saveAtShutdown();

    // "library_cache.json" in the "Dravik" application-data folder (the folder
    // is created when missing).
    static juce::File getCacheFile();

    // At start: the temporary files of saves that a killed process left
    // beside the cache file (also the framework's temporary names that
    // earlier versions used), never one another running instance is writing.
    static int removeLeftovers (const juce::File& cacheFile = getCacheFile());

    // A cache kept in the given file; starts loading it on the worker thread.
    explicit LibraryCache (const juce::File& file);
    ~LibraryCache();

    // True with a copy of the record when the file's current modification time
    // and size match it. Before the file has been read this is a miss (it never
    // waits for the load).
    bool lookup (const juce::File& file, LibraryCacheEntry& out);
    // The same with the file's modification time (ms) and size already read.
    bool lookup (const juce::File& file, juce::int64 modTime, juce::int64 size, LibraryCacheEntry& out);

    // Stores (or replaces) the record of a file; marks the cache dirty.
    void put (const juce::File& file, const LibraryCacheEntry& entry);

    // Adds analysis results to an existing record (a tempo above 0, a key
    // other than "" and "--"); marks the cache dirty and, when the last save is
    // more than 25 s ago, asks the worker to save. Never waits for the map lock
    // (the message thread calls it while a save may be copying the map): when
    // the lock is busy the result is queued and applied by the next operation.
    void updateAnalysis (const juce::File& file, double bpm, const juce::String& key);

    // Writes the file when the cache is dirty or the file is missing. Waits for
    // the load first (so that a save never replaces the file with less than it
    // held). True when the file is up to date afterwards.
    bool save();

    // Asks the worker thread to save (returns at once).
    void requestSave();

    // Waits up to timeoutMs for the file to have been read; true when it has.
    bool waitUntilLoaded (int timeoutMs);
    bool isLoaded() const;

    bool isDirty() const;
    size_t size() const;
    juce::File getFile() const { return file; }

    // Stops the worker thread (a save it is running finishes first).
    void stopWorker();

    // The record as stored, whatever the file looks like now (tests, diagnostics).
    bool getStoredEntry (const juce::String& fullPath, LibraryCacheEntry& out) const;

private:
    void workerLoop();
    void load();
    // With the map lock held: applies analysis results queued meanwhile.
    void applyQueuedAnalysisLocked();
    void applyAnalysisLocked (const juce::String& path, double bpm, const juce::String& key);

    const juce::File file;

    mutable std::mutex mapLock;
    LibraryCacheMap entries;
    bool dirty = false;
    bool loaded = false;
    juce::uint32 lastSaveMs = 0;
    // Analysis results for files whose records were not read yet.
    std::vector<std::tuple<juce::String, double, juce::String>> analysisBeforeLoad;

    std::mutex saveLock;

    // Analysis results that arrived while the map lock was busy, pushed onto
    // a lock-free list (newest first) and applied by whoever next holds the
    // map lock. No lock here: the analysis thread runs at the lowest
    // priority, and a lock it held while preempted would hold the message
    // thread for as long as the scheduler leaves it waiting.
    struct QueuedAnalysis
    {
        juce::String path;
        double bpm = 0.0;
        juce::String key;
        QueuedAnalysis* next = nullptr;
    };
    PushList<QueuedAnalysis> queuedAnalysis;

    std::mutex workerMutex;
    std::condition_variable workerWake;
    std::condition_variable loadedSignal;
    bool saveRequested = false;
    bool workerShouldStop = false;
    std::thread worker;

    JUCE_DECLARE_NON_COPYABLE (LibraryCache)
};
