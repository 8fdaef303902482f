/*
 * Shows removable drives and hand-opened folders in a sidebar and the selected one's tracks in a
 * table. The drive poller answers requests from refreshDrives (forced) and the timer (not forced).
 * onPollResult drops vanished manual folders and calls applyDrives only on a forced answer or a
 * real change. applyDrives merges the last enumerated list with the manual folders, keeps the
 * selection by path and schedules rebuildSidebar through the async updater. selectDrive clears the
 * track state and starts the scanner; its batches pass through onScanBatch and applyFilter into
 * filteredTracks, which every table callback reads. tracks, filteredTracks, knownPaths, sourceSet
 * and sourceLabels are always cleared together.
 */
#include "library/UsbLibraryView.h"

#include "common/DragDescription.h"
#include "library/AsyncFolderScanner.h"
#include "library/DrivePoller.h"
#include "library/LibraryCache.h"
#include "library/LibraryCacheEntry.h"
#include "library/UsbLoadButtonsComponent.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

namespace
{
    // Width of the left column: paint draws the divider at this x, and resized trims the main area
    // by the smaller of this and the view's width.
    constexpr int sidebarWidth = 210;

    // The drive highlight colour at a given opacity, used for active buttons, the key badge and
    // the manual button.
    juce::Colour highlight (float alpha) { return DjPalette::get (Role::driveHighlight).withAlpha (alpha); }
    juce::Colour accent() { return DjPalette::get (Role::libraryAccent); }
}

// Uses the shared cache and the real filesystem root "/" for drive enumeration.
UsbLibraryView::UsbLibraryView (std::shared_ptr<juce::AudioFormatManager> formats)
    : UsbLibraryView (std::move (formats), LibraryCache::getInstance(), juce::File ("/"))
{
}

// Order matters: every child is set up before updateTexts, which calls applyFilter. The poller
// exists before refreshDrives, whose answer is the first one applied.
UsbLibraryView::UsbLibraryView (std::shared_ptr<juce::AudioFormatManager> formats, LibraryCache& cache, const juce::File& systemRoot)
    : formatManager (std::move (formats))
{
    titleLabel.setFont (juce::Font (13.5f, juce::Font::bold));
    titleLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::driveTitle));
    addAndMakeVisible (titleLabel);

    // One setup for both tool buttons; the icon is picked by comparing addresses.
    for (auto* b : { &refreshButton, &openButton })
    {
        b->setIcon (b == &refreshButton ? LucideIcons::IconType::Repeat : LucideIcons::IconType::FolderPlus, 13.0f);
        b->setCornerRadius (4.0f);
        b->setColours (DjPalette::get (Role::driveToolFace), DjPalette::get (Role::driveToolText), accent(),
                       DjPalette::get (Role::driveToolEdge));
        addAndMakeVisible (*b);
    }
    refreshButton.onClick = [this] { refreshDrives(); };
    openButton.onClick = [this] { openManualFolder(); };

    // false: the viewport does not own driveList, which is a member.
    driveViewport.setViewedComponent (&driveList, false);
    driveViewport.setScrollBarsShown (true, false);
    addAndMakeVisible (driveViewport);

    headerLabel.setFont (juce::Font (14.0f, juce::Font::bold));
    headerLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    // Added hidden; updateVisibility shows it only once at least one drive is listed.
    addChildComponent (headerLabel);

    searchBox.setFont (juce::Font (12.0f));
    searchBox.setColour (juce::TextEditor::backgroundColourId, DjPalette::get (Role::driveSearchFace));
    searchBox.setColour (juce::TextEditor::textColourId, DjPalette::get (Role::driveTitle));
    searchBox.setColour (juce::TextEditor::outlineColourId, DjPalette::get (Role::librarySearchEdge));
    searchBox.onTextChange = [this] { applyFilter (searchBox.getText()); };
    addChildComponent (searchBox);

    statusLabel.setFont (juce::Font (11.0f));
    statusLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::driveStatus));
    statusLabel.setJustificationType (juce::Justification::centredRight);
    addChildComponent (statusLabel);

    // Column IDs 1 to 7 are the ones paintCell switches on, and 7 is refreshComponentForCell's
    // load column. Arguments after the ID are width, minimum and maximum.
    auto& header = table.getHeader();
    const auto flags = juce::TableHeaderComponent::defaultFlags;
    header.addColumn ("#", 1, 34, 30, 40, flags);
    // Unnamed columns get their names from updateTexts, in the current language.
    header.addColumn ({}, 2, 260, 160, 450, flags);
    header.addColumn ({}, 3, 200, 120, 350, flags);
    header.addColumn ("BPM", 4, 55, 45, 75, flags);
    header.addColumn ("Key", 5, 50, 40, 65, flags);
    header.addColumn ({}, 6, 65, 50, 80, flags);
    header.addColumn ({}, 7, 85, 75, 95, flags);
    // The header as in the local library's table.
    header.setColour (juce::TableHeaderComponent::backgroundColourId, DjPalette::get (Role::libraryHeaderFace));
    header.setColour (juce::TableHeaderComponent::textColourId, DjPalette::get (Role::textSecondary));
    table.setColour (juce::ListBox::backgroundColourId, DjPalette::get (Role::libraryBackground));
    table.setColour (juce::ListBox::outlineColourId, DjPalette::get (Role::driveTableEdge));
    table.setOutlineThickness (1);
    table.setRowHeight (34);
    // Several rows can be selected, so getDragSourceDescription can drag several files at once.
    table.setMultipleSelectionEnabled (true);
    addChildComponent (table);

    manualButton.setIcon (LucideIcons::IconType::Folder, 14.0f);
    manualButton.setFontSize (12.5f);
    manualButton.setCornerRadius (6.0f);
    manualButton.setColours (highlight (0.22f), accent(), accent(), highlight (0.4f));
    manualButton.onClick = [this] { openManualFolder(); };
    addChildComponent (manualButton);

    // Registered before the first updateTexts so later language changes relabel the view.
    LanguageManager::getInstance().addListener (this);
    updateTexts();

    // The request and scan IDs the scanner passes are ignored; selectDrive stops the previous scan
    // before starting a new one.
    scanner = std::make_unique<AsyncFolderScanner> (formatManager, cache);
    scanner->onBatch = [this] (const std::vector<TrackItem>& items, juce::uint64) { onScanBatch (items); };
    scanner->onProgress = [this] (int count, const juce::String& folderName, juce::uint64) {
        updateStatusLabel (count, true, folderName);
    };
    scanner->onFinished = [this] (int, juce::uint64) { onScanFinished(); };

    poller = std::make_unique<DrivePoller> (systemRoot);
    // The poll number travels back so onPollResult can tell whether it answers a forced refresh.
    poller->onResult = [this] (const DrivePoller::Result& r) { onPollResult (r.drives, r.missingFolders, r.request); };

    // Until the first answer arrives, no drives are listed, so the manual-folder button and the
    // empty panel show.
    updateVisibility();
    refreshDrives();
    startTimer (pollIntervalMs);
}

UsbLibraryView::~UsbLibraryView()
{
    // The table's load cells call back into this.
    table.setModel (nullptr);
    // Stops timer polls and cancels any sidebar rebuild still queued before the poller and scanner
    // stop.
    stopTimer();
    cancelPendingUpdate();
    poller.reset();
    scanner->stopScan();
    LanguageManager::getInstance().removeListener (this);
    fileChooser.reset();
    // Detaches driveList, which is declared after the viewport and so is destroyed before it.
    driveViewport.setViewedComponent (nullptr, false);
}

//==============================================================================
// The drive list

std::vector<juce::File> UsbLibraryView::manualFolders() const
{
    // The rootPath of every hand-opened folder, so the poller can report the ones that no longer
    // exist.
    std::vector<juce::File> folders;
    for (const auto& d : drives)
        if (d.isManual)
            folders.push_back (d.rootPath);
    return folders;
}

void UsbLibraryView::refreshDrives()
{
    // Remembers this request's number; its answer is applied even if the list is unchanged.
    forcedRequest = poller->requestPoll (manualFolders());
}

void UsbLibraryView::timerCallback()
{
    // Timer polls are not forced: their answers rebuild only on a change.
    poller->requestPoll (manualFolders());
}

void UsbLibraryView::onPollResult (const std::vector<DriveInfo>& enumerated, const std::vector<juce::String>& missingFolders,
                                   juce::uint64 request)
{
    // Any answer to the forced request or a later one counts. Example: forced request 5; an answer
    // to 4 is not forced, an answer to 5 or 6 is, and resets forcedRequest to 0 (none pending).
    const bool forced = forcedRequest != 0 && request >= forcedRequest;
    if (forced)
        forcedRequest = 0;

    // Folders opened by hand that are gone leave the list.
    const auto before = drives.size();
    // Compares the stored path string, the full path name for manual entries, against each
    // reported missing folder.
    drives.erase (std::remove_if (drives.begin(), drives.end(),
                                  [&] (const DriveInfo& d) {
                                      return d.isManual && std::find (missingFolders.begin(), missingFolders.end(), d.path) != missingFolders.end();
                                  }),
                  drives.end());
    const bool manualGone = drives.size() != before;

    // Only a change of the enumerated drives (count, or path at any position) rebuilds.
    std::vector<juce::String> shown;
    for (const auto& d : drives)
        if (! d.isManual)
            shown.push_back (d.path);
    // Compared by position among the enumerated entries only: [A, B] shown and [B, A] enumerated
    // counts as changed.
    bool changed = shown.size() != enumerated.size();
    for (size_t i = 0; ! changed && i < shown.size(); ++i)
        changed = shown[i] != enumerated[i].path;

    // Kept even when nothing rebuilds, so a later applyDrives from a finished scan or a source
    // click uses the newest list.
    lastEnumerated = enumerated;
    if (forced || changed || manualGone)
        applyDrives();
}

// Resets every piece of shown-drive state without starting a new scan; the caller decides what
// comes next.
void UsbLibraryView::clearShownDrive()
{
    scanner->stopScan();
    scanning = false;
    selectedDrive = -1;
    shownDrivePath.clear();
    currentSource = allSources;
    tracks.clear();
    filteredTracks.clear();
    knownPaths.clear();
    sourceSet.clear();
    sourceLabels.clear();
    table.deselectAllRows();
    table.updateContent();
    table.repaint();
}

void UsbLibraryView::applyDrives()
{
    // Enumerated drives come first, then manual folders whose path is not among them. A folder
    // opened twice, or one that is also an enumerated drive, appears once.
    auto fresh = lastEnumerated;
    for (const auto& d : drives)
    {
        if (! d.isManual)
            continue;
        const bool known = std::any_of (fresh.begin(), fresh.end(), [&] (const DriveInfo& f) { return f.path == d.path; });
        if (! known)
            fresh.push_back (d);
    }
    drives = std::move (fresh);

    // The selection follows the path of the drive it shows, not a position in
    // the list: drives before it may have come or gone.
    int found = -1;
    // With no shown path nothing matches, so an empty selection falls through to the else branch.
    for (int i = 0; i < (int) drives.size(); ++i)
        if (shownDrivePath.isNotEmpty() && drives[(size_t) i].path == shownDrivePath)
        {
            found = i;
            break;
        }

    if (found >= 0)
    {
        selectedDrive = found;
    }
    else
    {
        // The shown drive is gone: its scan stops and its tracks leave the table.
        if (shownDrivePath.isNotEmpty() || selectedDrive >= 0 || ! tracks.empty())
            clearShownDrive();
        if (! drives.empty())
            selectDrive (0);   // re-enters here once, finding the drive it selected
        else
            applyFilter (searchBox.getText());
    }

    // resized is needed as well as visibility: the main area's layout differs between an empty and
    // a non-empty list.
    updateVisibility();
    // Rebuilt after this call returns: it may run inside a click on one of the
    // buttons it deletes.
    triggerAsyncUpdate();
    resized();
    repaint();
}

void UsbLibraryView::updateVisibility()
{
    const bool any = ! drives.empty();
    headerLabel.setVisible (any);
    searchBox.setVisible (any);
    statusLabel.setVisible (any);
    table.setVisible (any);
    manualButton.setVisible (! any);
}

void UsbLibraryView::rebuildSidebar()
{
    // Deletes the old buttons; this is why it runs from handleAsyncUpdate and not inside their own
    // onClick.
    driveButtons.clear();
    sourceButtons.clear();

    // Active buttons use the highlight; source buttons are a little fainter than drive buttons.
    const auto style = [] (DjButton& b, bool active, bool isSource) {
        if (active)
            b.setColours (highlight (isSource ? 0.18f : 0.2f), accent(), accent(), highlight (isSource ? 0.3f : 0.35f));
        else if (isSource)
            b.setColours (DjPalette::get (Role::driveSourceFace), DjPalette::get (Role::driveToolText),
                          DjPalette::get (Role::driveToolText), DjPalette::get (Role::driveSourceEdge));
        else
            b.setColours (DjPalette::get (Role::driveSearchFace), DjPalette::get (Role::driveButtonText),
                          DjPalette::get (Role::driveButtonText), DjPalette::get (Role::driveButtonEdge));
    };

    // source is captured by value. A click re-filters, then calls applyDrives, which queues a
    // rebuild so the new active style appears.
    const auto addSourceButton = [&] (const juce::String& text, const juce::String& source, LucideIcons::IconType icon, int y) {
        auto b = std::make_unique<DjButton> ("source");
        b->setIcon (icon, 12.0f);
        b->setText (text);
        b->setFontSize (10.5f);
        b->setCornerRadius (3.0f);
        style (*b, currentSource == source, true);
        b->setBounds (18, y, 182, 24);
        b->onClick = [this, source] {
            currentSource = source;
            applyFilter (searchBox.getText());
            applyDrives();
        };
        driveList.addAndMakeVisible (*b);
        sourceButtons.push_back (std::move (b));
    };

    // Layout example: two drives, the first selected with two sources. Drive 0 at y 4, "All" at
    // 36, sources at 64 and 92, a 4 px gap, then drive 1 at 124; final y is 156.
    int y = 4;
    for (int i = 0; i < (int) drives.size(); ++i)
    {
        auto b = std::make_unique<DjButton> ("drive");
        b->setIcon (LucideIcons::IconType::UsbDrive, 13.0f);
        b->setText (drives[(size_t) i].name);
        b->setFontSize (11.5f);
        b->setCornerRadius (4.0f);
        style (*b, i == selectedDrive, false);
        b->setBounds (4, y, 196, 28);
        // The index is valid because every change to drives goes through applyDrives, which queues
        // a rebuild.
        b->onClick = [this, i] { selectDrive (i); };
        driveList.addAndMakeVisible (*b);
        driveButtons.push_back (std::move (b));
        y += 32;

        if (i == selectedDrive)
        {
            // The button's label follows the language, but its value is allSources, which
            // currentSource is compared with.
            addSourceButton (LanguageManager::choose ("Todas las pistas", "All Tracks"), allSources, LucideIcons::IconType::Music, y);
            y += 28;
            for (const auto& label : sourceLabels)
            {
                addSourceButton (label, label, LucideIcons::IconType::Folder, y);
                y += 28;
            }
            y += 4;
        }
    }

    // At least the viewport's height.
    driveList.setSize (204, juce::jmax (y + 10, driveViewport.getHeight()));
}

void UsbLibraryView::selectDrive (int index)
{
    // Out-of-range indices are ignored.
    if (index < 0 || index >= (int) drives.size())
        return;
    const auto& drive = drives[(size_t) index];
    // Reselecting the drive already shown does nothing, unless it has no tracks; then it is
    // rescanned.
    if (index == selectedDrive && shownDrivePath == drive.path && ! tracks.empty())
        return;

    selectedDrive = index;
    currentSource = allSources;
    shownDrivePath = drive.path;

    scanner->stopScan();
    tracks.clear();
    filteredTracks.clear();
    knownPaths.clear();
    sourceSet.clear();
    sourceLabels.clear();
    table.deselectAllRows();
    table.updateContent();

    // Also sets scanning, so the applyFilter below keeps the "Syncing" line.
    updateStatusLabel (0, true, {});
    // An empty label: the scanner labels the tracks with the root's own name.
    scanner->startScan (drive.rootPath, {});

    applyFilter (searchBox.getText());
    // drives may be replaced here, so drive is not used after this. applyDrives finds the drive by
    // its path and queues the sidebar with its source buttons.
    applyDrives();
}

void UsbLibraryView::openManualFolder()
{
    // Held as a member so the chooser outlives this call while its dialog is open; true asks for
    // the OS dialog.
    fileChooser = std::make_unique<juce::FileChooser> (
        LanguageManager::choose ("Seleccionar Memoria USB o Carpeta de M\xc3\xbasica", "Select USB Drive or Music Folder"),
        juce::File::getSpecialLocation (juce::File::userHomeDirectory), juce::String(), true);

    fileChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                              [safe = juce::Component::SafePointer<UsbLibraryView> (this)] (const juce::FileChooser& chooser) {
                                  if (auto* self = safe.getComponent())
                                      if (chooser.getResults().size() > 0)
                                          self->addManualFolder (chooser.getResult());
                              });
}

void UsbLibraryView::addManualFolder (const juce::File& folder)
{
    // Files and missing paths are ignored.
    if (! folder.isDirectory())
        return;
    drives.push_back ({ folder.getFullPathName(), folder.getFileName(), folder, true });
    // Selecting the new last entry. If its path is already listed, applyDrives collapses the
    // duplicate and the selection follows the path.
    selectDrive ((int) drives.size() - 1);
}

//==============================================================================
// Scan results

void UsbLibraryView::onScanBatch (const std::vector<TrackItem>& items)
{
    for (const auto& item : items)
    {
        const auto path = item.file.getFullPathName();
        // A file already seen on this drive is skipped. insert returns false for a duplicate.
        if (! knownPaths.insert (path).second)
            continue;
        tracks.push_back (item);
        // sourceLabels keeps sources in order of first appearance; sourceSet only answers whether
        // one is known.
        if (sourceSet.insert (item.source).second)
            sourceLabels.push_back (item.source);
    }
    // The whole list is re-filtered on every batch, so the table and count stay current while
    // scanning.
    applyFilter (searchBox.getText());
    updateStatusLabel ((int) filteredTracks.size(), true, {});
}

void UsbLibraryView::onScanFinished()
{
    // Cleared before filtering so the status shows the plain final count; applyDrives then queues
    // a sidebar rebuild.
    scanning = false;
    applyFilter (searchBox.getText());
    updateStatusLabel ((int) filteredTracks.size(), false, {});
    applyDrives();
}

void UsbLibraryView::applyFilter (const juce::String& text)
{
    // Lower-cased and trimmed; it matches as a substring of title, artist or source. An empty
    // needle keeps every track of the current source.
    const auto needle = text.toLowerCase().trim();
    const bool allShown = currentSource == allSources;
    filteredTracks.clear();
    for (const auto& t : tracks)
    {
        if (! allShown && t.source != currentSource)
            continue;
        if (needle.isNotEmpty() && ! t.title.toLowerCase().contains (needle) && ! t.artist.toLowerCase().contains (needle)
            && ! t.source.toLowerCase().contains (needle))
            continue;
        filteredTracks.push_back (t);
    }

    // "USB" when no valid drive is selected.
    const auto driveName = selectedDrive >= 0 && selectedDrive < (int) drives.size() ? drives[(size_t) selectedDrive].name
                                                                                      : juce::String ("USB");
    headerLabel.setText (driveName + " > " + currentSource, juce::dontSendNotification);
    // While a scan runs the line keeps saying so.
    if (scanning)
        updateStatusLabel ((int) filteredTracks.size(), true, {});
    else
        statusLabel.setText (juce::String ((int) filteredTracks.size()) + " " + trackWord (false), juce::dontSendNotification);
    table.updateContent();
    table.repaint();
}

juce::String UsbLibraryView::trackWord (bool whileScanning) const
{
    return whileScanning ? LanguageManager::choose ("pistas...", "tracks...") : LanguageManager::choose ("pistas", "tracks");
}

void UsbLibraryView::updateStatusLabel (int count, bool isScanning, const juce::String& detail)
{
    // Sets the scanning flag as a side effect; applyFilter reads it to choose the status text.
    scanning = isScanning;
    if (isScanning)
    {
        auto text = LanguageManager::choose ("Sincronizando: ", "Syncing: ") + juce::String (count) + " " + trackWord (true);
        if (detail.isNotEmpty())
            text << " (" << detail << ")";
        statusLabel.setColour (juce::Label::textColourId, accent());
        statusLabel.setText (text, juce::dontSendNotification);
    }
    else
    {
        statusLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::driveStatus));
        statusLabel.setText (juce::String (count) + " " + trackWord (false), juce::dontSendNotification);
    }
}

void UsbLibraryView::updateTexts()
{
    titleLabel.setText (LanguageManager::choose ("Biblioteca USB", "USB Library"), juce::dontSendNotification);
    refreshButton.setTooltip (LanguageManager::choose ("Refrescar unidades USB", "Refresh USB drives"));
    openButton.setTooltip (LanguageManager::choose ("Abrir unidad o carpeta...", "Open drive or folder..."));
    searchBox.setTextToShowWhenEmpty (LanguageManager::choose ("Buscar en USB...", "Search USB tracks..."),
                                      DjPalette::get (Role::librarySearchHint));
    manualButton.setText (LanguageManager::choose ("Explorar Unidad o Carpeta Manualmente", "Browse Drive or Folder Manually"));

    auto& header = table.getHeader();
    // Only the unnamed columns; "#", "BPM" and "Key" keep their fixed names.
    header.setColumnName (2, LanguageManager::choose ("T\xc3\xadtulo", "Title"));
    header.setColumnName (3, LanguageManager::choose ("Artista", "Artist"));
    header.setColumnName (6, LanguageManager::choose ("Duraci\xc3\xb3n", "Time"));
    header.setColumnName (7, LanguageManager::choose ("Cargar", "Load"));

    // Re-filters so the status line's word for tracks changes language too.
    applyFilter (searchBox.getText());
    repaint();
}

//==============================================================================
// The table

int UsbLibraryView::getNumRows()
{
    return (int) filteredTracks.size();
}

void UsbLibraryView::paintRowBackground (juce::Graphics& g, int row, int, int, bool selected)
{
    // Alternating row colours by row parity; selection overrides both.
    g.fillAll (DjPalette::get (selected ? Role::libraryRowSelected : (row % 2 == 0 ? Role::libraryRowEven : Role::libraryRowOdd)));
}

juce::String UsbLibraryView::formatDuration (double seconds)
{
    // The negated test also rejects NaN. A negative checkedDuration marks a value it refuses.
    if (! (seconds > 0.0) || LibraryCacheEntry::checkedDuration (seconds) < 0.0)
        return "--:--";
    // Truncates: 59.9 s becomes 59, shown as "00:59".
    const auto total = (int) seconds;
    return juce::String::formatted ("%02d:%02d", total / 60, total % 60);
}

void UsbLibraryView::paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool)
{
    // Guards against a row index from before the last filter.
    if (row < 0 || row >= (int) filteredTracks.size())
        return;
    const auto& t = filteredTracks[(size_t) row];
    const juce::Rectangle<int> cell (0, 0, width, height);
    // Text cells keep 6 px of padding on each side.
    const juce::Rectangle<int> textBox (6, 0, width - 12, height);

    switch (columnId)
    {
        case 1:
            g.setFont (juce::Font (11.0f));
            g.setColour (DjPalette::get (Role::driveRowNumber));
            g.drawText (juce::String (row + 1), cell, juce::Justification::centred, false);
            break;
        case 2:
            g.setFont (juce::Font (12.0f, juce::Font::bold));
            g.setColour (juce::Colours::white);
            g.drawText (t.title, textBox, juce::Justification::centredLeft, true);
            break;
        case 3:
            g.setFont (juce::Font (11.5f));
            g.setColour (DjPalette::get (Role::driveArtist));
            g.drawText (t.artist, textBox, juce::Justification::centredLeft, true);
            break;
        case 4:
            g.setFont (juce::Font (11.5f, juce::Font::bold));
            g.setColour (juce::Colours::white);
            // One decimal place: 128 is drawn as "128.0".
            g.drawText (juce::String (t.bpm, 1), cell, juce::Justification::centred, false);
            break;
        case 5:
        {
            // The key badge is inset 4 px from the sides and 7 px from top and bottom.
            const auto badge = juce::Rectangle<float> (4.0f, 7.0f, (float) width - 8.0f, (float) height - 14.0f);
            g.setColour (highlight (0.15f));
            g.fillRoundedRectangle (badge, 4.0f);
            g.setColour (highlight (0.35f));
            g.drawRoundedRectangle (badge, 4.0f, 1.0f);
            g.setFont (juce::Font (10.5f, juce::Font::bold));
            g.setColour (accent());
            g.drawText (t.key, badge, juce::Justification::centred, false);
            break;
        }
        case 6:
            g.setFont (juce::Font (11.0f));
            g.setColour (DjPalette::get (Role::textSecondary));
            g.drawText (formatDuration (t.durationSeconds), cell, juce::Justification::centred, false);
            break;
        default:
            break;
    }
}

void UsbLibraryView::loadRow (int row, int deck)
{
    // Nothing happens for a stale row or when no load callback is set.
    if (row >= 0 && row < (int) filteredTracks.size() && onLoadTrack)
        onLoadTrack (deck, filteredTracks[(size_t) row].file);
}

juce::Component* UsbLibraryView::refreshComponentForCell (int row, int columnId, bool, juce::Component* existing)
{
    // The table hands over any existing component. Deleting it and returning nullptr leaves the
    // cell to paintCell.
    if (columnId != 7)
    {
        delete existing;
        return nullptr;
    }

    auto* buttons = dynamic_cast<UsbLoadButtonsComponent*> (existing);
    if (buttons == nullptr)
    {
        delete existing;
        buttons = new UsbLoadButtonsComponent();
    }
    // Bound again on every call: a reused cell now shows another row.
    buttons->onLoad = [this, row] (int deck) { loadRow (row, deck); };
    return buttons;
}

void UsbLibraryView::cellDoubleClicked (int row, int, const juce::MouseEvent&)
{
    // A double click loads the row to deck 0.
    loadRow (row, 0);
}

juce::var UsbLibraryView::getDragSourceDescription (const juce::SparseSet<int>& selectedRows)
{
    // Rows outside the filtered list are skipped. With no files left the empty var means no drag
    // starts.
    std::vector<juce::File> files;
    for (int i = 0; i < selectedRows.size(); ++i)
    {
        const auto row = selectedRows[i];
        if (row >= 0 && row < (int) filteredTracks.size())
            files.push_back (filteredTracks[(size_t) row].file);
    }
    const auto text = DragDescription::fromFiles (files);
    return text.isEmpty() ? juce::var() : juce::var (text);
}

//==============================================================================
// Painting and layout

void UsbLibraryView::paint (juce::Graphics& g)
{
    // The divider is drawn even with drives, behind the children.
    g.fillAll (DjPalette::get (Role::libraryBackground));
    g.setColour (DjPalette::get (Role::driveSidebarLine));
    g.fillRect (sidebarWidth, 0, 1, getHeight());

    // With drives listed, the children cover everything; the rest draws the empty state.
    if (! drives.empty())
        return;

    // The sidebar's empty state.
    const auto columnCentreY = getHeight() / 2;
    // x 85 plus half of 40 centres the icon in the 210 px sidebar.
    LucideIcons::drawIcon (g, LucideIcons::IconType::UsbDrive, { 85.0f, (float) columnCentreY - 40.0f, 40.0f, 40.0f },
                           DjPalette::get (Role::driveEmptyIcon), 1.6f, false);
    g.setFont (juce::Font (11.5f, juce::Font::bold));
    g.setColour (DjPalette::get (Role::driveEmptyHeading));
    g.drawText (LanguageManager::choose ("Conecta la unidad USB", "Connect USB Drive"),
                juce::Rectangle<int> (0, columnCentreY + 6, sidebarWidth, 18), juce::Justification::centred, false);
    g.setFont (juce::Font (9.5f));
    g.setColour (DjPalette::get (Role::librarySearchHint));
    g.drawText (LanguageManager::choose ("Detecci\xc3\xb3n autom\xc3\xa1tica", "Auto-detection enabled"),
                juce::Rectangle<int> (0, columnCentreY + 24, sidebarWidth, 16), juce::Justification::centred, false);

    // The main area's panel.
    const auto main = getLocalBounds().withTrimmedLeft (juce::jmin (getWidth(), sidebarWidth));
    const auto panelW = juce::jmin (main.getWidth() - 40, 440);
    const auto panel = juce::Rectangle<int> (panelW, 210).withCentre (main.getCentre().translated (0, -10));
    g.setColour (DjPalette::get (Role::driveEmptyPanel));
    g.fillRoundedRectangle (panel.toFloat(), 16.0f);
    g.setColour (DjPalette::get (Role::driveEmptyPanelEdge));
    g.drawRoundedRectangle (panel.toFloat(), 16.0f, 1.0f);

    // The icon box is centred 48 px below the panel's top.
    const auto box = juce::Rectangle<int> (56, 56).withCentre ({ panel.getCentreX(), panel.getY() + 48 });
    g.setColour (DjPalette::get (Role::driveEmptyIconBox));
    g.fillRoundedRectangle (box.toFloat(), 12.0f);
    LucideIcons::drawIcon (g, LucideIcons::IconType::UsbDrive, box.toFloat().withSizeKeepingCentre (36.0f, 36.0f),
                           juce::Colours::white, 2.0f, false);

    g.setFont (juce::Font (16.0f, juce::Font::bold));
    g.setColour (juce::Colours::white);
    g.drawText (LanguageManager::choose ("Biblioteca USB", "USB Library"),
                juce::Rectangle<int> (panel.getX(), box.getBottom() + 10, panel.getWidth(), 22), juce::Justification::centred, false);
    g.setFont (juce::Font (11.0f));
    g.setColour (DjPalette::get (Role::driveEmptyText));
    g.drawFittedText (LanguageManager::choose ("Conecta una memoria USB o disco externo para acceder y mezclar tus pistas.",
                                               "Connect a USB drive or external disk to access and mix your tracks."),
                      juce::Rectangle<int> (panel.getX() + 20, box.getBottom() + 34, panel.getWidth() - 40, 32),
                      juce::Justification::centred, 2);
}

void UsbLibraryView::resized()
{
    const auto sideW = juce::jmin (getWidth(), sidebarWidth);
    auto sidebar = juce::Rectangle<int> (0, 0, sideW, getHeight());
    // The top strip is 36 px high, inset 6 px at the sides and 4 px at top and bottom. The tool
    // buttons take 26 px each from the right.
    auto top = sidebar.removeFromTop (juce::jmin (getHeight(), 36)).reduced (6, 0).reduced (0, 4);
    openButton.setBounds (top.removeFromRight (26));
    top.removeFromRight (4);
    refreshButton.setBounds (top.removeFromRight (26));
    top.removeFromRight (6);
    titleLabel.setBounds (top);
    driveViewport.setBounds (sidebar);
    // Keeps the list at least as tall as the viewport when the view grows.
    driveList.setSize (204, juce::jmax (driveList.getHeight(), driveViewport.getHeight()));

    auto main = getLocalBounds().withTrimmedLeft (sideW);
    if (! drives.empty())
    {
        auto strip = main.removeFromTop (juce::jmin (main.getHeight(), 38)).reduced (8, 5);
        // The status takes up to 240 px from the right, the search box up to 180, and the header
        // gets what is left.
        statusLabel.setBounds (strip.removeFromRight (juce::jmin (main.getWidth() - 16, 240)));
        strip.removeFromRight (8);
        searchBox.setBounds (strip.removeFromRight (juce::jmin (180, strip.getWidth())));
        strip.removeFromRight (12);
        headerLabel.setBounds (strip);
        table.setBounds (main);
    }
    else
    {
        const auto panelW = juce::jmin (main.getWidth() - 40, 440);
        const auto panel = juce::Rectangle<int> (panelW, 210).withCentre (main.getCentre().translated (0, -10));
        // 280 by 30, centred 34 px above the bottom of the panel that paint draws.
        manualButton.setBounds (juce::Rectangle<int> (280, 30).withCentre ({ panel.getCentreX(), panel.getBottom() - 34 }));
    }
}
