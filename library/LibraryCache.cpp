#include "library/LibraryCache.h"

#include "common/KeptFileWriter.h"
#include "common/CorruptCopy.h"
#include "common/LanguageManager.h"
#include "common/SaveFailures.h"
#include "engine/formats/AudioTagReader.h"
#include "platform/QuitSignals.h"
#include "platform/RegularFileHandle.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <memory>
#include <utility>

namespace
{
    // Hands the cache's text to the file and has the system start writing
    // it to the disk as it goes; drain() then waits for the disk a megabyte
    // at a time. The quit watchdog is told after every step: a large cache
    // on a busy disk is a save that moves, never one long final flush that
    // looks like a hang.
    class PacedStream : public juce::OutputStream
    {
    public:
        // file: the plain file being written, whose pages are pushed to the
        // disk as they come; none (a FIFO or a device written into) paces
        // nothing.
        PacedStream (juce::OutputStream& target, const juce::File& file)
            : out (target),
              fd (file == juce::File() ? -1 : ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)) {}
        ~PacedStream() override
        {
            if (fd >= 0)
                ::close (fd);
        }

        bool write (const void* data, size_t numBytes) override
        {
            if (! out.write (data, numBytes))
                return false;
            // What the stream has handed to the system so far (its buffer
            // may still hold the last few kilobytes) starts on its way.
            const auto upTo = out.getPosition() - (1 << 16);
            if (fd >= 0 && upTo - started >= step)
            {
                syncRange (started, upTo - started, SYNC_FILE_RANGE_WRITE);
                started = upTo;
            }
            QuitSignals::noteProgress();
            return true;
        }

        // Waits until what was written is on the disk, a megabyte at a time.
        void drain()
        {
            out.flush();   // the stream's buffer, then the file's data and size
            QuitSignals::noteProgress();
        }

        // Before the final flush: waits for the disk in small steps.
        void waitForDisk()
        {
            const auto end = out.getPosition() - (1 << 16);
            for (juce::int64 from = 0; fd >= 0 && from < end; from += slice)
            {
                syncRange (from, juce::jmin (slice, end - from),
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
                QuitSignals::noteProgress();
            }
        }

        void flush() override                          { out.flush(); }
        bool setPosition (juce::int64 position) override { return out.setPosition (position); }
        juce::int64 getPosition() override              { return out.getPosition(); }

        private:
        void syncRange (juce::int64 from, juce::int64 length, unsigned int flags)
        {
            while (::sync_file_range (fd, from, length, flags) != 0 && errno == EINTR) {}
        }

        static constexpr juce::int64 step = 4 << 20;
        static constexpr juce::int64 slice = 1 << 20;
        juce::OutputStream& out;
        const int fd;
        juce::int64 started = 0;
    };
}

namespace
{
    std::atomic<LibraryCache*> processCache { nullptr };

    juce::int64 modificationMs (const juce::File& f)
    {
        return f.getLastModificationTime().toMilliseconds();
    }
}

LibraryCache& LibraryCache::getInstance()
{
    // Deliberately never deleted: scanner and analysis threads may still use it
    // while static objects are destroyed.
    static LibraryCache* const instance = [] {
        auto* cache = new LibraryCache (getCacheFile());
        processCache.store (cache);
        return cache;
    }();
    return *instance;
}

void LibraryCache::preload()
{
    getInstance();
}

void LibraryCache::saveAtShutdown()
{
    if (auto* cache = processCache.load())
    {
        cache->stopWorker();
        cache->save();
    }
}

juce::File LibraryCache::getCacheFile()
{
    auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik");
    if (! folder.isDirectory())
        folder.createDirectory();
    return folder.getChildFile ("library_cache.json");
}

int LibraryCache::removeLeftovers (const juce::File& cacheFile)
{
    return KeptFileWriter::removeLeftovers (cacheFile.getParentDirectory(), { cacheFile.getFileName() });
}

LibraryCache::LibraryCache (const juce::File& cacheFile) : file (cacheFile)
{
    worker = std::thread ([this] {
        // A thread's name holds at most 15 characters (a longer one is
        // refused and the thread keeps the program's).
        juce::Thread::setCurrentThreadName ("LibCacheWriter");
        workerLoop();
    });
}

LibraryCache::~LibraryCache()
{
    stopWorker();
}

void LibraryCache::stopWorker()
{
    {
        std::lock_guard<std::mutex> lock (workerMutex);
        workerShouldStop = true;
    }
    workerWake.notify_all();
    if (worker.joinable() && worker.get_id() != std::this_thread::get_id())
        worker.join();

    // A cache whose worker never got to read the file reads it now, so that a
    // later save cannot replace the file with less than it held.
    if (! isLoaded())
        load();
}

void LibraryCache::workerLoop()
{
    load();

    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (workerMutex);
            workerWake.wait (lock, [this] { return saveRequested || workerShouldStop; });
            if (workerShouldStop)
                return;
            saveRequested = false;
        }
        save();
    }
}

void LibraryCache::load()
{
    LibraryCacheMap loadedEntries;
    bool keepAside = false;

    // Opened without waiting and judged on the open descriptor: a FIFO or a
    // device there is read as no cache (never waited on, never kept aside).
    const auto handle = RegularFileHandle::open (file);
    if (handle->getStatus() == RegularFileHandle::Status::notRegular)
    {
        juce::Logger::writeToLog ("Dravik: " + file.getFullPathName() + " is not a regular file; the library cache starts empty");
    }
    else if (handle->isOpen())
    {
        if (handle->getSize() > (juce::int64) LibraryCacheJson::maxFileBytes)
        {
            keepAside = true;
        }
        else
        {
            // Read where the file lies: no copy of tens of megabytes.
            const auto readPath = handle->getReadPath();
            const juce::MemoryMappedFile mapped (readPath, juce::MemoryMappedFile::readOnly);
            juce::MemoryBlock copy;
            const char* data = static_cast<const char*> (mapped.getData());
            size_t size = mapped.getSize();
            if (data == nullptr && handle->getSize() > 0 && readPath.loadFileAsData (copy))
            {
                data = static_cast<const char*> (copy.getData());
                size = copy.getSize();
            }
            if (data != nullptr)
            {
                loadedEntries.reserve (size / 160);
                const auto result = LibraryCacheJson::read (data, size, loadedEntries);
                keepAside = result == LibraryCacheJson::ReadResult::malformed;
            }
        }
    }

    // A file that cannot be read as a cache is kept beside it rather than
    // overwritten by the next save; so is the next bad one, under the next
    // number, so a copy kept earlier is never lost.
    if (keepAside)
    {
        loadedEntries.clear();
        CorruptCopy::keepAside (file, true);
    }

    // Figures are believed only when they are in range: a tempo or key out
    // of range is unknown (and analysed again); a record whose length is out
    // of range is dropped, so that its file is read again. Either way the
    // file is written again without them.
    bool corrected = false;
    std::unordered_map<juce::String, bool, StringHash64> keyVerdicts;
    const auto namesKey = [&keyVerdicts] (const juce::String& k)
    {
        const auto known = keyVerdicts.find (k);
        if (known != keyVerdicts.end())
            return known->second;
        const bool verdict = LibraryCacheEntry::checkedKey (k) == k;
        if (keyVerdicts.size() < 4096)
            keyVerdicts.emplace (k, verdict);
        return verdict;
    };
    for (auto it = loadedEntries.begin(); it != loadedEntries.end();)
    {
        bool changed = false;
        const bool lengthBelieved = it->second.checkFigures (changed, namesKey);
        corrected = corrected || changed;
        if (lengthBelieved)
            ++it;
        else
            it = loadedEntries.erase (it);
    }

    std::lock_guard<std::mutex> lock (mapLock);
    if (loaded)
        return;
    if (corrected)
        dirty = true;

    if (entries.empty())
    {
        entries.swap (loadedEntries);
    }
    else
    {
        // Records stored before the file was read are newer: they stay.
        for (auto& [path, e] : loadedEntries)
            entries.try_emplace (path, std::move (e));
    }

    for (auto& [path, bpm, key] : analysisBeforeLoad)
    {
        auto it = entries.find (path);
        if (it == entries.end())
            continue;
        if (LibraryCacheEntry::checkedBpm (bpm) > 0.0)
            it->second.bpm = bpm;
        if (key.isNotEmpty() && key != "--" && LibraryCacheEntry::checkedKey (key) == key)
            it->second.key = key;
        dirty = true;
    }
    analysisBeforeLoad.clear();

    loaded = true;
    applyQueuedAnalysisLocked();
    loadedSignal.notify_all();
}

bool LibraryCache::waitUntilLoaded (int timeoutMs)
{
    std::unique_lock<std::mutex> lock (mapLock);
    return loadedSignal.wait_for (lock, std::chrono::milliseconds (juce::jmax (0, timeoutMs)), [this] { return loaded; });
}

bool LibraryCache::isLoaded() const
{
    std::lock_guard<std::mutex> lock (mapLock);
    return loaded;
}

bool LibraryCache::isDirty() const
{
    std::lock_guard<std::mutex> lock (mapLock);
    const_cast<LibraryCache*> (this)->applyQueuedAnalysisLocked();
    return dirty;
}

size_t LibraryCache::size() const
{
    std::lock_guard<std::mutex> lock (mapLock);
    return entries.size();
}

bool LibraryCache::lookup (const juce::File& f, LibraryCacheEntry& out)
{
    return lookup (f, modificationMs (f), f.getSize(), out);
}

bool LibraryCache::lookup (const juce::File& f, juce::int64 modTime, juce::int64 fileSize, LibraryCacheEntry& out)
{
    const auto& path = f.getFullPathName();

    std::lock_guard<std::mutex> lock (mapLock);
    applyQueuedAnalysisLocked();
    const auto it = entries.find (path);
    if (it == entries.end() || it->second.modTime != modTime || it->second.size != fileSize)
        return false;

    out = it->second;
    return true;
}

bool LibraryCache::getStoredEntry (const juce::String& fullPath, LibraryCacheEntry& out) const
{
    std::lock_guard<std::mutex> lock (mapLock);
    const_cast<LibraryCache*> (this)->applyQueuedAnalysisLocked();
    const auto it = entries.find (fullPath);
    if (it == entries.end())
        return false;
    out = it->second;
    return true;
}

void LibraryCache::put (const juce::File& f, const LibraryCacheEntry& entry)
{
    const auto path = f.getFullPathName();
    // Texts are kept no longer than a tag is read: a record never holds more.
    auto checked = entry;
    checked.title = AudioTagReader::limitText (entry.title);
    checked.artist = AudioTagReader::limitText (entry.artist);
    checked.album = AudioTagReader::limitText (entry.album);
    checked.key = AudioTagReader::limitText (entry.key);
    bool changed = false;
    checked.checkFigures (changed);   // a length out of range is stored as unknown
    std::lock_guard<std::mutex> lock (mapLock);
    entries.insert_or_assign (path, std::move (checked));
    dirty = true;
}

void LibraryCache::applyAnalysisLocked (const juce::String& path, double bpm, const juce::String& key)
{
    if (! loaded)
    {
        analysisBeforeLoad.emplace_back (path, bpm, key);
        return;
    }

    const auto it = entries.find (path);
    if (it == entries.end())
        return;

    if (LibraryCacheEntry::checkedBpm (bpm) > 0.0)
        it->second.bpm = bpm;
    if (key.isNotEmpty() && key != "--" && LibraryCacheEntry::checkedKey (key) == key)
        it->second.key = key;
    dirty = true;
}

void LibraryCache::applyQueuedAnalysisLocked()
{
    // Oldest first, so that a later result for a file wins.
    auto* oldestFirst = queuedAnalysis.takeAll();
    while (oldestFirst != nullptr)
    {
        const std::unique_ptr<QueuedAnalysis> q (std::exchange (oldestFirst, oldestFirst->next));
        applyAnalysisLocked (q->path, q->bpm, q->key);
    }
}

void LibraryCache::updateAnalysis (const juce::File& f, double bpm, const juce::String& key)
{
    const auto path = f.getFullPathName();
    bool wantSave = false;

    std::unique_lock<std::mutex> lock (mapLock, std::try_to_lock);
    if (lock.owns_lock())
    {
        applyQueuedAnalysisLocked();
        applyAnalysisLocked (path, bpm, key);
        wantSave = loaded && dirty && juce::Time::getMillisecondCounter() - lastSaveMs > 25000u;
    }
    else
    {
        queuedAnalysis.push (std::make_unique<QueuedAnalysis> (QueuedAnalysis { path, bpm, key, nullptr }));
    }
    lock = {};

    if (wantSave)
        requestSave();
}

void LibraryCache::requestSave()
{
    {
        std::lock_guard<std::mutex> lock (workerMutex);
        saveRequested = true;
    }
    workerWake.notify_all();
}

bool LibraryCache::save()
{
    std::lock_guard<std::mutex> serialised (saveLock);

    {
        std::unique_lock<std::mutex> lock (mapLock);
        if (! loaded)
        {
            lock.unlock();
            if (! waitUntilLoaded (60000))
                return false;
        }
    }

    const bool fileExists = file.existsAsFile();
    std::vector<std::pair<juce::String, LibraryCacheEntry>> snapshot;
    {
        std::lock_guard<std::mutex> lock (mapLock);
        applyQueuedAnalysisLocked();
        if (! dirty && fileExists)
            return true;

        snapshot.reserve (entries.size());
        for (auto& item : entries)
        {
            snapshot.emplace_back (item.first, item.second);
            if ((snapshot.size() & 16383) == 0)
                QuitSignals::noteProgress();
        }
        dirty = false;
        lastSaveMs = juce::Time::getMillisecondCounter();
    }

    bool written = false;
    int error = 0;
    juce::File where = file;
    {
        // An empty cache has nothing a crash could lose, so it is not pushed
        // to the disk before the rename (that flush waits for everything
        // other programs wrote before it: hundreds of ms on a busy disk, which
        // the save at quit would wait out); its few bytes are checked by size.
        const bool pushToDisk = ! snapshot.empty();
        // Beside the file its links lead to, held locked while it is written
        // so that the start of another instance leaves it alone.
        // (A hard-linked cache, or one in a folder where nothing else can be
        // made, is rewritten in place with its old contents kept first; a
        // FIFO or a device there is written into, never replaced.) The
        // replacement's pages go to the disk as they are written, so that
        // the final flush of a large cache is no long step the quit's
        // watchdog would take for a hang.
        KeptFileWriter writer (file);
        if (writer.isOpen())
        {
            PacedStream out (writer.getStream(), writer.getTemporaryFile());
            written = LibraryCacheJson::write (out, snapshot);
            if (written && pushToDisk)
            {
                out.waitForDisk();
                out.drain();
            }
        }
        // One rename over the old file: a process ended at any instant leaves
        // the old cache or the new one, never none.
        written = written && writer.commit (pushToDisk);
        error = written ? 0 : writer.getError();
        where = writer.getResolvedTarget();
    }

    if (! written)
    {
        // Nothing reached the file: keep the changes marked so that the next
        // save writes them, and say so.
        {
            std::lock_guard<std::mutex> lock (mapLock);
            dirty = true;
        }
        SaveFailures::report (KeptFileWriter::failureText (LanguageManager::choose ("la caché de la biblioteca",
                                                                                   "the library cache",
                                                                                   "o cache da biblioteca"),
                                                           where, error != 0 ? error : EIO));
    }
    return written;
}
