#include "library/AsyncFolderScanner.h"

#include "common/TitleHelpers.h"
#include "common/TrackSources.h"
#include "engine/analysis/KeyAnalysis.h"
#include "engine/formats/AudioFileOpener.h"
#include "library/LibraryCache.h"
#include "platform/FolderListing.h"
#include "platform/RegularFileHandle.h"

namespace
{
    juce::String firstNonEmpty (const juce::StringPairArray& values, std::initializer_list<const char*> keys)
    {
        for (auto* key : keys)
        {
            const auto value = values.getValue (key, {});
            if (value.isNotEmpty())
                return value;
        }
        return {};
    }

    bool isLocalArtistPlaceholder (const juce::String& artist)
    {
        return artist.isEmpty() || artist == "Artista Local" || artist == "Local Artist";
    }
}

AsyncFolderScanner::AsyncFolderScanner (std::shared_ptr<juce::AudioFormatManager> f)
    : AsyncFolderScanner (std::move (f), LibraryCache::getInstance())
{
}

AsyncFolderScanner::AsyncFolderScanner (std::shared_ptr<juce::AudioFormatManager> f, LibraryCache& c)
    : formats (std::move (f)), cache (c)
{
}

AsyncFolderScanner::~AsyncFolderScanner()
{
    alive->store (false);
    stopScan();
}

bool AsyncFolderScanner::isAudioExtension (const juce::String& ext)
{
    return ext == ".mp3" || ext == ".wav" || ext == ".aif" || ext == ".aiff"
        || ext == ".flac" || ext == ".m4a" || ext == ".aac" || ext == ".ogg";
}

bool AsyncFolderScanner::isSkippedFolderName (const juce::String& name)
{
    if (name.startsWithChar ('.'))
        return true;
    for (auto* skipped : { "System Volume Information", "$RECYCLE.BIN", ".Trashes", ".Spotlight-V100", ".fseventsd" })
        if (name.equalsIgnoreCase (skipped))
            return true;
    return false;
}

void AsyncFolderScanner::stopScan()
{
    ++generation;
    // The walk checks for exit between files (and every 64 entries of a
    // folder's listing), never holds the cache's lock across a file read, and
    // nothing it opens can make it wait on another process (opens are
    // non-blocking and only regular files are read), so it normally stops
    // within this wait. It is never killed (a thread cancelled in the middle
    // of a read takes the process down): a walk still inside one file after
    // the wait (a mount that stopped answering, a starved machine) is let go
    // of, and ends by itself without touching the scanner, the cache or the
    // message queue again.
    worker.stop (stopWaitMs);
}

void AsyncFolderScanner::askToStop()
{
    ++generation;
    worker.askToStop();
}

void AsyncFolderScanner::startScan (const juce::File& folder, const juce::String& newLabel)
{
    stopScan();
    ++generation;
    auto scan = std::make_shared<Scan> (*this, folder, newLabel.isNotEmpty() ? newLabel : folder.getFileName());
    worker.start ([scan] (DetachableWorker::Link& link) { scan->run (link); });
}

AsyncFolderScanner::Scan::Scan (AsyncFolderScanner& scanner, const juce::File& folder, const juce::String& scanLabel)
    : formats (scanner.formats), formatManager (*formats), cache (scanner.cache), owner (&scanner), alive (scanner.alive),
      rootFolder (folder), label (scanLabel), generation (scanner.generation.load()),
      reportsProgress (scanner.onProgress != nullptr), lastFlushMs (juce::Time::getMillisecondCounter())
{
}

bool AsyncFolderScanner::Scan::isStillCurrent (juce::uint64 scanGeneration) const
{
    // A scan that is stopped or superseded is asked to exit.
    return ! link->shouldExit() && generation == scanGeneration;
}

void AsyncFolderScanner::Scan::run (DetachableWorker::Link& runLink)
{
    link = &runLink;
    const auto scanGeneration = generation;

    if (! rootFolder.isDirectory() || link->shouldExit())
        return;

    // Records read from disk make a re-import cheap: wait for them (the cache
    // reads its file on its own thread at start).
    bool loaded = false;
    while (! link->whileOwned ([&] { loaded = cache.waitUntilLoaded (50); }) || ! loaded)
        if (! isStillCurrent (scanGeneration))
            return;

    if (! FileIdentity::isInsideVirtualFileSystem (rootFolder))
        scanDirectoryRecursive (rootFolder, rootFolder, label, scanGeneration, 0);

    if (isStillCurrent (scanGeneration))
    {
        flushBatch (scanGeneration, true);
        // Written by the cache's own thread, so this one never holds the
        // cache's save lock when it is stopped.
        link->whileOwned ([this] { cache.requestSave(); });
    }
}

void AsyncFolderScanner::Scan::scanDirectoryRecursive (const juce::File& dir, const juce::File& root, const juce::String& scanLabel,
                                                 juce::uint64 scanGeneration, int depth)
{
    if (! isStillCurrent (scanGeneration) || depth > maxDepth)
        return;

    // A folder reached again through a link (a cycle, or a second way in) is not walked twice.
    if (const auto id = FileIdentity::of (dir))
        if (! visitedFolders.insert (*id).second)
            return;

    std::vector<juce::File> subfolders;
    // Every file listed here has this folder as its parent, so one label
    // serves them all (working it out asks the file system about the root).
    juce::String folderLabel;

    // One file-system call per entry, links followed (see FolderListing);
    // the paths are made as the framework's iterator makes them.
    std::vector<FolderListing::Entry> entries;
    FolderListing::list (dir, entries, [this, scanGeneration] { return ! isStillCurrent (scanGeneration); });
    const auto prefix = juce::File::addTrailingSeparator (dir.getFullPathName());

    for (const auto& entry : entries)
    {
        if (! isStillCurrent (scanGeneration))
            return;

        const auto& name = entry.name;
        const auto f = juce::File::createFileWithoutCheckingPath (prefix + name);

        if (entry.kind == FolderListing::Kind::folder)
        {
            if (! isSkippedFolderName (name))
                subfolders.push_back (f);
            continue;
        }

        if (name.startsWithChar ('.') || ! isAudioExtension (f.getFileExtension().toLowerCase()))
            continue;

        // Only regular files become tracks: a FIFO named like audio, a device
        // or a link to nothing is passed over here (and the open checks again
        // on its descriptor, since the entry may change meanwhile).
        if (entry.kind != FolderListing::Kind::regularFile)
            continue;

        // The listing read the file's time and size already (following
        // links, as the cache's own lookup would): a re-import of a large
        // library costs one file-system call per file.
        if (folderLabel.isEmpty())
            folderLabel = TrackSources::labelFor (f, root, scanLabel);
        TrackItem item;
        if (! makeTrackItem (f, entry.modTime, entry.size, root, folderLabel, item))
            continue;
        pending.push_back (std::move (item));
        ++foundCount;

        const auto now = juce::Time::getMillisecondCounter();
        if ((int) pending.size() >= batchItems || now - lastFlushMs >= batchMs)
        {
            flushBatch (scanGeneration, false);
            lastFlushMs = now;
            if (reportsProgress)
                postProgress (scanGeneration, dir.getFileName());
        }
    }

    for (auto& sub : subfolders)
    {
        if (! isStillCurrent (scanGeneration))
            return;
        if (FileIdentity::isInsideVirtualFileSystem (sub))
            continue;
        scanDirectoryRecursive (sub, root, scanLabel, scanGeneration, depth + 1);
    }
}

bool AsyncFolderScanner::Scan::makeTrackItem (const juce::File& file, juce::int64 modTime, juce::int64 size, const juce::File& root,
                                        const juce::String& source, TrackItem& item)
{
    item.file = file;
    item.id = juce::String::toHexString ((juce::int64) (juce::uint64) file.getFullPathName().hashCode64()).toLowerCase();
    item.rootFolder = root;
    item.isDemo = false;
    item.source = source;

    LibraryCacheEntry cached;
    bool known = false;
    if (! link->whileOwned ([&] { known = cache.lookup (file, modTime, size, cached); }))
        return false;
    if (known)
    {
        cached.applyTo (item);
        return true;
    }

    // The time and size were taken before the file is read, so that a file
    // changed meanwhile is read again next time.

    item.title = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ');
    item.artist = "Artista Local";
    item.album = file.getParentDirectory().getFileName();
    item.durationSeconds = 0.0;
    item.bpm = 0.0;
    item.key = "--";

    juce::String splitArtist, splitTitle;
    if (splitArtistTitle (item.title, splitArtist, splitTitle))
    {
        item.artist = splitArtist;
        item.title = splitTitle;
    }
    else
    {
        item.title = stripTrackNumber (item.title);
    }

    // The open decides what the file is (a FIFO renamed over it since the
    // listing is refused here, without waiting): such an entry is no track.
    const auto handle = RegularFileHandle::open (file);
    if (handle->getStatus() == RegularFileHandle::Status::notRegular)
        return false;

    juce::String whyNot;
    if (auto reader = AudioFileOpener::open (formatManager, handle, whyNot))
    {
        if (reader->sampleRate > 0.0)
            item.durationSeconds = juce::jmax (0.0, LibraryCacheEntry::checkedDuration ((double) reader->lengthInSamples / reader->sampleRate));

        const auto& tags = reader->metadataValues;
        if (const auto t = tags.getValue ("title", {}).trim(); t.isNotEmpty())
            item.title = cleanTrackTitle (t);
        if (const auto a = tags.getValue ("artist", {}).trim(); a.isNotEmpty())
            item.artist = cleanTrackTitle (a);
        if (const auto al = tags.getValue ("album", {}).trim(); al.isNotEmpty())
            item.album = cleanTrackTitle (al);

        if (isLocalArtistPlaceholder (item.artist) && splitArtistTitle (item.title, splitArtist, splitTitle))
        {
            item.artist = splitArtist;
            item.title = splitTitle;
        }

        readTempoAndKeyTags (tags, item.bpm, item.key);
    }

    LibraryCacheEntry entry;
    entry.title = item.title;
    entry.artist = item.artist;
    entry.album = item.album;
    entry.duration = item.durationSeconds;
    entry.bpm = item.bpm;
    entry.key = item.key;
    entry.modTime = modTime;
    entry.size = size;
    // False once the scanner let go of this walk: the cache may be gone.
    return link->whileOwned ([&] { cache.put (file, entry); });
}

void AsyncFolderScanner::readTempoAndKeyTags (const juce::StringPairArray& tags, double& bpm, juce::String& key)
{
    const auto tempoTag = firstNonEmpty (tags, { "bpm", "TBPM", "tempo" });
    if (tempoTag.isNotEmpty())
    {
        // The same check as a figure read back from the cache.
        const auto tempo = LibraryCacheEntry::checkedBpm (tempoTag.getDoubleValue());
        if (tempo > 0.0)
            bpm = tempo;
    }

    const auto keyTag = firstNonEmpty (tags, { "initialkey", "TKEY", "key" });
    if (keyTag.isNotEmpty())
    {
        const auto keyText = LibraryCacheEntry::checkedKey (formatKeyDisplay (keyTag));
        if (keyText != "--")
            key = keyText;
    }
}

void AsyncFolderScanner::Scan::flushBatch (juce::uint64 scanGeneration, bool isFinal)
{
    if (pending.empty() && ! isFinal)
        return;

    auto items = std::make_shared<std::vector<TrackItem>> (std::move (pending));
    pending.clear();
    const int count = foundCount.load();

    // Posted only while the scanner still waits for this walk (the message
    // queue may be going away once it let go).
    link->whileOwned ([&] {
        juce::MessageManager::callAsync ([scanner = owner, guard = alive, items, count, scanGeneration, isFinal] {
            if (! guard->load() || scanner->generation.load() != scanGeneration)
                return;
            if (! items->empty() && scanner->onBatch)
                scanner->onBatch (*items, scanGeneration);
            // onBatch may have started another scan.
            if (isFinal && guard->load() && scanner->generation.load() == scanGeneration && scanner->onFinished)
                scanner->onFinished (count, scanGeneration);
        });
    });
}

void AsyncFolderScanner::Scan::postProgress (juce::uint64 scanGeneration, const juce::String& folderName)
{
    const int count = foundCount.load();
    link->whileOwned ([&] {
        juce::MessageManager::callAsync ([scanner = owner, guard = alive, count, folderName, scanGeneration] {
            if (guard->load() && scanner->generation.load() == scanGeneration && scanner->onProgress)
                scanner->onProgress (count, folderName, scanGeneration);
        });
    });
}
