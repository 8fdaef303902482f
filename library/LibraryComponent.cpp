/*
 * Builds the library panel: view tabs and, in the local view, a folder tree, status line, search
 * box, import button, track table and automix queue column, with a removable-drive view and
 * replaceable hosted views for the other tabs. Tracks come from the downloads folder at
 * construction and from AsyncFolderScanner batches, which are merged into trackList by
 * scanMergeTimer, mergeTurn and the finish callback; BackgroundBpmScanner results update a track's
 * bpm and key. rebuildFolderTree passes the tree the label counts trackList collects as tracks
 * arrive. setViewMode decides which children are visible, and the destructor stops timers and
 * scanners whose callbacks reach back into the component.
 */
#include "library/LibraryComponent.h"

#include "common/DownloadsFolder.h"
#include "common/TrackSources.h"
#include "library/AsyncFolderScanner.h"
#include "library/AutomixQueueView.h"
#include "library/BackgroundBpmScanner.h"
#include "library/DownloadsEmptyOverlay.h"
#include "library/FolderTreeComponent.h"
#include "library/LibraryCache.h"
#include "library/UsbLibraryView.h"
#include "platform/EventLoopTurn.h"
#include "ui/DjPalette.h"

#include <unordered_map>

using Role = DjPalette::Role;

// Uses the shared LibraryCache instance.
LibraryComponent::LibraryComponent (std::shared_ptr<juce::AudioFormatManager> f)
    : LibraryComponent (std::move (f), LibraryCache::getInstance())
{
}

LibraryComponent::LibraryComponent (std::shared_ptr<juce::AudioFormatManager> f, LibraryCache& libraryCache)
    : formats (std::move (f)), formatManager (*formats), cache (libraryCache)
{
    // The analysis scanner shares the format manager and cache with the folder scanner.
    analysisScanner = std::make_unique<BackgroundBpmScanner> (formats, cache);
    // The callback holds a SafePointer, so a result delivered after this component is deleted is
    // dropped.
    analysisScanner->onResult = [safe = juce::Component::SafePointer<LibraryComponent> (this)] (const juce::File& file, double bpm, const juce::String& key) {
        if (auto* self = safe.getComponent())
            self->updateTrackAnalysis (file, bpm, key);
    };

    folderScanner = std::make_unique<AsyncFolderScanner> (formats, cache);
    // These callbacks capture a raw this; the destructor stops the scan before the component goes
    // away.
    folderScanner->onBatch = [this] (const std::vector<TrackItem>& items, juce::uint64 generation) { onFolderScanBatch (items, generation); };
    folderScanner->onProgress = [this] (int found, const juce::String& folderName, juce::uint64) {
        updateStatusLabel (found, true, folderName);
    };
    folderScanner->onFinished = [this] (int, juce::uint64) {
        // The import ends once the last slice of its items is in the list.
        scanFinishing = true;
        mergePendingScanItems();
    };
    // Each tick merges another part of the scanned items.
    scanMergeTimer.callback = [this] { mergePendingScanItems(); };
    // Releases at most tracksReleasedPerTick removed tracks per tick and restarts after
    // mergePauseMs while releaseRemoved returns true.
    releaseTimer.callback = [this] {
        if (trackList.releaseRemoved (tracksReleasedPerTick))
            releaseTimer.startTimer (mergePauseMs);
    };
    // mergeTurn runs mergeStep on an event-loop turn and is cancelled in the destructor and
    // stopBackgroundWork.
    mergeTurn = std::make_unique<EventLoopTurn> ([this] { mergeStep(); });

    // The view tabs, in the order local, drives, AI match, YouTube, SoundCloud.
    const std::pair<LucideIcons::IconType, int> tabs[] = { { LucideIcons::IconType::Music, localLibrary },
                                                           { LucideIcons::IconType::UsbDrive, removableDrives },
                                                           { LucideIcons::IconType::Sparkles, aiMatch },
                                                           { LucideIcons::IconType::YouTube, youTube },
                                                           { LucideIcons::IconType::SoundCloud, soundCloud } };
    // The tab order must match tabModes in updateTabColours, which maps a tab index back to its
    // mode.
    for (auto [icon, mode] : tabs)
    {
        auto* tab = viewTabs.add (new DjButton ("viewTab" + juce::String (mode)));
        tab->setIcon (icon, 16.0f);
        tab->setCornerRadius (6.0f);
        // The init-capture copies mode, since a structured binding cannot be captured by name
        // before C++20.
        tab->onClick = [this, mode = mode] { setViewMode (mode); };
        addAndMakeVisible (tab);
    }

    // The folder tree on the left of the local view.
    folderTree = std::make_unique<FolderTreeComponent>();
    // Choosing a folder changes the table's source, and a switch to or away from downloads changes
    // whether the overlay shows.
    folderTree->onFolderSelected = [this] (const juce::String& path) {
        selectSource (path);
        updateDownloadsOverlay();
    };
    folderTree->onImportClicked = [this] { importFolder(); };
    folderTree->onUnsyncFolder = [this] (const juce::String& path) { removeSource (path); };
    addAndMakeVisible (*folderTree);

    statusLabel.setFont (juce::Font (12.5f, juce::Font::bold));
    statusLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::libraryText));
    statusLabel.setText ("Todas las Pistas  0 Canciones", juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    searchBox.setColour (juce::TextEditor::backgroundColourId, DjPalette::get (Role::libraryHeaderFace));
    searchBox.setColour (juce::TextEditor::textColourId, DjPalette::get (Role::libraryText));
    searchBox.setColour (juce::TextEditor::outlineColourId, DjPalette::get (Role::librarySearchEdge));
    // The filter is applied on every text change.
    searchBox.onTextChange = [this] { applyFilter (searchBox.getText()); };
    addAndMakeVisible (searchBox);

    addButton.setIcon (LucideIcons::IconType::FolderPlus, 13.0f);
    addButton.setFontSize (11.0f);
    addButton.setCornerRadius (5.0f);
    addButton.setColours (DjPalette::get (Role::libraryButtonFace), DjPalette::get (Role::libraryAccent),
                          DjPalette::get (Role::libraryAccent), DjPalette::get (Role::buttonBorder));
    addButton.onClick = [this] { importFiles(); };
    addAndMakeVisible (addButton);

    auto& header = table.getHeader();
    const auto sortable = juce::TableHeaderComponent::defaultFlags;
    // Fixed columns use the default flags without the sortable bit.
    const auto fixed = juce::TableHeaderComponent::defaultFlags & ~juce::TableHeaderComponent::sortable;
    const juce::String names[] = { "#", {}, juce::String::fromUTF8 ("T\xc3\x8dTULO"), "ARTISTA", juce::String::fromUTF8 ("\xc3\x81LBUM"),
                                   juce::String::fromUTF8 ("DURACI\xc3\x93N"), "BPM", "KEY", "CARGAR" };
    // names is indexed by column id minus one, so the ids in tableColumns must run from 1 to 9;
    // column 2 has an empty caption.
    for (const auto& c : tableColumns)
        header.addColumn (names[c.id - 1], c.id, c.width, c.minimum, c.maximum, c.sortable ? sortable : fixed);
    table.setColour (juce::ListBox::backgroundColourId, DjPalette::get (Role::libraryBackground));
    header.setColour (juce::TableHeaderComponent::backgroundColourId, DjPalette::get (Role::libraryHeaderFace));
    header.setColour (juce::TableHeaderComponent::textColourId, DjPalette::get (Role::textSecondary));
    table.setRowHeight (rowHeight);
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);

    // The automix queue column.
    automixHeaderButton.setText ("Automix");
    automixHeaderButton.setIcon (LucideIcons::IconType::Sparkles, 14.0f);
    automixHeaderButton.setFontSize (12.5f);
    automixHeaderButton.setColours (juce::Colours::transparentBlack, DjPalette::get (Role::queueHeader),
                                    DjPalette::get (Role::queueHeader), juce::Colours::transparentBlack);
    // A caption only: it takes no clicks.
    automixHeaderButton.setInterceptsMouseClicks (false, false);
    automixHeaderButton.setWantsKeyboardFocus (false);   // a caption, no Tab stop
    addAndMakeVisible (automixHeaderButton);

    startAutomixButton.onClick = [this] { startButtonClicked(); };
    styleStartButton();
    addAndMakeVisible (startAutomixButton);

    smartAutomixButton.setIcon (LucideIcons::IconType::Zap, 12.0f);
    smartAutomixButton.setFontSize (11.0f);
    smartAutomixButton.setCornerRadius (5.0f);
    smartAutomixButton.setColours (DjPalette::get (Role::queueIdleFace), DjPalette::get (Role::textSecondary),
                                   DjPalette::get (Role::textSecondary), DjPalette::get (Role::buttonBorder));
    smartAutomixButton.onClick = [this] { smartButtonClicked(); };
    addAndMakeVisible (smartAutomixButton);

    clearQueueButton.setIcon (LucideIcons::IconType::Minus, 10.0f);
    clearQueueButton.setCornerRadius (4.0f);
    clearQueueButton.setColours (juce::Colours::transparentBlack, DjPalette::get (Role::queueCaption),
                                 DjPalette::get (Role::queueDelete), juce::Colours::transparentBlack);
    clearQueueButton.onClick = [this] { clearQueueButtonClicked(); };
    // Added hidden; setViewMode shows it only in the local view with a non-empty queue and no
    // automix running.
    addChildComponent (clearQueueButton);

    queueHeaderLabel.setFont (juce::Font (9.5f, juce::Font::bold));
    // A status too long for one line wraps onto a second one rather than
    // being squeezed.
    queueHeaderLabel.setMinimumHorizontalScale (1.0f);
    queueHeaderLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::queueCaption));
    queueHeaderLabel.setText (juce::String::fromUTF8 ("COLA DE REPRODUCCI\xc3\x93N"), juce::dontSendNotification);
    addAndMakeVisible (queueHeaderLabel);

    // The queue view keeps a reference to this component, which is why the destructor resets it
    // early.
    queueView = std::make_unique<AutomixQueueView> (*this);
    addAndMakeVisible (*queueView);

    // The views that take the panel's place, added hidden.
    usbView = std::make_unique<UsbLibraryView> (formats, cache, juce::File ("/"));
    usbView->onLoadTrack = [this] (int deck, const juce::File& file) {
        if (onLoadTrack)
            onLoadTrack (deck, file);
    };
    addChildComponent (*usbView);
    // Empty placeholders mean each hosted slot holds a view, so setViewMode can call setVisible on
    // all of them until real views replace them.
    for (auto* view : { &youTubeView, &aiMatchView, &soundCloudView })
    {
        *view = std::make_unique<juce::Component>();
        addChildComponent (view->get());
    }

    downloadsOverlay = std::make_unique<DownloadsEmptyOverlay>();
    // Opens settings page 0.
    downloadsOverlay->onOpenSettings = [this] { if (onOpenSettings) onOpenSettings (0); };
    downloadsOverlay->onGoToYouTube = [this] { setViewMode (youTube); };
    addChildComponent (*downloadsOverlay);

    // The downloads folder, as at every start.
    const auto downloads = DownloadsFolder::get();
    // Created if missing; then only the folder's top-level audio files (the search is not
    // recursive) are added under the downloads source.
    if (! downloads.isDirectory())
        downloads.createDirectory();
    for (const auto& entry : juce::RangedDirectoryIterator (downloads, false, "*.wav;*.mp3;*.flac;*.aiff;*.aif;*.m4a;*.ogg;*.aac",
                                                            juce::File::findFiles, juce::File::FollowSymlinks::yes))
        addTrackFromFile (entry.getFile(), TrackSources::downloads, downloads);

    // The list is refreshed first so the tree and table built next see the downloaded tracks;
    // setViewMode runs last and sets the visibility of every child added above.
    trackList.refresh();
    rebuildFolderTree();
    refreshTable();
    LanguageManager::getInstance().addListener (this);
    updateTexts();
    setViewMode (localLibrary);
    setWantsKeyboardFocus (true);
}

LibraryComponent::~LibraryComponent()
{
    // The table's cell components and the queue's rows call back into this.
    table.setModel (nullptr);
    // The queue view goes before the timers and scanners stop, as its rows call back into this.
    queueView.reset();
    stopTimer();
    scanMergeTimer.stopTimer();
    releaseTimer.stopTimer();
    // Cancels a pending mergeStep so it cannot run on a destroyed component.
    mergeTurn->cancel();
    // Both are asked first and then waited for: they end side by side.
    folderScanner->askToStop();
    analysisScanner->askToStop();
    folderScanner->stopScan();
    analysisScanner->stop();
    LanguageManager::getInstance().removeListener (this);
    // The file chooser is released last.
    fileChooser.reset();
}

void LibraryComponent::stopBackgroundWork()
{
    // Stops merging, then stops both scanners one after the other, then asks the cache to save.
    scanMergeTimer.stopTimer();
    mergeTurn->cancel();
    folderScanner->stopScan();
    analysisScanner->stop();
    cache.requestSave();
}

std::vector<TrackItem> LibraryComponent::getAllLocalTracks() const
{
    // The removable-drive view's tracks follow the local ones (smart automix
    // ranks them all).
    auto tracks = trackList.getAll();
    const auto& driveTracks = usbView->getTracks();
    tracks.insert (tracks.end(), driveTracks.begin(), driveTracks.end());
    return tracks;
}

void LibraryComponent::setSoundCloudView (std::unique_ptr<juce::Component> view)
{
    // A null view is ignored; the replaced view is removed from the children and destroyed when
    // the pointer is reassigned.
    if (view == nullptr)
        return;
    removeChildComponent (soundCloudView.get());
    soundCloudView = std::move (view);
    addChildComponent (soundCloudView.get());
    // Shown only when SoundCloud is the current mode; resized lays it out.
    soundCloudView->setVisible (currentViewMode == soundCloud);
    resized();
}

//==============================================================================
// View modes.
void LibraryComponent::setViewMode (int mode)
{
    // Out-of-range values are clamped to the nearest end, e.g. 99 gives soundCloud.
    currentViewMode = juce::jlimit ((int) localLibrary, (int) soundCloud, mode);
    updateTabColours();

    const bool local = currentViewMode == localLibrary;
    juce::Component* const localChildren[] = { folderTree.get(), &statusLabel, &searchBox, &addButton, &table,
                                               &automixHeaderButton, &startAutomixButton, &smartAutomixButton,
                                               &queueHeaderLabel, queueView.get() };
    // Children not yet created are skipped.
    for (auto* c : localChildren)
        if (c != nullptr)
            c->setVisible (local);
    clearQueueButton.setVisible (local && ! automixQueue.empty() && ! automixRunning);

    updateDownloadsOverlay();

    // The hosted views: each shows in its own mode only. The removable-drive
    // view refreshes its drives, the YouTube view its key status and the AI
    // match view its list of library files when they become the mode (once
    // those views exist).
    const bool drivesBecomeShown = currentViewMode == removableDrives && ! usbView->isVisible();
    usbView->setVisible (currentViewMode == removableDrives);
    if (drivesBecomeShown)
        usbView->refreshDrives();
    // Also taken before the visibility changes, so onHostedViewShown fires only when a hosted view
    // goes from hidden to shown.
    auto* const hostedBecomesShown = currentViewMode >= youTube && ! getHostedView (currentViewMode)->isVisible()
                                         ? getHostedView (currentViewMode) : nullptr;
    youTubeView->setVisible (currentViewMode == youTube);
    aiMatchView->setVisible (currentViewMode == aiMatch);
    // The AI match callback gets the files of every local and drive track each time this mode is
    // set, including repeat calls such as from setAIMatchView.
    if (currentViewMode == aiMatch && onAIMatchFiles)
    {
        juce::Array<juce::File> files;
        for (const auto& t : getAllLocalTracks())
            files.add (t.file);
        onAIMatchFiles (files);
    }
    soundCloudView->setVisible (currentViewMode == soundCloud);
    if (hostedBecomesShown != nullptr && onHostedViewShown)
        onHostedViewShown (currentViewMode);

    resized();
    repaint();
}

juce::Component* LibraryComponent::getHostedView (int mode) const noexcept
{
    // Modes without a hosted view give nullptr.
    switch (mode)
    {
        case youTube:    return youTubeView.get();
        case aiMatch:    return aiMatchView.get();
        case soundCloud: return soundCloudView.get();
        default:         return nullptr;
    }
}

void LibraryComponent::setHostedView (int mode, std::unique_ptr<juce::Component> view)
{
    std::unique_ptr<juce::Component>* slot = mode == youTube ? &youTubeView
                                           : mode == aiMatch ? &aiMatchView
                                           : mode == soundCloud ? &soundCloudView
                                           : nullptr;
    // Unknown modes and null views are ignored. The replaced view is removed and then destroyed;
    // the new one is visible only in its own mode, and onHostedViewShown is not called.
    if (slot == nullptr || view == nullptr)
        return;

    removeChildComponent (slot->get());
    *slot = std::move (view);
    addChildComponent (slot->get());
    (*slot)->setVisible (currentViewMode == mode);
    resized();
}

void LibraryComponent::updateTabColours()
{
    struct Look { Role face, text; float faceAlpha; };
    // Tab i shows mode tabModes[i].
    static constexpr int tabModes[] = { localLibrary, removableDrives, aiMatch, youTube, soundCloud };

    // tabModes has five entries, as many as the tabs the constructor creates.
    for (int i = 0; i < viewTabs.size(); ++i)
    {
        auto* tab = viewTabs[i];
        const int mode = tabModes[i];
        if (mode != currentViewMode)
        {
            // Inactive tabs share one face, but the local tab keeps the accent colour for its
            // text.
            const auto text = DjPalette::get (i == 0 ? Role::libraryAccent : Role::libraryTabText);
            tab->setColours (DjPalette::get (Role::libraryTabFace), text, text, DjPalette::get (Role::libraryTabEdge));
            continue;
        }

        Look look { Role::libraryLocalTab, Role::libraryAccent, 0.2f };
        switch (mode)
        {
            case removableDrives: look = { Role::libraryDrivesTab, Role::libraryDrivesTabText, 0.25f }; break;
            case aiMatch:         look = { Role::libraryAiTab, Role::libraryAiTabText, 0.25f }; break;
            case youTube:         look = { Role::libraryYouTubeTab, Role::libraryYouTubeTabText, 0.2f }; break;
            case soundCloud:      look = { Role::librarySoundCloudTab, Role::librarySoundCloudTabText, 0.25f }; break;
            default: break;
        }
        const auto face = DjPalette::get (look.face);
        const auto text = DjPalette::get (look.text);
        // The active tab's face is drawn at 0.2 or 0.25 alpha and its edge at 0.4.
        tab->setColours (face.withAlpha (look.faceAlpha), text, text, face.withAlpha (0.4f));
    }
}

void LibraryComponent::updateDownloadsOverlay()
{
    // Returns while the overlay does not exist yet.
    if (downloadsOverlay == nullptr)
        return;

    // Shown only in the local view, on the downloads source, with no rows in the table.
    if (currentViewMode == localLibrary && trackList.getSource() == TrackSources::downloads && trackList.getNumRows() == 0)
    {
        downloadsOverlay->updateState (DownloadsFolder::isSavingEnabled());
        downloadsOverlay->setVisible (true);
        // Raised above the table without taking keyboard focus.
        downloadsOverlay->toFront (false);
    }
    else
    {
        downloadsOverlay->setVisible (false);
    }
}

//==============================================================================
// The MIDI browser: the controller's browse knob moves in the folder tree or
// in the table; pushing it switches between them.
void LibraryComponent::browserRotate (int delta)
{
    if (browserFocusOnTree)
    {
        folderTree->selectRelative (delta);
    }
    else if (const int rows = trackList.getNumRows(); rows > 0)
    {
        const int selected = table.getSelectedRow();
        // No selection or a move past the top gives row 0, and a move past the end stops at the
        // last row; with 10 rows, row 8 plus 5 gives 9 and row 3 minus 5 gives 0.
        const int target = (selected < 0 || selected + delta < 0) ? 0 : juce::jmin (selected + delta, rows - 1);
        table.selectRow (target);
        table.scrollToEnsureRowIsOnscreen (target);
    }
    repaint();
}

void LibraryComponent::browserPush()
{
    if (browserFocusOnTree)
    {
        // The tree expands or collapses its selected folder first; with
        // nothing to expand the focus moves to the table.
        if (folderTree->toggleExpandSelected())
        {
            repaint();
            return;
        }
        browserFocusOnTree = false;
        // Moving to the table selects its first row when nothing is selected, so the knob has a
        // row to move from.
        if (table.getSelectedRow() < 0 && trackList.getNumRows() > 0)
        {
            table.selectRow (0);
            table.scrollToEnsureRowIsOnscreen (0);
        }
    }
    else
    {
        browserFocusOnTree = true;
    }
    repaint();
}

void LibraryComponent::loadSelectedToDeck (int deck)
{
    // With no selection, row 0 is selected and loaded; an empty table loads nothing.
    int row = table.getSelectedRow();
    if (row < 0)
    {
        if (trackList.getNumRows() == 0)
            return;
        row = 0;
        table.selectRow (0);
    }
    loadRowToDeck (row, deck);
}

void LibraryComponent::loadRowToDeck (int row, int deck)
{
    // Nothing happens when getRow gives null or no onLoadTrack is set.
    if (const auto* track = trackList.getRow (row))
        if (onLoadTrack)
            onLoadTrack (deck, track->file);
}

void LibraryComponent::setAIMatchContext (const CurrentTrackContext& context)
{
    if (onAIMatchContext)
        onAIMatchContext (context);
}

void LibraryComponent::setAIMatchView (std::unique_ptr<juce::Component> view)
{
    if (view == nullptr)
        return;
    removeChildComponent (aiMatchView.get());
    aiMatchView = std::move (view);
    addChildComponent (*aiMatchView);
    // Unlike setHostedView, runs setViewMode again, so the new view's visibility and the AI match
    // file list follow the current mode.
    setViewMode (currentViewMode);
}

void LibraryComponent::rebuildFolderTree (size_t maxLabels)
{
    // From the track counts of the labels that changed since the last
    // rebuild (the list keeps them as tracks arrive): the cost is in the
    // folders that received tracks, not in all folders nor in the tracks.
    // Counts not taken this time wait, oldest first (a label that changed
    // again comes twice, its newer count last). After a removal the labels
    // are counted anew and the tree takes them all.
    if (treeSourceGeneration != trackList.getSourceGeneration())
    {
        treeSourceGeneration = trackList.getSourceGeneration();
        // The queued changes are taken only to be discarded, since the full counts cover them.
        trackList.takeSourceCountChanges();
        pendingTreeCounts.clear();
        folderTree->updateTreeFromLabels (trackList.getSourceCounts());
    }
    else
    {
        for (auto& change : trackList.takeSourceCountChanges())
            pendingTreeCounts.push_back (std::move (change));
        // E.g. with 250 counts waiting and maxLabels 100, the first 100 go to the tree and 150
        // wait.
        const auto taken = pendingTreeCounts.begin() + (std::ptrdiff_t) juce::jmin (maxLabels, pendingTreeCounts.size());
        folderTree->updateLabelCounts ({ std::make_move_iterator (pendingTreeCounts.begin()), std::make_move_iterator (taken) });
        pendingTreeCounts.erase (pendingTreeCounts.begin(), taken);
    }
    // The tree shows the source the table shows (an import or an unsync may have changed it).
    folderTree->setSelectedPath (trackList.getSource());
    lastTreeRebuildMs = juce::Time::getMillisecondCounter();
    // treeStale records that counts are still waiting after this call.
    treeStale = ! pendingTreeCounts.empty();
}

void LibraryComponent::setMergeStepLimitsForTest (int items, int arrivals, int labels)
{
    // Each limit is clamped to at least 1.
    itemsPerSlice = juce::jmax (1, items);
    arrivalsPerRows = (size_t) juce::jmax (1, arrivals);
    labelsPerTree = (size_t) juce::jmax (1, labels);
}
