// The AI match tab inside the real main window, operated through the
// window's peer: the tab, Generate, the cards' buttons. The AI answers from a
// loopback server through the real curl; the playing track reaches the view
// from the main component's half-second now-playing record.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/DownloadsFolder.h"
#include "common/SettingsFile.h"
#include "online/AIService.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace windowevents;

namespace
{
    // The answer: one track of the local library (by its artist and a remix
    // tag the file lacks), one that exists nowhere here, both "known".
    const char* const answerText = R"({"choices": [{"message": {"role": "assistant", "content":
        "{\"recommendations\": [{\"title\": \"Twofold (Club Remix)\", \"artist\": \"Beta\", \"bpm\": 124, \"key\": \"8A\", \"genre\": \"House\", \"reason\": \"Same crowd.\", \"matchType\": \"crowd\", \"energy\": 7, \"known\": true},
                                {\"title\": \"Night Drive\", \"artist\": \"Artist X\", \"bpm\": 126.5, \"matchType\": \"harmonic\", \"energy\": 8}]}"},
        "finish_reason": "stop"}]})";

    struct AIMatchWindow : ::testing::Test
    {
        LoopbackServer server;
        std::atomic<int> requests { 0 };
        std::unique_ptr<DravikApplication::MainWindow> window;
        MainComponent* main = nullptr;
        juce::File downloads;

        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            AIService::setProvider (AIProvider::openai);
            ASSERT_TRUE (AIService::setApiKey (AIProvider::openai, "sk-window-test"));
            server.pointEndpointsHere ({ { "openai", "" } });
            server.server().Post ("/v1/chat/completions", [this] (const httplib::Request&, httplib::Response& res)
            {
                ++requests;
                // Long enough to see the view wait.
                std::this_thread::sleep_for (std::chrono::milliseconds (400));
                res.set_content (answerText, "application/json");
            });

            downloads = DownloadsFolder::get();
            downloads.createDirectory();
            for (auto* name : { "Alpha - One.wav", "Beta - Twofold.wav", "Gamma - Three.wav" })
                ASSERT_TRUE (testaudio::writeSineWav (downloads.getChildFile (name), 22050.0, 1, 22050 * 65, 330.0, 0.3f));

            window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            ASSERT_NE (main, nullptr);
            ASSERT_TRUE (waitUntilShowing (*window));
            runMessageLoopFor (100);
        }

        void TearDown() override
        {
            EXPECT_TRUE (AIService::waitUntilIdle (30000));
            runMessageLoopFor (20);
            window.reset();
            runMessageLoopFor (20);
            downloads.deleteRecursively();
        }

        LibraryComponent& library() { return testAccess (*main).library; }
        AIMatchView& view()
        {
            auto* v = dynamic_cast<AIMatchView*> (testAccess (library()).aiMatchView.get());
            EXPECT_NE (v, nullptr) << "the library hosts the AI match view";
            return *v;
        }
        AIMatchView::TestAccess ai() { return testAccess (view()); }
        DeckPlayer& deck (int d) { return d == 0 ? testAccess (*main).engine.deck1 : testAccess (*main).engine.deck2; }

        bool deckHolds (int d, const juce::File& f)
        {
            return runMessageLoopUntil ([&] { return deck (d).loadedFile == f && deck (d).loaded.load() && ! deck (d).loading.load(); }, 20000);
        }

        // A click, and the message loop run until its effect shows.
        void click (juce::Component& target, const std::function<bool()>& done)
        {
            clickThroughPeer (*window, target, {});
            runMessageLoopUntil (done, 6000);
        }

        std::vector<RecommendationCardComponent*> cards()
        {
            std::vector<RecommendationCardComponent*> result;
            for (auto& c : ai().cardList->cards)
                result.push_back (c.get());
            return result;
        }

        static juce::Colour colourInside (juce::Component& c)
        {
            const auto image = c.createComponentSnapshot (c.getLocalBounds());
            return image.getPixelAt (image.getWidth() / 2, 4);
        }
    };
}

TEST_F (AIMatchWindow, GenerateShowsCardsThatLoadTheOtherDeckOrSearchYouTube)
{
    ASSERT_TRUE (runMessageLoopUntil ([&] { return library().getTrackList().size() == 3; }, 20000));
    const auto alpha = downloads.getChildFile ("Alpha - One.wav"), beta = downloads.getChildFile ("Beta - Twofold.wav");

    // Deck A plays: the view learns of it from the now-playing record.
    main->deckView (0).loadFile (alpha);
    ASSERT_TRUE (deckHolds (0, alpha));
    main->deckView (0).togglePlay();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ai().currentContext.title.isNotEmpty(); }, 5000));
    EXPECT_EQ (ai().currentContext.deckIndex, 0);
    EXPECT_TRUE (ai().headerText().startsWith ("Active Track: \"" + ai().currentContext.title + "\"")) << ai().headerText();

    // The third tab shows the view and hands it the library's files.
    auto& tabs = testAccess (library()).viewTabs;
    click (*tabs[2], [&] { return library().getViewMode() == LibraryComponent::aiMatch; });
    ASSERT_EQ (library().getViewMode(), (int) LibraryComponent::aiMatch);
    EXPECT_TRUE (view().isShowing());
    EXPECT_EQ (ai().libraryFiles.size(), 3);
    EXPECT_EQ (ai().generateButton.getText(), "Generate Recommendations");
    EXPECT_EQ (ai().configureButton.getText(), "Configure AI");

    // Generate: the view waits for the answer, then shows two cards.
    click (ai().generateButton, [&] { return requests.load() > 0 || ai().isLoading; });
    EXPECT_TRUE (ai().isLoading);
    EXPECT_EQ (ai().statusText, "Analyzing track and generating harmonic transitions...");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! ai().isLoading; }, 30000));
    EXPECT_EQ (requests.load(), 1);
    EXPECT_TRUE (ai().errorText.isEmpty()) << ai().errorText;
    ASSERT_EQ (cards().size(), 2u);
    runMessageLoopFor (100);

    auto local = testAccess (*cards()[0]);
    auto remote = testAccess (*cards()[1]);
    EXPECT_TRUE (local.recommendation.inLibrary);
    EXPECT_EQ (local.recommendation.libraryFile, beta);
    EXPECT_EQ (local.deckIndex, 1) << "deck A dominates: the cards target deck B";
    EXPECT_EQ (local.actionButton.getText(), "Load Deck 2");
    EXPECT_FALSE (remote.recommendation.inLibrary);
    EXPECT_EQ (remote.actionButton.getText(), "Search YouTube");
    EXPECT_FALSE (ai().lessKnownTrack);
    EXPECT_FALSE (ai().headerText().contains ("less known"));

    // The two kinds of card look apart: green load button, red search button.
    const auto green = colourInside (local.actionButton), red = colourInside (remote.actionButton);
    EXPECT_GT (green.getGreen(), 150);
    EXPECT_LT (green.getRed(), 60);
    EXPECT_GT (red.getRed(), 180);
    EXPECT_LT (red.getGreen(), 60);

    // The local card loads its file on deck B.
    click (local.actionButton, [&] { return deck (1).loadedFile == beta; });
    EXPECT_TRUE (deckHolds (1, beta));
    EXPECT_EQ (deck (0).loadedFile, alpha) << "the playing deck is left alone";

    // The other card hands over to the YouTube tab.
    click (remote.actionButton, [&] { return library().getViewMode() == LibraryComponent::youTube; });
    EXPECT_EQ (library().getViewMode(), (int) LibraryComponent::youTube);

    // Back on the tab, a language change re-labels the cards: Spanish, then
    // English for Portuguese (the view has no Portuguese texts).
    click (*tabs[2], [&] { return library().getViewMode() == LibraryComponent::aiMatch; });
    LanguageManager::getInstance().setLanguagePreference (1);
    ASSERT_EQ (cards().size(), 2u);
    EXPECT_EQ (testAccess (*cards()[0]).actionButton.getText(), "Cargar Deck 2");
    EXPECT_EQ (testAccess (*cards()[1]).actionButton.getText(), "Buscar en YouTube");
    EXPECT_EQ (ai().generateButton.getText(), "Generar Recomendaciones");
    EXPECT_EQ (ai().configureButton.getText(), "Configurar IA");
    EXPECT_TRUE (ai().headerText().startsWith ("Pista Activa: \""));
    LanguageManager::getInstance().setLanguagePreference (3);
    EXPECT_EQ (testAccess (*cards()[0]).actionButton.getText(), "Load Deck 2");
    EXPECT_EQ (testAccess (*cards()[1]).actionButton.getText(), "Search YouTube");
    EXPECT_EQ (ai().generateButton.getText(), "Generate Recommendations");
    EXPECT_TRUE (ai().headerText().startsWith ("Active Track: \""));

    // The AI switched off: Generate explains and the cards go.
    AIService::setEnabled (false);
    click (ai().generateButton, [&] { return ai().errorText.isNotEmpty(); });
    EXPECT_EQ (ai().errorText, "AI is not configured or enabled. Configure your API Key in Settings.");
    EXPECT_TRUE (cards().empty());
    EXPECT_EQ (requests.load(), 1);
    LanguageManager::getInstance().setLanguagePreference (2);
    EXPECT_TRUE (cards().empty()) << "a language change does not bring old cards back under the message";
}
