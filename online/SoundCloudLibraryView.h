#pragma once

#include "common/LanguageManager.h"
#include "online/SoundCloudTrackItem.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <map>
#include <vector>

// The library panel's SoundCloud tab: a search of SoundCloud's tracks, the
// results in a five-column table, and loads onto the decks. A load downloads
// the track into the service's cache (or takes it from there) and hands the
// file on through onTrackLoaded; a row that is downloading shows its progress
// as a bar under the row. Rows whose track is cached drag as files.
//
// Message thread only. The search and the downloads run on the service's
// threads and come back through posted calls guarded by a SafePointer, so an
// answer that arrives after the view is gone is dropped.
class SoundCloudLibraryView : public juce::Component,
                              public juce::TableListBoxModel,
                              private LanguageManager::Listener
{
public:
    SoundCloudLibraryView();
    ~SoundCloudLibraryView() override;

    // 0 deck A, 1 deck B.
    std::function<void (int deck, const juce::File& file, const juce::String& title, const juce::String& artist)> onTrackLoaded;

    static constexpr const char* initialQuery = "Tech House DJ Mix";

    void performSearch (const juce::String& query);
    void handleSearchResults (const std::vector<SoundCloudTrackItem>& list, const juce::String& query,
                              bool noConnection = false);
    void loadTrackToDeck (int row, int deck);
    void updateTexts();

    const std::vector<SoundCloudTrackItem>& getResults() const noexcept { return results; }

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int headerHeight = 36;
    static constexpr int rowHeight = 44;

    struct TestAccess;

private:
    void languageChanged() override;
    void setStatus (const juce::String& text);
    // The status line of the last search, in the language of the moment.
    void showSearchStatus();
    void startDownload (const SoundCloudTrackItem& item, std::function<void (const juce::File&)> done);
    void repaintRowsOf (const juce::String& id);

    juce::Label titleLabel;
    juce::TextEditor searchEditor;
    DjButton searchButton { "search" };
    juce::Label statusLabel;
    juce::TableListBox table { {}, this };
    std::vector<SoundCloudTrackItem> results;
    // Where the last search stands, kept so that its status line is said
    // again when the language changes (the first search runs at start-up).
    enum class SearchState { none, searching, noConnection, noResults, found };
    SearchState searchState = SearchState::none;
    juce::String searchQuery;

    // Track id -> share downloaded (0 to 1), for the tracks downloading now.
    std::map<juce::String, double> downloads;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundCloudLibraryView)
};
