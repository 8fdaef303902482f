// The library's track list: which local tracks exist, where they come from,
// which of them the table shows and in which order.
#include "library/LibraryComponent.h"

#include "common/DownloadsFolder.h"
#include "common/TitleHelpers.h"
#include "common/TrackSources.h"
#include "engine/formats/AudioFileOpener.h"
#include "library/AsyncFolderScanner.h"
#include "library/BackgroundBpmScanner.h"
#include "library/FolderTreeComponent.h"
#include "library/LibraryCache.h"
#include "platform/EventLoopTurn.h"
#include "platform/RegularFileHandle.h"
#include "ui/DjPalette.h"

#include <cmath>

using Role = DjPalette::Role;

namespace
{
    const char* const audioFilePatterns = "*.wav;*.mp3;*.flac;*.aiff;*.aif;*.m4a;*.ogg;*.aac";

    bool needsAnalysis (const TrackItem& track)
    {
        return track.bpm <= 0.0 || track.key.isEmpty() || track.key == "--";
    }
}

void LibraryComponent::queueForAnalysisIfNeeded (const TrackItem& track)
{
    if (needsAnalysis (track))
        analysisScanner->enqueue (track.file);
}

void LibraryComponent::addTrackFromFile (const juce::File& file, const juce::String& source, const juce::File& rootFolder)
{
    if (trackList.contains (file))
        return;

    // A FIFO, a device or a link to nothing is no track (and opening a FIFO
    // would block the message thread for ever). A path with nothing at it
    // is still listed from what its name says, as an unreadable file is.
    if (RegularFileHandle::isSpecialOrDangling (file))
        return;

    TrackItem track;
    track.file = file;
    track.source = source;
    track.rootFolder = rootFolder;

    LibraryCacheEntry cached;
    if (cache.lookup (file, cached))
    {
        cached.applyTo (track);
        trackList.add (track);
        queueForAnalysisIfNeeded (track);
        return;
    }

    juce::String splitArtist, splitTitle;

    juce::String whyNot;
    if (auto reader = AudioFileOpener::open (formatManager, file, whyNot))
    {
        track.durationSeconds = reader->sampleRate > 0.0 ? (double) reader->lengthInSamples / reader->sampleRate : 0.0;

        const auto& tags = reader->metadataValues;
        const auto titleTag = tags.getValue ("title", {});
        const auto artistTag = tags.getValue ("artist", {});
        const auto albumTag = tags.getValue ("album", {});

        track.title = cleanTrackTitle (titleTag.isNotEmpty() ? titleTag : file.getFileNameWithoutExtension().replaceCharacter ('_', ' '));
        track.artist = cleanTrackTitle (artistTag.isNotEmpty() ? artistTag : juce::String ("Artista Local"));
        track.album = cleanTrackTitle (albumTag.isNotEmpty() ? albumTag : juce::String ("Local Audio"));

        if (track.artist.isEmpty() || track.artist == "Artista Local" || track.artist == "Local Artist")
        {
            if (splitArtistTitle (track.title, splitArtist, splitTitle))
            {
                track.artist = splitArtist;
                track.title = splitTitle;
            }
            else
            {
                track.title = stripTrackNumber (track.title);
            }
        }

        track.bpm = 0.0;
        track.key = "--";
        AsyncFolderScanner::readTempoAndKeyTags (tags, track.bpm, track.key);

        trackList.add (track);
        queueForAnalysisIfNeeded (track);
        return;
    }

    // Not audio that any reader opens: listed with what the name says, not analysed.
    track.title = file.getFileNameWithoutExtension().replaceCharacter ('_', ' ');
    track.artist = "Artista Local";
    if (splitArtistTitle (track.title, splitArtist, splitTitle))
    {
        track.artist = splitArtist;
        track.title = splitTitle;
    }
    else
    {
        track.title = stripTrackNumber (track.title);
    }
    track.album = "Local Audio";
    track.durationSeconds = 0.0;
    track.bpm = 0.0;
    track.key = "--";
    trackList.add (track);
}

void LibraryComponent::reloadDownloadsFolder()
{
    const auto downloads = DownloadsFolder::get();
    if (! downloads.isDirectory())
        downloads.createDirectory();

    for (const auto& entry : juce::RangedDirectoryIterator (downloads, false, audioFilePatterns,
                                                            juce::File::findFiles, juce::File::FollowSymlinks::yes))
        addTrackFromFile (entry.getFile(), TrackSources::downloads, downloads);

    rebuildFolderTree();
    refilter();
}

void LibraryComponent::addSavedDownload (const juce::File& file)
{
    addTrackFromFile (file, TrackSources::downloads, DownloadsFolder::get());
    rebuildFolderTree();
    refilter();
}

void LibraryComponent::importFiles()
{
    fileChooser = std::make_unique<juce::FileChooser> (
        LanguageManager::choose ("Seleccionar archivos de musica...", "Select music files...", "Selecionar arquivos de m\xc3\xbasica..."),
        juce::File::getSpecialLocation (juce::File::userMusicDirectory), audioFilePatterns, true);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles
                                  | juce::FileBrowserComponent::canSelectMultipleItems,
                              [safe = juce::Component::SafePointer<LibraryComponent> (this)] (const juce::FileChooser& chooser) {
                                  if (auto* self = safe.getComponent())
                                      self->addChosenFiles (chooser.getResults());
                              });
}

void LibraryComponent::addChosenFiles (const juce::Array<juce::File>& files)
{
    for (const auto& f : files)
        if (f.existsAsFile())
            addTrackFromFile (f, TrackSources::myFiles, {});

    rebuildFolderTree();
    refilter();
}

void LibraryComponent::importFolder()
{
    fileChooser = std::make_unique<juce::FileChooser> (
        LanguageManager::choose ("Seleccionar carpeta con musica...", "Select music folder...", "Selecionar pasta com m\xc3\xbasica..."),
        juce::File::getSpecialLocation (juce::File::userMusicDirectory), juce::String(), true);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = juce::Component::SafePointer<LibraryComponent> (this)] (const juce::FileChooser& chooser) {
                                  if (auto* self = safe.getComponent())
                                      if (chooser.getResults().size() > 0)
                                          self->startFolderImport (chooser.getResult());
                              });
}

void LibraryComponent::startFolderImport (const juce::File& folder)
{
    if (! folder.isDirectory())
        return;

    const auto name = folder.getFileName();
    trackList.setSource (name);
    // Its node opens as soon as tracks bring it into the tree.
    folderTree->expandPath (name);
    // Items of a scan this one replaces are not merged.
    pendingScanItems.clear();
    scanFinishing = false;
    scanLabel = name;
    syncing = true;
    updateStatusLabel (trackList.getNumRows(), true, {});
    folderScanner->startScan (folder, name);
    rebuildFolderTree();
    refilter();
}

void LibraryComponent::onFolderScanBatch (const std::vector<TrackItem>& items, juce::uint64)
{
    // Items wait here and are merged by the timer only, never inside a
    // delivery: a scanner that delivers faster than the list takes them in
    // must not keep the message thread busy, since input and repaints are
    // served only once the message queue runs empty.
    pendingScanItems.insert (pendingScanItems.end(), items.begin(), items.end());

    if (! scanMergeTimer.isTimerRunning())
    {
        const auto sinceLast = juce::Time::getMillisecondCounter() - lastScanMergeMs;
        scanMergeTimer.startTimer (sinceLast >= (juce::uint32) scanMergeIntervalMs ? 1 : scanMergeIntervalMs - (int) sinceLast);
    }
}

void LibraryComponent::mergePendingScanItems()
{
    scanMergeTimer.stopTimer();

    // The pause after a step is measured here, on the clock: the framework's
    // timer thread takes the time a round of timer callbacks lasted off every
    // timer's countdown, a timer started during that round included, so a
    // pause started at the end of a step longer than the pause would be over
    // at once.
    const auto startMs = juce::Time::getMillisecondCounterHiRes();
    if (startMs < nextMergeStepMs)
    {
        scanMergeTimer.startTimer (juce::jmax (1, (int) std::ceil (nextMergeStepMs - startMs)));
        return;
    }

    // The step itself runs once the message loop has looked at the window's
    // input: a timer's message is handed out inside the message queue's
    // drain, which goes on for as long as messages keep coming (the scanner
    // posts while a step runs), so steps run from timers alone could follow
    // one another with the window's input waiting behind them all.
    mergeTurn->request();
}

void LibraryComponent::mergeStep()
{
    const auto now = juce::Time::getMillisecondCounter();
    lastScanMergeMs = now;
    frameDriver->wake();

    // One kind of work per step, each bounded: a slice of items into the
    // list, or the table's rows (taking in a bounded number of the tracks
    // that arrived), or the folder tree (a bounded number of the folders
    // whose counts changed). The rows and the tree follow a few times a
    // second while items keep coming, and at once when none are left; so the
    // end of an import (its last slice, rows, tree and status) is spread over
    // several steps instead of holding the thread in one.
    const bool itemsLeft = ! pendingScanItems.empty();
    if (rowsStale && (! itemsLeft || now - lastRowsRefreshMs >= (juce::uint32) rowsRefreshMs))
    {
        lastRowsRefreshMs = now;
        showRows (searchBox.getText(), arrivalsPerRows);
        rowsStale = trackList.getUnorderedCount() > 0;
        if (syncing)
            updateStatusLabel (trackList.getNumRows(), true, {});
    }
    else if (treeStale && (! itemsLeft || now - lastTreeRebuildMs >= (juce::uint32) treeRefreshMs))
    {
        rebuildFolderTree (labelsPerTree);
    }
    else if (itemsLeft)
    {
        mergeSlice();
    }

    nextMergeStepMs = juce::Time::getMillisecondCounterHiRes() + mergePauseMs;
    if (! pendingScanItems.empty() || rowsStale || treeStale)
        scanMergeTimer.startTimer (mergePauseMs);
    finishImportIfDone();
}

void LibraryComponent::mergeSlice()
{
    // A fast import delivers thousands of items per interval: take them in
    // slices bounded by count and by time, each its own message, so that no
    // single one holds the thread.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::vector<juce::File> toAnalyse;
    int taken = 0;
    while (! pendingScanItems.empty() && taken < itemsPerSlice)
    {
        auto& item = pendingScanItems.front();
        const bool wantsAnalysis = needsAnalysis (item);
        const auto file = item.file;
        if (trackList.add (std::move (item)) && wantsAnalysis)
            toAnalyse.push_back (file);
        pendingScanItems.pop_front();
        if (++taken % 64 == 0 && juce::Time::getMillisecondCounterHiRes() - start > mergeBudgetMs)
            break;
    }

    if (! toAnalyse.empty())
        analysisScanner->enqueueAll (toAnalyse);

    // The rows take the new tracks (the list keeps its filter and order and
    // adds the newcomers to them); the folder tree is updated from the counts
    // of the labels that changed.
    rowsStale = true;
    treeStale = true;
}

void LibraryComponent::finishImportIfDone()
{
    if (! scanFinishing || ! pendingScanItems.empty() || rowsStale || treeStale)
        return;

    scanFinishing = false;
    syncing = false;
    updateStatusLabel (trackList.getNumRows(), false, {});
}

void LibraryComponent::selectSource (const juce::String& label)
{
    trackList.setSource (label);
    refilter();
}

void LibraryComponent::refilter()
{
    applyFilter (searchBox.getText());
}

void LibraryComponent::applyFilter (const juce::String& searchText)
{
    showRows (searchText, std::numeric_limits<size_t>::max());
}

void LibraryComponent::showRows (const juce::String& searchText, size_t maxArrivals)
{
    trackList.setSearchText (searchText);
    trackList.refresh (maxArrivals);

    if (! syncing)
    {
        statusLabel.setText (plainStatusText (trackList.getNumRows()), juce::dontSendNotification);
    }
    refreshTable();
}

void LibraryComponent::sortTracks()
{
    trackList.refresh();
}

void LibraryComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    trackList.setSort (newSortColumnId, isForwards);
    sortTracks();
    refreshTable();
}

void LibraryComponent::removeSource (const juce::String& label)
{
    if (label == TrackSources::downloads || label == TrackSources::allTracks)
        return;

    // An import of that folder that is still running stops too, or it would
    // bring the tracks straight back.
    if (syncing && TrackSources::isWithin (scanLabel, label))
    {
        folderScanner->stopScan();
        pendingScanItems.clear();
        scanFinishing = false;
        syncing = false;
    }

    if (trackList.removeSource (label) > 0 && ! releaseTimer.isTimerRunning())
        releaseTimer.startTimer (mergePauseMs);

    if (TrackSources::isWithin (trackList.getSource(), label))
        trackList.setSource (TrackSources::allTracks);

    rebuildFolderTree();
    refilter();
}

juce::String LibraryComponent::displayNameOf (const juce::String& source)
{
    if (source == TrackSources::allTracks)
        return LanguageManager::choose ("Todas las Pistas", "All Tracks", "Todas as Faixas");
    if (source == TrackSources::downloads)
        return LanguageManager::choose ("Descargas", "Downloads", "Downloads");
    return source;
}

juce::String LibraryComponent::plainStatusText (int count) const
{
    return displayNameOf (trackList.getSource()) + "  " + juce::String (count) + " "
         + LanguageManager::choose ("Canciones", "Tracks", "Faixas");
}

void LibraryComponent::updateStatusLabel (int count, bool isSyncingNow, const juce::String& item)
{
    syncing = isSyncingNow;
    if (isSyncingNow)
    {
        auto text = displayNameOf (trackList.getSource()) + "  "
                  + LanguageManager::choose ("Sincronizando: ", "Syncing: ", "Sincronizando: ") + juce::String (count) + " "
                  + LanguageManager::choose ("Canciones...", "Tracks...", "Faixas...");
        if (item.isNotEmpty())
            text << " (" << item << ")";
        statusLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::libraryAccent));
        statusLabel.setText (text, juce::dontSendNotification);
    }
    else
    {
        statusLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::libraryText));
        statusLabel.setText (plainStatusText (count), juce::dontSendNotification);
    }
}
