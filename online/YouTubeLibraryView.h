#pragma once

#include "common/LanguageManager.h"
#include "common/YouTubeSearchResult.h"
#include "online/YouTubeService.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// The YouTube tab of the library panel: a search box for words, a video link
// or a bare id; a button that pastes a link from the clipboard; the Audio and
// Video buttons that choose how YouTube tracks reach the decks; the line that
// tells whether searches use the user's Data API key (and, once a search has
// used it, whether the API answered); a status line that tells found, none
// found and no connection apart; and the
// results table (thumbnail, title, channel, length, deck buttons and a
// download button). Rows are dragged onto a deck as "yt:" descriptions or
// double-clicked to load deck A.
//
// Message thread only. Searches, single-video look-ups, thumbnails and
// downloads run on their own threads and come back through posted calls that
// hold a SafePointer; a search or look-up answer that a newer request has
// overtaken is dropped.
class YouTubeLibraryView : public juce::Component,
                           public juce::TableListBoxModel,
                           private LanguageManager::Listener
{
public:
    YouTubeLibraryView();
    ~YouTubeLibraryView() override;

    // deck: 0 for deck A, 1 for deck B.
    std::function<void (int deck, const YouTubeSearchResult&)> onLoadToDeck;

    // Words are searched for; a link or a bare id (with no blank) is looked up
    // as that one video.
    void performSearch (const juce::String& text);
    void pasteUrlFromClipboard();
    void updateApiStatus();
    void updateModeButtons();
    void updateTexts();

    const std::vector<YouTubeSearchResult>& getResults() const noexcept { return results; }
    juce::String getStatusText() const { return statusLabel.getText(); }

    // juce::TableListBoxModel
    int getNumRows() override;
    void paintRowBackground (juce::Graphics&, int row, int width, int height, bool selected) override;
    void paintCell (juce::Graphics&, int row, int columnId, int width, int height, bool selected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool selected, juce::Component* existing) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent&) override;
    juce::var getDragSourceDescription (const juce::SparseSet<int>& selectedRows) override;

    void paint (juce::Graphics&) override;
    void resized() override;

    static constexpr int rowHeight = 56;

    // What the tests reach (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    void languageChanged() override { updateTexts(); }
    void showResults (std::vector<YouTubeSearchResult> list);
    void lookUpSingleVideo (const juce::String& idOrLink, bool pasted);
    void setStatus (const juce::String& text);
    void noteDataApiContact (YouTubeService::DataApiStatus status, juce::int64 keyHash);
    void paintThumbnail (juce::Graphics&, int row, int width, int height);

    juce::Label titleLabel;
    DjButton audioButton { "audio" }, videoButton { "video" };
    juce::TextEditor searchBox;
    DjButton searchButton { "search" }, pasteButton { "paste" };
    juce::Label apiLabel, statusLabel;
    juce::TableListBox table { "youtube results", this };

    std::vector<YouTubeSearchResult> results;
    // Counts the searches and look-ups started; an answer carries the count of
    // its request and is shown only while no newer one was started.
    juce::uint64 requestSerial = 0;

    // What the last search that used the Data API saw, and (as a hash) the
    // key it used: the API line claims a connection only after an answer.
    enum class ApiContact { unknown, answered, unreachable };
    ApiContact apiContact = ApiContact::unknown;
    juce::int64 apiContactKey = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YouTubeLibraryView)
};
