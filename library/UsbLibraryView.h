#pragma once

#include "common/LanguageManager.h"
#include "common/TrackItem.h"
#include "library/DriveInfo.h"
#include "ui/DjButton.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <set>
#include <unordered_set>
#include <vector>

class AsyncFolderScanner;
class DrivePoller;
class LibraryCache;

// The library's removable-drive view: a sidebar of the drives plugged in (and
// folders opened by hand), the selected one scanned by a folder scanner of its
// own, its tracks in a seven-column table with a search box and a source
// filter, loads to the decks and drags. The drive list is polled every 3 s on
// the drive poller's thread; the view applies what it posts back. Message
// thread only; the scanner and the poller reach the view through posted calls.
class UsbLibraryView : public juce::Component,
                       public juce::TableListBoxModel,
                       private juce::Timer,
                       private juce::AsyncUpdater,
                       private LanguageManager::Listener
{
public:
    // The formats are held jointly with the view's scanner thread.
    explicit UsbLibraryView (std::shared_ptr<juce::AudioFormatManager> formats);
    // systemRoot: where the drive list reads proc, sys and dev (a fixture folder in tests).
    UsbLibraryView (std::shared_ptr<juce::AudioFormatManager> formats, LibraryCache& cache, const juce::File& systemRoot);
    ~UsbLibraryView() override;

    std::function<void (int deck, const juce::File&)> onLoadTrack;

    // Every track found on the shown drive (unfiltered).
    const std::vector<TrackItem>& getTracks() const noexcept { return tracks; }

    // Asks for a fresh drive list; it is applied when the poll answers.
    void refreshDrives();
    void selectDrive (int index);
    void applyFilter (const juce::String& text);
    void openManualFolder();
    void addManualFolder (const juce::File& folder);
    void updateTexts();

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int pollIntervalMs = 3000;
    static constexpr const char* allSources = "Todas las pistas";

    // "--:--" for 0 or less, else minutes (not limited) and seconds: 3725 s is "62:05".
    static juce::String formatDuration (double seconds);

    // What the tests reach (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    void onPollResult (const std::vector<DriveInfo>& enumerated, const std::vector<juce::String>& missingFolders,
                       juce::uint64 request);
    // The drive list from the last poll plus the folders opened by hand; the
    // selection follows its drive's path.
    void applyDrives();
    void clearShownDrive();
    void onScanBatch (const std::vector<TrackItem>& items);
    void onScanFinished();
    void updateStatusLabel (int count, bool scanning, const juce::String& detail);
    void rebuildSidebar();
    void handleAsyncUpdate() override { rebuildSidebar(); }
    void updateVisibility();
    void loadRow (int row, int deck);
    std::vector<juce::File> manualFolders() const;
    juce::String trackWord (bool whileScanning) const;

    void timerCallback() override;
    void languageChanged() override { updateTexts(); }

    std::shared_ptr<juce::AudioFormatManager> formatManager;
    std::unique_ptr<AsyncFolderScanner> scanner;
    std::unique_ptr<DrivePoller> poller;

    std::vector<DriveInfo> drives;
    std::vector<DriveInfo> lastEnumerated;
    juce::uint64 forcedRequest = 0;     // a refresh asked for by the user (or the panel): apply its answer whatever it says
    int selectedDrive = -1;
    juce::String currentSource { allSources };
    std::vector<juce::String> sourceLabels;
    std::set<juce::String> sourceSet;
    std::unordered_set<juce::String> knownPaths;
    std::vector<TrackItem> tracks;
    std::vector<TrackItem> filteredTracks;
    bool scanning = false;
    juce::String shownDrivePath;

    juce::Label titleLabel;
    DjButton refreshButton { "refresh" };
    DjButton openButton { "open" };
    juce::Viewport driveViewport;
    juce::Component driveList;
    std::vector<std::unique_ptr<DjButton>> driveButtons;
    std::vector<std::unique_ptr<DjButton>> sourceButtons;
    juce::Label headerLabel;
    juce::TextEditor searchBox;
    juce::Label statusLabel;
    juce::TableListBox table { {}, this };
    DjButton manualButton { "manual" };
    std::unique_ptr<juce::FileChooser> fileChooser;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsbLibraryView)
};
