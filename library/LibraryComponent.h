#pragma once

#include "common/CurrentTrackContext.h"
#include "common/LanguageManager.h"
#include "common/TrackItem.h"
#include "common/YouTubeSearchResult.h"
#include "library/LibraryTrackList.h"
#include "ui/DjButton.h"
#include "ui/FrameDriver.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <deque>
#include <limits>
#include <memory>
#include <unordered_map>
#include <vector>

class AsyncFolderScanner;
class BackgroundBpmScanner;
class EventLoopTurn;
class FolderTreeComponent;
class LibraryCache;
class UsbLibraryView;

// The library panel under the decks: the local tracks (downloads folder,
// single files, imported folders), the table that shows the selected source
// filtered and sorted, and the background analysis of tracks without tempo or
// key. Message thread only; the folder scanner and the analysis deliver
// through posted calls.
//
// The panel: a column of five view tabs on the left (local library, removable
// drives, AI match, YouTube, SoundCloud); the local view holds the folder
// tree, the status line, the search box, the Add button, the nine-column
// track table and, on the right, the automix queue column.
//
// Source files: LibraryComponent.cpp (construction, view modes and the calls
// the main component makes), LibraryComponentTracks.cpp (the track list:
// adding, importing, filtering, sorting), LibraryComponentAnalysis.cpp
// (background analysis results), LibraryComponentTable.cpp (table, layout,
// texts), LibraryComponentQueue.cpp (the automix queue), AutomixQueueView.cpp
// (the queue's rows), DownloadsEmptyOverlay.cpp.
class LibraryComponent : public juce::Component,
                         public juce::TableListBoxModel,
                         public juce::DragAndDropTarget,
                         private juce::Timer,
                         private LanguageManager::Listener
{
public:
    // The formats are held jointly with the library's scanning and analysis
    // threads, which may still be inside a file after the library is gone.
    explicit LibraryComponent (std::shared_ptr<juce::AudioFormatManager> formats);
    LibraryComponent (std::shared_ptr<juce::AudioFormatManager> formats, LibraryCache& cache);
    ~LibraryComponent() override;

    // At quit: stops the folder scan and the background analysis, then has the
    // cache's writer thread put what they stored on disk while the rest of the
    // program is taken down (the application's last save then finds nothing
    // left to write, or only what changed after this).
    void stopBackgroundWork();

    std::function<void (int deck, const juce::File&)> onLoadTrack;
    std::function<void (int deck, const YouTubeSearchResult&)> onLoadYouTube;
    std::function<void (const std::vector<TrackItem>&)> onStartAutomix;
    std::function<void()> onStopAutomix;
    std::function<void()> onSmartAutomix;
    std::function<void (const std::vector<TrackItem>&)> onQueueChanged;
    std::function<void (int tab)> onOpenSettings;

    // What the panel shows (LibraryViewMode).
    enum LibraryViewMode { localLibrary = 0, removableDrives = 1, youTube = 2, aiMatch = 3, soundCloud = 4 };
    void setViewMode (int mode);
    int getViewMode() const noexcept { return currentViewMode; }

    // Puts a view of another subsystem (YouTube, AI match, SoundCloud) in
    // the place of its mode's hosted view. The application makes those views
    // and wires them: the library does not know their classes.
    void setHostedView (int mode, std::unique_ptr<juce::Component> view);
    juce::Component* getHostedView (int mode) const noexcept;
    // Called with the mode when a hosted view becomes the one shown.
    std::function<void (int mode)> onHostedViewShown;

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

    // The AI match tab belongs to the online services, which this panel may
    // not include: the main component builds it, hands it over here (the
    // panel owns and shows it in its mode) and wires it through these two.
    void setAIMatchView (std::unique_ptr<juce::Component> view);
    // The now-playing record for the AI match view (setAIMatchContext).
    std::function<void (const CurrentTrackContext&)> onAIMatchContext;
    // The files of every library track, when the AI match tab is selected.
    std::function<void (const juce::Array<juce::File>&)> onAIMatchFiles;
    // The SoundCloud tab's view, made by the application (this layer cannot
    // see the online one); it replaces the empty placeholder and shows in
    // mode 4 only.
    void setSoundCloudView (std::unique_ptr<juce::Component> view);

    void setAutomixQueue (const std::vector<TrackItem>& queue);
    void setAutomixCurrentIndex (int index);
    void setAutomixRunning (bool running);
    void setAutomixStatus (const juce::String& text);
    void setSmartAutomixBusy (bool busy);
    void clearAutomixQueue();

    //==============================================================================
    // The automix queue (the right-hand column).
    void addToQueue (const std::vector<TrackItem>& tracks);
    void addToQueueFromDescription (const juce::String& description);
    void removeFromQueue (int index);
    void moveQueueItem (int from, int to);
    void clearQueueButtonClicked();
    const std::vector<TrackItem>& getAutomixQueue() const noexcept { return automixQueue; }

    // Table rows are rowHeight high while the panel shows rowsShownAtLeast
    // of them at that height; a lower panel makes them lower, down to
    // compactRowHeight, so that it still shows that many.
    static constexpr int rowHeight = 34, compactRowHeight = 30, rowsShownAtLeast = 6;
    // The table's top in the panel and its header's height (the framework's).
    static constexpr int tableTop = 40, tableHeaderHeight = 28;
    static constexpr float numberFontHeight = 11.0f;
    // The panel's height that shows the table's header and that many rows at
    // the compact height (without a horizontal scroll bar).
    static int heightShowingRows (int rows);
    // The width the "#" column needs for the row numbers of a table of that
    // many rows (the widest is the last), never less than its usual 38 px.
    static int numberColumnWidthFor (int rows);

    // Queue rows are this high; dropped tracks shorter than minQueueSeconds
    // (but longer than 0) are not queued.
    static constexpr int queueRowHeight = 34;
    static constexpr double minQueueSeconds = 60.0;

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
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;
    void sortOrderChanged (int newSortColumnId, bool isForwards) override;

    // juce::DragAndDropTarget: the queue's drop area belongs to the panel layout.
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    bool keyPressed (const juce::KeyPress&) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    // Scan batches are merged into the list at most this often, in slices of
    // at most maxItemsPerMerge items or mergeBudgetMs, with a pause of
    // mergePauseMs after each slice; the table's rows follow an import at
    // most every rowsRefreshMs, taking in at most maxArrivalsPerRows of the
    // tracks that arrived, and the folder tree every treeRefreshMs, taking
    // at most maxLabelsPerTree of the folders whose counts changed. Each step
    // is a turn of the message loop of its own (the window's input is read
    // between any two), followed by the pause.
    static constexpr int scanMergeIntervalMs = 250;
    static constexpr int maxItemsPerMerge = 4000;
    static constexpr double mergeBudgetMs = 6.0;
    static constexpr int mergePauseMs = 4;
    static constexpr int rowsRefreshMs = 150;
    static constexpr int maxArrivalsPerRows = 4096;
    static constexpr int treeRefreshMs = 300;
    static constexpr int maxLabelsPerTree = 256;

    // Smaller steps, so that a test sees a library of a few thousand tracks
    // taken in over many of them.
    void setMergeStepLimitsForTest (int itemsPerSlice, int arrivalsPerRows, int labelsPerTree);

    class AutomixQueueView;
    class DownloadsEmptyOverlay;

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    void onFolderScanBatch (const std::vector<TrackItem>& items, juce::uint64 generation);
    void mergePendingScanItems();
    void mergeStep();
    void mergeSlice();
    void finishImportIfDone();
    void queueForAnalysisIfNeeded (const TrackItem& track);
    // At most maxLabels of the folders whose counts changed (the others wait
    // for the next call; treeStale stays set while any wait).
    void rebuildFolderTree (size_t maxLabels = std::numeric_limits<size_t>::max());
    void refilter();
    // The rows for the search text, with at most maxArrivals of the tracks
    // that arrived since the last time taken into the sort order.
    void showRows (const juce::String& searchText, size_t maxArrivals);
    void refreshTable();
    void updateTexts();
    juce::String plainStatusText (int count) const;
    void updateDownloadsOverlay();
    void layoutLocalView();
    // Fits the table's columns into its width: the columns keep their usual
    // widths while they fit; otherwise title, artist and album give up room
    // first (in proportion to what they have above their least widths), then
    // the other columns; the "#" column always keeps what its numbers need.
    // A column the user sized (by dragging its edge) keeps the user's width,
    // hidden columns take no room, and the columns stay in the user's order.
    void fitTableColumns();
    struct TableColumn { int id, width, minimum, maximum; bool sortable, stretches; };
    static constexpr TableColumn tableColumns[] = {
        { 1, 38, 30, 48, false, false },  { 2, 34, 28, 42, false, false },   { 3, 190, 110, 350, true, true },
        { 4, 140, 90, 250, true, true },  { 5, 110, 76, 250, true, true },   { 6, 68, 52, 90, true, false },
        { 7, 56, 46, 80, true, false },   { 8, 68, 56, 100, true, false },   { 9, 100, 88, 124, false, false } };
    int fittedForWidth = -1, fittedNumberWidth = -1;
    static constexpr int numTableColumns = 9;
    // The width the fitting last gave each column (-1 before the first), and
    // whether the user has sized it since (its width no longer the fitted one).
    std::array<int, numTableColumns> fittedWidths { -1, -1, -1, -1, -1, -1, -1, -1, -1 };
    std::array<bool, numTableColumns> sizedByUser {};
    void updateTabColours();
    void loadRowToDeck (int row, int deck);

    // The automix column.
    void styleStartButton();
    void updateQueueHeaderText();
    void refreshQueueView();
    void startButtonClicked();
    void smartButtonClicked();
    void setQueueDropHighlight (bool highlight);
    bool addDroppedFileToCollection (const juce::File& file, std::vector<TrackItem>& collected);

    // What a table row shows, computed once per track and kept while the
    // track's values stay the same (painting 100,000 rows' worth of scrolling
    // must not format texts or scale covers again on every paint).
    struct RowTexts
    {
        juce::String title;           // what the cover was drawn for
        double durationSeconds = -1.0, bpm = -1.0;
        juce::String keyText;
        juce::String duration, tempo, keyDisplay;
        juce::Colour keyColour;
        float keyWidth = 0.0f;        // of keyDisplay in the pill's font
        juce::Image cover;            // pre-scaled to the cell's cover box
    };
    const RowTexts& rowTextsFor (const TrackItem& track, juce::Rectangle<int> coverBox);
    static constexpr size_t maxRowTexts = 4096;

    void timerCallback() override;
    void languageChanged() override;

    struct ScanMergeTimer : juce::Timer
    {
        std::function<void()> callback;
        void timerCallback() override { stopTimer(); if (callback) callback(); }
    };

    std::shared_ptr<juce::AudioFormatManager> formats;
    juce::AudioFormatManager& formatManager;
    LibraryCache& cache;
    LibraryTrackList trackList;
    bool syncing = false;
    juce::String scanLabel;
    std::deque<TrackItem> pendingScanItems;
    juce::uint32 lastScanMergeMs = 0;
    // When the pause after the last merge step ends (high-resolution counter, ms).
    double nextMergeStepMs = 0.0;
    // Runs the next merge step at a turn of the message loop of its own.
    std::unique_ptr<EventLoopTurn> mergeTurn;
    int itemsPerSlice = maxItemsPerMerge;
    size_t arrivalsPerRows = maxArrivalsPerRows, labelsPerTree = maxLabelsPerTree;
    // Folder counts taken from the list and not yet given to the tree, oldest first.
    std::deque<std::pair<juce::String, int>> pendingTreeCounts;
    juce::uint32 lastTreeRebuildMs = 0, lastRowsRefreshMs = 0;
    bool treeStale = false, rowsStale = false;
    // The track list's label numbering the folder tree follows (see rebuildFolderTree).
    int treeSourceGeneration = -1;
    bool scanFinishing = false;
    ScanMergeTimer scanMergeTimer;
    // Frees the tracks an unsync took out of the list, a slice per tick.
    ScanMergeTimer releaseTimer;
    static constexpr size_t tracksReleasedPerTick = 4096;
    bool analysisDirty = false;
    // Results that arrive from the background (analysis, a folder's scan)
    // change the table while nobody touches the window: the frames are woken
    // so that the window paints them at once, not on its slow resting clock.
    juce::SharedResourcePointer<FrameDriver> frameDriver;
    std::vector<TrackItem> automixQueue;
    int automixCurrentIndex = -1;
    // Set when the entry on air was removed from the queue: no row shows ON
    // AIR, and the row after automixCurrentIndex is still the one to come.
    bool onAirEntryRemoved = false;
    bool automixRunning = false;
    bool smartAutomixBusy = false;
    bool queueDropHighlight = false;
    juce::Rectangle<int> queueArea;

    int currentViewMode = localLibrary;
    bool browserFocusOnTree = false;

    juce::OwnedArray<DjButton> viewTabs;
    // The folder tree on the left of the local view, laid out at (42, 0, 216,
    // H) and shown in view 0 only. Its selection goes to selectSource, its
    // import button to importFolder, its unsync to removeSource; the list
    // feeds it through rebuildFolderTree.
    std::unique_ptr<FolderTreeComponent> folderTree;
    juce::Label statusLabel;
    juce::TextEditor searchBox;
    DjButton addButton { "add" };
    juce::TableListBox table { {}, this };

    DjButton automixHeaderButton { "automix" };
    DjButton startAutomixButton { "startAutomix" };
    DjButton smartAutomixButton { "smartAutomix" };
    DjButton clearQueueButton { "clearQueue" };
    juce::Label queueHeaderLabel;
    std::unique_ptr<AutomixQueueView> queueView;

    // The views that replace the local view (modes 1 to 4), each laid out at
    // (42, 0, W - 42, H) and shown in its own mode only. Until the online
    // views exist, each of them is an empty component; their loads go to
    // onLoadTrack / onLoadYouTube.
    std::unique_ptr<UsbLibraryView> usbView;
    std::unique_ptr<juce::Component> youTubeView;
    std::unique_ptr<juce::Component> aiMatchView;
    std::unique_ptr<juce::Component> soundCloudView;
    std::unique_ptr<DownloadsEmptyOverlay> downloadsOverlay;

    std::unordered_map<juce::String, RowTexts> rowTexts;

    std::unique_ptr<AsyncFolderScanner> folderScanner;
    std::unique_ptr<BackgroundBpmScanner> analysisScanner;
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryComponent)
};
