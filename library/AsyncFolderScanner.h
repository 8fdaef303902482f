#pragma once

#include "common/TrackItem.h"
#include "library/DetachableWorker.h"
#include "platform/FileIdentity.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <atomic>
#include <functional>
#include <memory>
#include <set>
#include <vector>

class LibraryCache;

// Walks a folder tree on its own thread ("AsyncFolderScanner"), turns every
// audio file into a TrackItem (from the metadata cache when it knows the file
// unchanged, else from the file's tags) and hands the items to the owner on
// the message thread in batches of at most 60 items or 120 ms. One scan at a
// time: starting a scan stops the running one, and nothing of a stopped or
// superseded scan reaches the owner (every delivery carries the scan's
// generation and is dropped when it is no longer current).
//
// The walk lists a folder's files before entering its sub-folders, skips
// hidden files and the recycle and index folders of removable drives, lists
// only regular files (no FIFO, device or link to nothing), never
// enters a folder it has already visited through a link, and never enters
// /proc, /sys or /dev.
//
// Stopping waits at most stopWaitMs for the walk; one still inside a file
// then (a mount that stopped answering) is let go of (see DetachableWorker):
// it holds the formats and its own state jointly, and touches the cache and
// the message queue only while the scanner still waits for it.
class AsyncFolderScanner
{
public:
    explicit AsyncFolderScanner (std::shared_ptr<juce::AudioFormatManager> formats);
    AsyncFolderScanner (std::shared_ptr<juce::AudioFormatManager> formats, LibraryCache& cache);
    ~AsyncFolderScanner();

    // Message thread only; called only for the current generation.
    std::function<void (const std::vector<TrackItem>& items, juce::uint64 generation)> onBatch;
    std::function<void (int foundCount, const juce::String& folderName, juce::uint64 generation)> onProgress;
    std::function<void (int foundCount, juce::uint64 generation)> onFinished;

    // Message thread. An empty label uses the folder's name.
    void startScan (const juce::File& folder, const juce::String& label);
    void stopScan();
    // Message thread: the scan is asked to end without waiting for it; a
    // stopScan follows.
    void askToStop();

    bool isScanning() const { return worker.isRunning(); }
    juce::uint64 getGeneration() const noexcept { return generation.load(); }

    static constexpr int stopWaitMs = 2000;

    static constexpr int batchItems = 60;
    static constexpr juce::uint32 batchMs = 120;
    // Deeper folders are not entered (a guard against pathological trees).
    static constexpr int maxDepth = 256;

    // The audio extensions a scan takes (compared lower-cased, dot included).
    static bool isAudioExtension (const juce::String& lowerCaseExtension);
    // Folders never entered, whatever the letter case.
    static bool isSkippedFolderName (const juce::String& name);

    // The tempo (40 to 250) and the key (as formatKeyDisplay shows it) of a
    // reader's tags, the first present of each tag's names; bpm and key are
    // left as they are when the tags give none.
    static void readTempoAndKeyTags (const juce::StringPairArray& tags, double& bpm, juce::String& key);

private:
    // One walk, held jointly by the scanner and its thread.
    struct Scan
    {
        Scan (AsyncFolderScanner& scanner, const juce::File& folder, const juce::String& scanLabel);

        std::shared_ptr<juce::AudioFormatManager> formats;
        juce::AudioFormatManager& formatManager;
        // Borrowed from the scanner's owner: touched only through whileOwned.
        LibraryCache& cache;
        // Message thread only, behind alive.
        AsyncFolderScanner* owner;
        std::shared_ptr<std::atomic<bool>> alive;
        juce::File rootFolder;
        juce::String label;
        juce::uint64 generation;
        bool reportsProgress;
        DetachableWorker::Link* link = nullptr;
        std::atomic<int> foundCount { 0 };
        std::vector<TrackItem> pending;
        juce::uint32 lastFlushMs = 0;
        std::set<FileIdentity::Id> visitedFolders;

        void run (DetachableWorker::Link& runLink);
        bool isStillCurrent (juce::uint64 scanGeneration) const;
        void scanDirectoryRecursive (const juce::File& dir, const juce::File& root, const juce::String& label,
                                     juce::uint64 scanGeneration, int depth);
        // modTime (ms) and size: the file's, as the folder's listing read them;
        // source: the file's source label (TrackSources::labelFor). False when
        // the file turned out not to be a regular file when it was opened.
        bool makeTrackItem (const juce::File& file, juce::int64 modTime, juce::int64 size, const juce::File& root,
                            const juce::String& source, TrackItem& out);
        void flushBatch (juce::uint64 scanGeneration, bool isFinal);
        void postProgress (juce::uint64 scanGeneration, const juce::String& folderName);
    };

    std::shared_ptr<juce::AudioFormatManager> formats;
    LibraryCache& cache;
    // Message thread only (read by posted calls there).
    std::atomic<juce::uint64> generation { 0 };
    DetachableWorker worker { "AsyncFolderScanner" };

    // Cleared by the destructor; posted calls check it before touching the scanner.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (AsyncFolderScanner)
};
