// The SoundCloud view on its own: answers that arrive after the view is gone,
// and the header band's layout.
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "online/SoundCloudFixtures.h"
#include "online/SoundCloudViewTestAccess.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

TEST (SoundCloudLibraryView, AnswersForAViewThatIsGoneAreDropped)
{
    // The texts below are English whatever language an earlier test chose.
    getSettingsFile().replaceWithText ("{\"language\": \"en\"}");
    // Reloaded so the view built below reads English from the settings just written.
    LanguageManager::getInstance().loadFromSettings();
    FakeSoundCloud sc;
    const std::string list = R"({"collection":[{"id":11,"title":"Slow","media":{"transcodings":[)"
                             R"({"url":")" + sc.url ("/api/media/p11") + R"(","format":{"protocol":"progressive"}}]}}]})";
    // The 400 ms delays on the search and on the MP3 keep both in flight when the view is
    // destroyed at the end of the block below.
    sc.serveSearch ("Tech House DJ Mix", { 200, list, "application/json", 400 });
    sc.serve ("/api/media/p11", { 200, "{\"url\":\"" + sc.url ("/cdn/11.mp3") + "\"}", "application/json" });
    sc.serve ("/cdn/11.mp3", { 200, soundcloudaudio::mp3Tone (3), "audio/mpeg", 400 });

    int loads = 0;
    {
        auto view = std::make_unique<SoundCloudLibraryView>();
        view->onTrackLoaded = [&] (int, const juce::File&, const juce::String&, const juce::String&) { ++loads; };
        EXPECT_EQ (testAccess (*view).statusLabel.getText(), "Searching on SoundCloud...");
        // The results are handed in directly instead of waiting for the slow search, so row 0
        // exists for loadTrackToDeck (0, 1), which the status shows as Deck 2.
        view->handleSearchResults (SoundCloudService::parseSearchAnswer (list), "x");
        view->loadTrackToDeck (0, 1);
        EXPECT_EQ (testAccess (*view).statusLabel.getText(), "Downloading SoundCloud track for Deck 2...");
    }
    // The search, the download and its progress all come back to nobody.
    ASSERT_TRUE (runMessageLoopUntil ([] { return SoundCloudService::getNumRunningDownloads() == 0; }, 10000));
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone()) << "the search and the download have ended";
    // No load reached the callback, yet the file was cached: the download runs to the end even
    // though its view is gone.
    EXPECT_EQ (loads, 0);
    EXPECT_TRUE (SoundCloudService::getCacheDirectory().getChildFile ("sc_11.mp3").existsAsFile());
}

TEST (SoundCloudLibraryView, HeaderBandLayout)
{
    SoundCloudLibraryView view;
    auto access = testAccess (view);

    view.setBounds (0, 0, 1200, 300);
    // A 36 px header band, with the table taking the rest: 300 − 36 = 264.
    EXPECT_EQ (access.table.getBounds(), juce::Rectangle<int> (0, 36, 1200, 264));
    EXPECT_EQ (access.titleLabel.getBounds(), juce::Rectangle<int> (36, 4, 200, 28));
    // Right-aligned with an 8 px margin: 1200 − 8 = 1192, so the status label starts at 832.
    EXPECT_EQ (access.statusLabel.getBounds(), juce::Rectangle<int> (1192 - 360, 4, 360, 28));
    EXPECT_EQ (access.searchButton.getBounds(), juce::Rectangle<int> (1192 - 360 - 76, 5, 76, 26));
    // The editor sits 6 px left of the button: 1192 − 360 − 76 − 6 − 300 = 450.
    EXPECT_EQ (access.searchEditor.getBounds(), juce::Rectangle<int> (1192 - 360 - 76 - 6 - 300, 4, 300, 28));

    // Narrow: the editor gives way first, then the button.
    view.setBounds (0, 0, 700, 300);
    EXPECT_EQ (access.titleLabel.getWidth(), 200);
    EXPECT_EQ (access.statusLabel.getWidth(), 360);
    EXPECT_EQ (access.searchButton.getWidth(), 76);
    // 700 − 16 − 28 − 200 − 360 − 76 − 6 leaves the editor 14 px.
    EXPECT_EQ (access.searchEditor.getWidth(), 700 - 16 - 28 - 200 - 360 - 76 - 6);
    view.setBounds (0, 0, 650, 20);
    EXPECT_EQ (access.searchEditor.getWidth(), 0);
    // The editor is at zero, so the button shrinks: 650 − 16 − 28 − 200 − 360 = 46 px instead of
    // 76.
    EXPECT_EQ (access.searchButton.getWidth(), 650 - 16 - 28 - 200 - 360);
    // The view is 20 px high, less than the 36 px band, so the table gets no height.
    EXPECT_EQ (access.table.getHeight(), 0);
}
