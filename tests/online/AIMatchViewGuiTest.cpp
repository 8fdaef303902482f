// The AI match view's states, texts and layout on its own, with the AI
// answering from a loopback server through the real curl.
#include "online/AIMatchView.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "online/AIService.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace
{
    // Builds expected strings containing accents or a bullet from UTF-8 literals.
    juce::String u8 (const char* text) { return juce::String::fromUTF8 (text); }

    struct AIMatchViewStates : ::testing::Test
    {
        // The server handler runs on the server's thread while the test sets answer, hence the
        // mutex. requests is atomic for the same reason.
        LoopbackServer server;
        std::mutex lock;
        std::string answer;   // the generated text the server wraps
        std::atomic<int> requests { 0 };
        std::unique_ptr<AIMatchView> view;

        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\"}");
            LanguageManager::getInstance().loadFromSettings();
            AIService::setProvider (AIProvider::claude);
            // The key is stored and the provider's endpoint is pointed at the loopback server, so
            // no real service is reached.
            ASSERT_TRUE (AIService::setApiKey (AIProvider::claude, "claude-view-key"));
            server.pointEndpointsHere ({ { "claude", "" } });
            server.server().Post ("/v1/messages", [this] (const httplib::Request&, httplib::Response& res)
            {
                ++requests;
                // The answer is wrapped as a single text block in a content array; the view then
                // parses whatever answer holds. Each var takes a reference to its DynamicObject,
                // so the raw new needs no delete.
                auto* block = new juce::DynamicObject();
                block->setProperty ("type", "text");
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    block->setProperty ("text", juce::String::fromUTF8 (answer.c_str()));
                }
                auto* root = new juce::DynamicObject();
                root->setProperty ("content", juce::Array<juce::var> { juce::var (block) });
                res.set_content (juce::JSON::toString (juce::var (root)).toStdString(), "application/json");
            });
            view = std::make_unique<AIMatchView>();
            // The later layout expectations are derived from this 900 x 400 size.
            view->setSize (900, 400);
        }

        void TearDown() override
        {
            view.reset();
            // The view is gone first; waiting for the service to go idle keeps a request from
            // running into the next test.
            EXPECT_TRUE (AIService::waitUntilIdle (30000));
            runMessageLoopFor (20);
            LanguageManager::getInstance().setLanguagePreference (2);
        }

        AIMatchView::TestAccess ai() { return testAccess (*view); }

        void answerWith (const std::string& text)
        {
            const std::lock_guard<std::mutex> guard (lock);
            answer = text;
        }

        void generate()
        {
            // A button's click is delivered as a message.
            ai().generateButton.triggerClick();
            // The click arrives as a message. Without this first pump, isLoading could still be
            // false and the wait below would return at once.
            runMessageLoopFor (30);
            runMessageLoopUntil ([&] { return ! ai().isLoading; }, 30000);
            // Gives the view time to build and lay out the cards after loading ends.
            runMessageLoopFor (30);
        }

        // deckIndex is the deck playing the track; recommendation cards then target the other
        // deck.
        static CurrentTrackContext playing (int deck)
        {
            CurrentTrackContext c;
            c.title = "Losing It";
            c.artist = "Fisher";
            c.bpm = 125.0;
            c.key = "8A";
            c.deckIndex = deck;
            return c;
        }

        juce::StringArray buttonTexts()
        {
            juce::StringArray texts;
            for (auto& c : ai().cardList->cards)
                texts.add (testAccess (*c).actionButton.getText());
            return texts;
        }
    };
}

TEST_F (AIMatchViewStates, WithoutTheAIOrWithoutATrackGenerateExplainsAndAsksNothing)
{
    // No track yet: the header says so.
    EXPECT_EQ (ai().headerText(), "Active Track: None (Play on Deck 1 or Deck 2)");
    EXPECT_EQ (ai().currentContext.deckIndex, 1) << "the record's default";

    // With no track, the view explains the problem and sends no request.
    generate();
    EXPECT_EQ (ai().errorText, "Load and play a track first on any deck to generate recommendations.");
    LanguageManager::getInstance().setLanguagePreference (1);
    generate();
    EXPECT_EQ (ai().errorText, u8 ("Carga y reproduce una pista primero en cualquier bandeja para generar recomendaciones."));
    // The header is in Spanish too after the language switch.
    EXPECT_EQ (ai().headerText(), "Pista Activa: Ninguna (Reproduce en Deck 1 o Deck 2)");

    view->setCurrentTrack (playing (0));
    AIService::setEnabled (false);
    generate();
    EXPECT_EQ (ai().errorText, u8 ("La Inteligencia Artificial no está configurada o activada. Configura tu API Key en Ajustes."));
    LanguageManager::getInstance().setLanguagePreference (3);
    generate();
    EXPECT_EQ (ai().errorText, "AI is not configured or enabled. Configure your API Key in Settings.");

    // A key that no longer opens counts as no key at all.
    AIService::setEnabled (true);
    SettingsFile::write ("aiApiKey_claude", "dpapi:AAAA");
    SettingsFile::remove ("aiEnabled");
    generate();
    EXPECT_EQ (ai().errorText, "AI is not configured or enabled. Configure your API Key in Settings.");
    // None of the four attempts reached the server, whether the track, the AI setting or the key
    // was missing.
    EXPECT_EQ (requests.load(), 0);
}

TEST_F (AIMatchViewStates, AnswersBecomeCardsForTheOtherDeckAndTheOldOnesGoOnAnError)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("ai view library");
    folder.createDirectory();
    const auto local = folder.getChildFile (u8 ("Rosalía - Despechá.mp3"));
    // Only this library file exists on disk; "Other - Song.mp3" is listed but never created.
    local.replaceWithText ("x");
    view->setLibraryFiles ({ folder.getChildFile ("Other - Song.mp3"), local });

    juce::File loaded;
    int loadDeck = -1, searchDeck = -1;
    juce::String query;
    view->onLoadTrack = [&] (const juce::File& f, int d) { loaded = f; loadDeck = d; };
    view->onSearchYouTube = [&] (const juce::String& q, int d) { query = q; searchDeck = d; };
    int configures = 0;
    view->onConfigureAI = [&] { ++configures; };

    // Deck B dominant: cards load on deck A.
    view->setCurrentTrack (playing (1));
    answerWith (R"({"recommendations": [
        {"title": "Despecha", "artist": "Rosalia", "bpm": 126.5, "key": "8A", "genre": "Latin", "reason": "Same parties.", "matchType": "harmonic", "energy": 8},
        {"title": "Far Away", "artist": "Nobody", "matchType": "crowd"},
        {"title": "Third", "matchType": "mood"}]})");
    generate();
    ASSERT_EQ (ai().cardList->cards.size(), 3u);
    // Only the first recommendation matched a library file, so it loads; the others fall back to a
    // video search.
    EXPECT_EQ (buttonTexts(), (juce::StringArray { "Load Deck 1", "Search YouTube", "Search YouTube" }));
    EXPECT_EQ (testAccess (*ai().cardList->cards[0]).deckIndex, 0);
    EXPECT_EQ (ai().recommendations[0].libraryFile, local) << "found without its accents";

    // Layout: 72 pixels a card, the list 14 narrower than the viewport.
    EXPECT_EQ (ai().viewport.getBounds(), juce::Rectangle<int> (6, 40, 888, 356));
    // 900 - 12 = 888 wide and 400 - 40 - 4 = 356 high; the list is 874 wide.
    EXPECT_EQ (ai().cardList->getWidth(), 888 - 14);
    EXPECT_EQ (ai().cardList->getHeight(), 3 * 72);
    // Card 2 sits at y = 2 × 72 = 144 and is 68 tall, leaving a 4-pixel gap.
    EXPECT_EQ (ai().cardList->cards[2]->getBounds(), juce::Rectangle<int> (0, 144, 874, 68));
    // The button is right-aligned with a 12-pixel margin: x = 874 - 12 - 140 = 722.
    EXPECT_EQ (testAccess (*ai().cardList->cards[0]).actionButton.getBounds(), juce::Rectangle<int> (874 - 12 - 140, 19, 140, 30));
    EXPECT_EQ (ai().configureButton.getBounds(), juce::Rectangle<int> (792, 5, 100, 26));
    // The configure button ends 8 pixels from the right edge (792 + 100 = 892). The generate
    // button ends 6 pixels before it (611 + 175 = 786).
    EXPECT_EQ (ai().generateButton.getBounds(), juce::Rectangle<int> (611, 5, 175, 26));

    // The buttons: the local one loads (while the file exists), the others search.
    testAccess (*ai().cardList->cards[0]).actionButton.triggerClick();
    testAccess (*ai().cardList->cards[1]).actionButton.triggerClick();
    ai().configureButton.triggerClick();
    runMessageLoopFor (20);
    // The button callbacks are posted, so they must run before their effects are checked.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (loaded, local);
    EXPECT_EQ (loadDeck, 0);
    // The search query is artist then title, and it targets the same deck a load would.
    EXPECT_EQ (query, "Nobody Far Away");
    EXPECT_EQ (searchDeck, 0);
    EXPECT_EQ (configures, 1);
    local.deleteFile();
    loaded = juce::File();
    testAccess (*ai().cardList->cards[0]).actionButton.triggerClick();
    runMessageLoopFor (20);
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    // The file is checked when the button is clicked, not only when the recommendation was
    // matched.
    EXPECT_EQ (loaded, juce::File()) << "a file gone since the match does nothing";

    // The service's error replaces the cards; the hint returns for an empty answer.
    answerWith ("{\"recommendations\": \"none\"}");
    generate();
    EXPECT_EQ (ai().errorText, "Recommendation list is empty.");
    EXPECT_TRUE (ai().cardList->cards.empty());
    // Two generates raised the count to 3, so this one tried twice before reporting the error.
    EXPECT_EQ (requests.load(), 3) << "the second attempt happened";
    answerWith ("{\"recommendations\": []}");
    generate();
    // An empty list is no error: both the cards and the error text are cleared.
    EXPECT_TRUE (ai().errorText.isEmpty());
    EXPECT_TRUE (ai().recommendations.empty());
    EXPECT_TRUE (ai().cardList->cards.empty());
}

TEST_F (AIMatchViewStates, HeaderTellsTheTrackAndALessKnownOne)
{
    auto c = playing (0);
    c.bpm = 0.0;
    view->setCurrentTrack (c);
    // With bpm 0, the bracketed tempo part is left out entirely.
    EXPECT_EQ (ai().headerText(), "Active Track: \"Losing It\" - Fisher / 8A") << "no brackets without a tempo";
    c.bpm = 125.04;
    c.key = "--";
    view->setCurrentTrack (c);
    // 125.04 is shown with one decimal, and the "--" key is left out.
    EXPECT_EQ (ai().headerText(), "Active Track: \"Losing It\" - Fisher (125.0 BPM)");
    c.key = "9B";
    view->setCurrentTrack (c);
    EXPECT_EQ (ai().headerText(), "Active Track: \"Losing It\" - Fisher (125.0 BPM / 9B)");

    answerWith (R"({"recommendations": [{"title": "A", "known": false}, {"title": "B", "known": false}]})");
    generate();
    // Every recommendation carries "known": false, so the track counts as less known.
    EXPECT_TRUE (ai().lessKnownTrack);
    EXPECT_TRUE (ai().headerText().endsWith (u8 ("  \xe2\x80\xa2  less known track (by genre)")));
    LanguageManager::getInstance().setLanguagePreference (1);
    // The header follows a language switch at once, without a new generate.
    EXPECT_TRUE (ai().headerText().endsWith (u8 ("  \xe2\x80\xa2  track poco conocido (por género)")));

    answerWith (R"({"recommendations": [{"title": "A", "known": false}, {"title": "B"}]})");
    generate();
    // A single recommendation without the flag is enough to clear it.
    EXPECT_FALSE (ai().lessKnownTrack);

    // A new record never touches the cards.
    view->setCurrentTrack (playing (1));
    EXPECT_EQ (ai().cardList->cards.size(), 2u);
    // The cards keep the target deck they were built for; only a new generate would move them.
    EXPECT_EQ (testAccess (*ai().cardList->cards[0]).deckIndex, 1) << "still aimed away from deck A";
}

TEST_F (AIMatchViewStates, ANewVideoIsPrefetchedAndALateAnswerToAGoneViewIsDropped)
{
    // Only a new YouTube video is handed to the YouTube service's cache.
    auto c = playing (0);
    c.isYouTube = true;
    c.videoId = "abcdefghijk";
    view->setCurrentTrack (c);
    EXPECT_EQ (ai().lastPrefetchedVideoId, "abcdefghijk");
    c.videoId = "bcdefghijkl";
    c.isYouTube = false;
    view->setCurrentTrack (c);
    // The context is no longer marked as a video, so nothing new is handed over.
    EXPECT_EQ (ai().lastPrefetchedVideoId, "abcdefghijk") << "not a video on the deck";
    c.isYouTube = true;
    c.videoId = {};
    view->setCurrentTrack (c);
    // An empty video id is never prefetched.
    EXPECT_EQ (ai().lastPrefetchedVideoId, "abcdefghijk");
    c.videoId = "bcdefghijkl";
    view->setCurrentTrack (c);
    EXPECT_EQ (ai().lastPrefetchedVideoId, "bcdefghijkl");
    // The context is stored even when no prefetch happens.
    EXPECT_EQ (ai().currentContext.videoId, "bcdefghijkl");

    answerWith (R"({"recommendations": [{"title": "Late"}]})");
    ai().generateButton.triggerClick();
    runMessageLoopFor (30);
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    // The request is still in flight when the view is destroyed.
    EXPECT_TRUE (ai().isLoading);
    EXPECT_EQ (ai().statusText, "Analyzing track and generating harmonic transitions...");
    view.reset();
    EXPECT_TRUE (AIService::waitUntilIdle (30000));
    // The pump lets the late answer's callback run; it must not touch the destroyed view.
    runMessageLoopFor (100); // the answer arrives and finds no view
}
