#pragma once

#include "common/CurrentTrackContext.h"
#include "common/LanguageManager.h"
#include "common/TrackItem.h"
#include "common/YouTubeSearchResult.h"
#include "library/LibraryTrackList.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class AsyncFolderScanner;
class BackgroundBpmScanner;
class LibraryCache;

// The library panel under the decks: the local tracks (downloads folder,
// single files, imported folders), the table that shows the selected source
// filtered and sorted, and the background analysis of tracks without tempo or
// key. Message thread only; the folder scanner and the analysis deliver
// through posted calls.
//
// Source files: LibraryComponent.cpp (construction and the calls the main
// component makes), LibraryComponentTracks.cpp (the track list: adding,
// importing, filtering, sorting), LibraryComponentAnalysis.cpp (background
// analysis results), LibraryComponentTable.cpp (table, layout, texts).
class LibraryComponent : public juce::Component,
                         public juce::TableListBoxModel,
                         public juce::DragAndDropTarget,
                         private juce::Timer,
                         private LanguageManager::Listener
{
public:
    explicit LibraryComponent (juce::AudioFormatManager& formats);
    LibraryComponent (juce::AudioFormatManager& formats, LibraryCache& cache);
    ~LibraryComponent() override;

    std::function<void (int deck, const juce::File&)> onLoadTrack;
    std::function<void (int deck, const YouTubeSearchResult&)> onLoadYouTube;
    std::function<void (const std::vector<TrackItem>&)> onStartAutomix;
    std::function<void()> onStopAutomix;
    std::function<void()> onSmartAutomix;
    std::function<void (const std::vector<TrackItem>&)> onQueueChanged;
    std::function<void (int tab)> onOpenSettings;

    //==============================================================================
    // What the main component calls.
    std::vector<TrackItem> getAllLocalTracks() const;
    void reloadDownloadsFolder();
    void setTrackBpm (const juce::File& file, double bpm);
    void setTrackKey (const juce::File& file, const juce::String& key);

    void browserRotate (int delta);
    void browserPush();
    void loadSelectedToDeck (int deck);

    void setAIMatchContext (const CurrentTrackContext& context);

    void setAutomixQueue (const std::vector<TrackItem>& queue);
    void setAutomixCurrentIndex (int index);
    void setAutomixRunning (bool running);
    void setAutomixStatus (const juce::String& text);
    void setSmartAutomixBusy (bool busy);
    void clearAutomixQueue();

    //==============================================================================
    // The track list (also what the folder tree and the queue build on).
    void addTrackFromFile (const juce::File& file, const juce::String& source, const juce::File& rootFolder);
    // A file the downloader saved into the downloads folder.
    void addSavedDownload (const juce::File& file);
    void importFiles();
    void importFolder();
    void startFolderImport (const juce::File& folder);
    void addChosenFiles (const juce::Array<juce::File>& files);
    void applyFilter (const juce::String& searchText);
    void sortTracks();
    void removeSource (const juce::String& label);
    void selectSource (const juce::String& label);
    void updateStatusLabel (int count, bool syncing, const juce::String& item);
    void updateTrackAnalysis (const juce::File& file, double bpm, const juce::String& key);

    const LibraryTrackList& getTrackList() const noexcept { return trackList; }
    const juce::String& getCurrentSource() const noexcept { return trackList.getSource(); }
    bool isSyncing() const noexcept { return syncing; }
    juce::String getStatusText() const { return statusLabel.getText(); }
    juce::Colour getStatusColour() const { return statusLabel.findColour (juce::Label::textColourId); }
    juce::TableListBox& getTable() noexcept { return table; }
    juce::TextEditor& getSearchBox() noexcept { return searchBox; }
    BackgroundBpmScanner& getAnalysisScanner() noexcept { return *analysisScanner; }
    AsyncFolderScanner& getFolderScanner() noexcept { return *folderScanner; }

    // The source label's name as shown ("All Tracks", "Downloads", else the label).
    static juce::String displayNameOf (const juce::String& source);
    // The files of the selected rows in ascending row order, one path a line.
    juce::String describeSelectedRows (const juce::SparseSet<int>& selectedRows) const;

    //==============================================================================
    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    // juce::DragAndDropTarget: the queue's drop area belongs to the panel layout.
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Scan batches are merged into the list at most this often.
    static constexpr int scanMergeIntervalMs = 250;
    static constexpr int maxItemsPerMerge = 1000;

private:
    void onFolderScanBatch (const std::vector<TrackItem>& items, juce::uint64 generation);
    void mergePendingScanItems();
    void finishImportIfDone();
    void queueForAnalysisIfNeeded (const TrackItem& track);
    void rebuildFolderTree();
    void refilter();
    void refreshTable();
    void updateTexts();
    juce::String plainStatusText (int count) const;

    void timerCallback() override;
    void languageChanged() override;

    struct ScanMergeTimer : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override { stopTimer(); if (callback) callback(); }
    };

    juce::AudioFormatManager& formatManager;
    LibraryCache& cache;
    LibraryTrackList trackList;
    bool syncing = false;
    juce::String scanLabel;
    std::vector<TrackItem> pendingScanItems;
    juce::uint32 lastScanMergeMs = 0;
    bool scanFinishing = false;
    ScanMergeTimer scanMergeTimer;
    bool analysisDirty = false;
    std::vector<TrackItem> automixQueue;

    juce::Label statusLabel;
    juce::TextEditor searchBox;
    juce::TextButton addButton;
    juce::TableListBox table { {}, this };

    std::unique_ptr<AsyncFolderScanner> folderScanner;
    std::unique_ptr<BackgroundBpmScanner> analysisScanner;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryComponent)
};
