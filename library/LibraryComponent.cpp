#include "library/LibraryComponent.h"

#include "common/DownloadsFolder.h"
#include "common/TrackSources.h"
#include "library/AsyncFolderScanner.h"
#include "library/BackgroundBpmScanner.h"
#include "library/LibraryCache.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

LibraryComponent::LibraryComponent (juce::AudioFormatManager& formats)
    : LibraryComponent (formats, LibraryCache::getInstance())
{
}

LibraryComponent::LibraryComponent (juce::AudioFormatManager& formats, LibraryCache& libraryCache)
    : formatManager (formats), cache (libraryCache)
{
    analysisScanner = std::make_unique<BackgroundBpmScanner> (formatManager, cache);
    analysisScanner->onResult = [safe = juce::Component::SafePointer<LibraryComponent> (this)] (const juce::File& file, double bpm, const juce::String& key) {
        if (auto* self = safe.getComponent())
            self->updateTrackAnalysis (file, bpm, key);
    };

    folderScanner = std::make_unique<AsyncFolderScanner> (formatManager, cache);
    folderScanner->onBatch = [this] (const std::vector<TrackItem>& items, juce::uint64 generation) { onFolderScanBatch (items, generation); };
    folderScanner->onProgress = [this] (int found, const juce::String& folderName, juce::uint64) {
        updateStatusLabel (found, true, folderName);
    };
    folderScanner->onFinished = [this] (int, juce::uint64) {
        // The import ends once the last slice of its items is in the list.
        scanFinishing = true;
        mergePendingScanItems();
    };
    scanMergeTimer.callback = [this] { mergePendingScanItems(); };

    statusLabel.setFont (juce::Font (12.5f, juce::Font::bold));
    statusLabel.setColour (juce::Label::textColourId, DjPalette::get (Role::libraryText));
    statusLabel.setText ("Todas las Pistas  0 Canciones", juce::dontSendNotification);
    addAndMakeVisible (statusLabel);

    searchBox.setColour (juce::TextEditor::backgroundColourId, DjPalette::get (Role::libraryHeaderFace));
    searchBox.setColour (juce::TextEditor::textColourId, DjPalette::get (Role::libraryText));
    searchBox.setColour (juce::TextEditor::outlineColourId, DjPalette::get (Role::librarySearchEdge));
    searchBox.onTextChange = [this] { applyFilter (searchBox.getText()); };
    addAndMakeVisible (searchBox);

    addButton.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::libraryButtonFace));
    addButton.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::libraryAccent));
    addButton.onClick = [this] { importFiles(); };
    addAndMakeVisible (addButton);

    auto& header = table.getHeader();
    const auto sortable = juce::TableHeaderComponent::defaultFlags;
    const auto fixed = juce::TableHeaderComponent::defaultFlags & ~juce::TableHeaderComponent::sortable;
    header.addColumn ("#", 1, 38, 30, 48, fixed);
    header.addColumn ({}, 2, 34, 28, 42, fixed);
    header.addColumn (juce::String::fromUTF8 ("T\xc3\x8dTULO"), 3, 190, 110, 350, sortable);
    header.addColumn ("ARTISTA", 4, 140, 90, 250, sortable);
    header.addColumn (juce::String::fromUTF8 ("\xc3\x81LBUM"), 5, 110, 76, 250, sortable);
    header.addColumn (juce::String::fromUTF8 ("DURACI\xc3\x93N"), 6, 68, 52, 90, sortable);
    header.addColumn ("BPM", 7, 56, 46, 80, sortable);
    header.addColumn ("KEY", 8, 68, 56, 100, sortable);
    header.addColumn ("CARGAR", 9, 100, 88, 124, fixed);
    table.setColour (juce::ListBox::backgroundColourId, DjPalette::get (Role::libraryBackground));
    header.setColour (juce::TableHeaderComponent::backgroundColourId, DjPalette::get (Role::libraryHeaderFace));
    header.setColour (juce::TableHeaderComponent::textColourId, DjPalette::get (Role::textSecondary));
    table.setRowHeight (34);
    table.setMultipleSelectionEnabled (true);
    addAndMakeVisible (table);

    // The downloads folder, as at every start.
    const auto downloads = DownloadsFolder::get();
    if (! downloads.isDirectory())
        downloads.createDirectory();
    for (const auto& entry : juce::RangedDirectoryIterator (downloads, false, "*.wav;*.mp3;*.flac;*.aiff;*.aif;*.m4a;*.ogg;*.aac",
                                                            juce::File::findFiles, juce::File::FollowSymlinks::yes))
        addTrackFromFile (entry.getFile(), TrackSources::downloads, downloads);

    trackList.refresh();
    rebuildFolderTree();
    refreshTable();
    LanguageManager::getInstance().addListener (this);
    updateTexts();
    setWantsKeyboardFocus (true);
}

LibraryComponent::~LibraryComponent()
{
    stopTimer();
    scanMergeTimer.stopTimer();
    folderScanner->stopScan();
    analysisScanner->stop();
    LanguageManager::getInstance().removeListener (this);
    fileChooser.reset();
}

std::vector<TrackItem> LibraryComponent::getAllLocalTracks() const
{
    // The removable-drive view's tracks join these once that view exists.
    return trackList.getAll();
}

// The MIDI browser, the AI match view and the automix queue column are parts
// of the panel that are not built yet; the calls are accepted meanwhile.
void LibraryComponent::browserRotate (int)                            {}
void LibraryComponent::browserPush()                                  {}
void LibraryComponent::loadSelectedToDeck (int)                       {}
void LibraryComponent::setAIMatchContext (const CurrentTrackContext&) {}
void LibraryComponent::setAutomixQueue (const std::vector<TrackItem>& queue) { automixQueue = queue; }
void LibraryComponent::setAutomixCurrentIndex (int)                   {}
void LibraryComponent::setAutomixRunning (bool)                       {}
void LibraryComponent::setAutomixStatus (const juce::String&)         {}
void LibraryComponent::setSmartAutomixBusy (bool)                     {}
void LibraryComponent::clearAutomixQueue()                            { automixQueue.clear(); }

void LibraryComponent::rebuildFolderTree()
{
    // The folder tree is built from the sources of the list; it is not part of
    // the panel yet.
}

bool LibraryComponent::isInterestedInDragSource (const SourceDetails& details)
{
    return details.description.toString().isNotEmpty();
}

void LibraryComponent::itemDropped (const SourceDetails&)
{
    // Files dropped here go into the automix queue, which is not built yet.
}
