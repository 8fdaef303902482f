// The SoundCloud tab inside the real main window, against a fake SoundCloud
// on the loopback server: clicks and double-clicks through the window's peer,
// typing from outside the process through xdotool, drags of cached rows.
// Loads are checked on the decks' players.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "engine/formats/AudioFileFixtures.h"
#include "online/SoundCloudFixtures.h"
#include "online/SoundCloudLoadButtonsComponent.h"
#include "online/SoundCloudViewTestAccess.h"
#include "support/MessageLoop.h"
#include "support/SilentServer.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

using namespace windowevents;

namespace
{
    // Enough rows that the table must scroll, which ScrolledCellsLoadTheRowTheyShow needs.
    constexpr int numTracks = 40;
    // This row's transcoding points to /api/media/missing, which is never served, so the fake
    // answers 404 there.
    constexpr int failingRow = 3;

    // Ids are 9000 + row: row 3 is 9003, cached as sc_9003.mp3.
    juce::String idOfRow (int row) { return juce::String (9000 + row); }
    juce::String titleOfRow (int row) { return "Track " + juce::String (row); }

    // Each test gets a fake SoundCloud with 40 search results and a real main window already
    // showing the SoundCloud tab. Deck index 0 is deck A and 1 is deck B.
    struct SoundCloudWindow : ::testing::Test
    {
        std::unique_ptr<FakeSoundCloud> sc;
        std::unique_ptr<DravikApplication::MainWindow> window;
        MainComponent* main = nullptr;

        void SetUp() override
        {
            // Written before the window is built, so it opens in English and, going by the key
            // name, skips onboarding.
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();

            sc = std::make_unique<FakeSoundCloud>();
            // Made again in each SetUp. Every working row's transcoding resolves to this one file.
            const auto mp3 = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tone.mp3");
            ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20",
                                                         "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", mp3.getFullPathName() }));
            // Slow enough that the download's status and progress can be seen.
            sc->serve ("/cdn/tone.mp3", { 200, fileBytes (mp3), "audio/mpeg", 300 });

            std::string collection;
            for (int row = 0; row < numTracks; ++row)
            {
                const auto id = idOfRow (row).toStdString();
                const auto transcoding = row == failingRow ? sc->url ("/api/media/missing")
                                                           : sc->transcoding ("p" + id, sc->url ("/cdn/tone.mp3"));
                // Each result has an id, the title "Track n", a duration, an artist name and one
                // progressive audio/mpeg transcoding. Objects after the first are joined with
                // commas.
                collection += (row > 0 ? "," : "") + std::string ("{\"id\":") + id + ",\"title\":\"Track " + std::to_string (row)
                              + "\",\"duration\":20000,\"user\":{\"username\":\"Artist " + std::to_string (row)
                              + "\"},\"media\":{\"transcodings\":[{\"url\":\"" + transcoding
                              + "\",\"format\":{\"protocol\":\"progressive\",\"mime_type\":\"audio/mpeg\"}}]}}";
            }
            // The query the tab sends by itself gets all 40 rows, and "deep house" gets an empty
            // collection.
            sc->serveSearch (SoundCloudLibraryView::initialQuery, { 200, "{\"collection\":[" + collection + "]}", "application/json" });
            sc->serveSearch ("deep house", { 200, "{\"collection\":[]}", "application/json" });

            window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            ASSERT_NE (main, nullptr);
            ASSERT_TRUE (waitUntilShowing (*window));
            runMessageLoopFor (100);

            // The SoundCloud tab is the fifth.
            clickUntil (*testAccess (library()).viewTabs[4], [this] { return view().isShowing(); });
            // clickUntil ignores whether its effect appeared, so the tab being shown is asserted
            // here.
            ASSERT_TRUE (runMessageLoopUntil ([this] { return view().isShowing(); }, 20000));
        }

        // The window is destroyed first and its pending messages are run before the fake server is
        // stopped.
        void TearDown() override
        {
            window.reset();
            runMessageLoopFor (20);
            sc.reset();
        }

        LibraryComponent& library() { return testAccess (*main).library; }
        SoundCloudLibraryView& view() { return *dynamic_cast<SoundCloudLibraryView*> (testAccess (library()).soundCloudView.get()); }
        juce::TableListBox& table() { return testAccess (view()).table; }
        juce::String status() { return testAccess (view()).statusLabel.getText(); }
        // Index 0 is deck1 and any other index is deck2.
        DeckPlayer& deck (int d) { return d == 0 ? testAccess (*main).engine.deck1 : testAccess (*main).engine.deck2; }
        juce::File cachedFileOfRow (int row) { return SoundCloudService::getCacheDirectory().getChildFile ("sc_" + idOfRow (row) + ".mp3"); }

        bool deckHolds (int d, const juce::File& f)
        {
            // The deck must hold this file, report it loaded and not still be loading, within 20
            // s.
            return runMessageLoopUntil ([&] { return deck (d).loadedFile == f && deck (d).loaded.load() && ! deck (d).loading.load(); }, 20000);
        }

        SoundCloudLoadButtonsComponent& loadCell (int row)
        {
            // Column 5 is the load column, whose cell component carries one button per deck.
            auto* cell = dynamic_cast<SoundCloudLoadButtonsComponent*> (table().getCellComponent (5, row));
            EXPECT_NE (cell, nullptr) << "row " << row;
            return *cell;
        }

        // A click through the peer, and the message loop run until its
        // effect shows.
        void clickUntil (juce::Component& c, const std::function<bool()>& effect, std::optional<juce::Point<int>> at = std::nullopt)
        {
            clickThroughPeer (*window, c, {}, at);
            runMessageLoopUntil (effect, 20000);
        }

        // The centre of the row's title cell (column 2), in table coordinates, used for
        // double-clicks and drags.
        juce::Point<int> rowPoint (int row) { return table().getCellPosition (2, row, true).getCentre(); }

        // Keys (xdotool key names) typed into the window, focused first.
        void typeKeys (const juce::StringArray& keys)
        {
            const auto id = windowId (*window);
            // Focus waits until the window has it (--sync), then the keys are sent to that window
            // id.
            juce::StringArray args { "windowfocus", "--sync", id, "key", "--window", id };
            args.addArray (keys);
            xdotool (args);
            runMessageLoopFor (100);
        }

        void typeIntoEditor (const juce::String& text)
        {
            auto& editor = testAccess (view()).searchEditor;
            clickThroughPeer (*window, editor, {});
            juce::StringArray keys;
            for (auto c : text)
                keys.add (c == ' ' ? juce::String ("space") : juce::String::charToString (c));
            // Cleared after the click, so the typed keys replace any earlier text.
            editor.clear();
            typeKeys (keys);
            // The keys come from another process, so the text is waited for before it is asserted.
            runMessageLoopUntil ([&] { return editor.getText() == text; }, 20000);
            ASSERT_EQ (editor.getText(), text);
        }

        void dragThroughPeer (juce::Component& from, juce::Point<int> start, juce::Component& to, juce::Point<int> end)
        {
            auto* peer = window->getPeer();
            const auto a = window->getLocalPoint (&from, start).toFloat();
            const auto b = window->getLocalPoint (&to, end).toFloat();
            const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods) {
                // Set before each event, so code that reads the global modifiers sees the same
                // button state as the event.
                juce::ModifierKeys::currentModifiers = mods;
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
                runMessageLoopFor (15);
            };
            const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
            // A move without a button, a press at the start, 12 steps with the button held, a last
            // move at the end and a release. Step 6 is halfway, a + (b − a) × 0.5.
            send (a, {});
            send (a, held);
            for (int i = 1; i <= 12; ++i)
                send (a + (b - a) * ((float) i / 12.0f), held);
            send (b, held);
            send (b, {});
            // Waits for the drag to finish, then gives any drop handling 50 ms more.
            runMessageLoopUntil ([this] { return ! main->isDragAndDropActive(); }, 20000);
            runMessageLoopFor (50);
        }
    };
}

TEST_F (SoundCloudWindow, OpensOnTheFirstSearchAndLoadsEachDeck)
{
    // The tab's own first search fills the table without anything typed.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getResults().size() == (size_t) numTracks; }, 10000));
    EXPECT_EQ (status(), "Showing 40 tracks found on SoundCloud (Direct MP3 for mixing)");
    // The first search sent initialQuery, yet the editor stays empty and only shows its
    // placeholder.
    EXPECT_EQ (sc->lastSearchQuery().find ("q")->second, "Tech House DJ Mix");
    EXPECT_TRUE (testAccess (view()).searchEditor.getText().isEmpty());
    EXPECT_EQ (testAccess (view()).searchEditor.getTextToShowWhenEmpty(), "Search tracks, remixes or sets on SoundCloud...");

    // "2" of the first row: deck B, with the download's status and progress on the way.
    clickUntil (loadCell (0).getButton (1), [this] { return status() != "Showing 40 tracks found on SoundCloud (Direct MP3 for mixing)"; });
    // Seen mid-download because the MP3 answer is held back 300 ms.
    EXPECT_EQ (status(), "Downloading SoundCloud track for Deck 2...");
    // Downloads are keyed by track id, one entry for this row while it is fetched.
    EXPECT_EQ (testAccess (view()).downloads.count (idOfRow (0)), 1u) << "the row shows its download";
    ASSERT_TRUE (deckHolds (1, cachedFileOfRow (0)));
    EXPECT_EQ (status(), "Track loaded: Track 0");
    EXPECT_NEAR (deck (1).durationSeconds.load(), 20.0, 0.2);
    // The entry goes once the track has loaded.
    EXPECT_TRUE (testAccess (view()).downloads.empty());

    // A double-click on the second row: deck A, without a word on the status line.
    doubleClickThroughPeer (*window, table(), rowPoint (1));
    // The double-click leaves the last status unchanged.
    EXPECT_EQ (status(), "Track loaded: Track 0");
    runMessageLoopUntil ([&] { return deck (0).loadedFile == cachedFileOfRow (1); }, 20000);
    ASSERT_TRUE (deckHolds (0, cachedFileOfRow (1)));
    EXPECT_EQ (status(), "Track loaded: Track 0");

    // The first row again, on deck A: from the cache, without a request.
    const int before = sc->totalHits();
    clickUntil (loadCell (0).getButton (0), [this] { return deck (0).loadedFile == cachedFileOfRow (0); });
    ASSERT_TRUE (deckHolds (0, cachedFileOfRow (0)));
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (sc->totalHits(), before);
    EXPECT_EQ (status(), "Track loaded: Track 0");

    // A track that cannot be fetched: the error, the deck keeps its track.
    clickUntil (loadCell (failingRow).getButton (1), [this] { return status() != "Track loaded: Track 0"; });
    // The deck B load fails, and deck B keeps row 0's file from earlier.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return status() == "Error downloading SoundCloud stream"; }, 10000));
    EXPECT_EQ (deck (1).loadedFile, cachedFileOfRow (0));
}

TEST_F (SoundCloudWindow, ScrolledCellsLoadTheRowTheyShow)
{
    ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getResults().size() == (size_t) numTracks; }, 10000));

    // Scrolled to the end, the cells made for the first rows now show the last ones.
    table().scrollToEnsureRowIsOnscreen (numTracks - 1);
    // Gives the table time to move its cells to the rows now on screen.
    runMessageLoopFor (100);
    const int last = numTracks - 1;
    // Either effect ends the wait: the download status, or deck A already loaded.
    clickUntil (loadCell (last).getButton (0), [this] { return status().startsWith ("Downloading") || deck (0).loaded.load(); });
    EXPECT_EQ (status(), "Downloading SoundCloud track for Deck 1...");
    ASSERT_TRUE (deckHolds (0, cachedFileOfRow (last)));
    EXPECT_EQ (status(), "Track loaded: " + titleOfRow (last));
    // Only the shown row's transcoding was asked for, once. Row 0's was not, though its cell may
    // be the one reused.
    EXPECT_EQ (sc->hitsOf ("/api/media/p" + idOfRow (last).toStdString()), 1);
    EXPECT_EQ (sc->hitsOf ("/api/media/p" + idOfRow (0).toStdString()), 0);
}

TEST_F (SoundCloudWindow, TypedSearchesAndTheLanguage)
{
    ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getResults().size() == (size_t) numTracks; }, 10000));

    typeIntoEditor ("deep house");
    // Return in the editor starts the search, without the button.
    typeKeys ({ "Return" });
    ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getResults().empty(); }, 10000));
    EXPECT_EQ (status(), "No results found for 'deep house'.");
    // The table empties too, not just the status line.
    EXPECT_EQ (table().getNumRows(), 0);

    // Spaces only: nothing happens, not even on the status line.
    const int before = sc->totalHits();
    // Three spaces only, sent through the search button this time.
    typeIntoEditor ("   ");
    clickThroughPeer (*window, testAccess (view()).searchButton, {});
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone()) << "the click and any search it started have ended";
    EXPECT_EQ (status(), "No results found for 'deep house'.");
    // A search of spaces sends no request at all.
    EXPECT_EQ (sc->totalHits(), before);

    // Spanish: the button, the placeholder, the headers and the status line.
    LanguageManager::getInstance().setLanguagePreference (1);
    EXPECT_EQ (testAccess (view()).searchButton.getText(), "Buscar");
    EXPECT_EQ (testAccess (view()).searchEditor.getTextToShowWhenEmpty(), "Buscar tracks, remixes o sets en SoundCloud...");
    // Written from UTF-8 bytes because the expected header has accented letters.
    EXPECT_EQ (table().getHeader().getColumnName (2), juce::String::fromUTF8 ("T\xc3\x8dTULO"));
    EXPECT_EQ (table().getHeader().getColumnName (3), "ARTISTA / CREADOR");
    EXPECT_EQ (table().getHeader().getColumnName (4), juce::String::fromUTF8 ("DURACI\xc3\x93N"));
    EXPECT_EQ (table().getHeader().getColumnName (5), "CARGAR");
    // The last status is said again in the new language without a new search.
    EXPECT_EQ (status(), "No se encontraron resultados para 'deep house'.");

    typeIntoEditor ("deep house");
    // Either the Spanish searching status or the answer itself ends the wait, since the empty
    // answer can arrive before the first check.
    clickUntil (testAccess (view()).searchButton, [this] { return status().startsWith ("Buscando") || status().startsWith ("No se"); });
    ASSERT_TRUE (runMessageLoopUntil ([this] { return status().startsWith ("No se encontraron"); }, 10000));
    EXPECT_EQ (status(), "No se encontraron resultados para 'deep house'.");

    // Portuguese.
    LanguageManager::getInstance().setLanguagePreference (3);
    EXPECT_EQ (table().getHeader().getColumnName (3), "ARTISTA / CRIADOR");
    EXPECT_EQ (table().getHeader().getColumnName (5), "CARREGAR");
    EXPECT_EQ (testAccess (view()).searchEditor.getTextToShowWhenEmpty(), "Buscar faixas, remixes ou sets no SoundCloud...");
    EXPECT_EQ (status(), "Nenhum resultado encontrado para 'deep house'.");
}

TEST_F (SoundCloudWindow, TheFirstSearchsStatusLineFollowsTheLanguage)
{
    // The tab searches by itself when the window opens, before the user has
    // chosen a language: its status line is said again in the one chosen.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getResults().size() == (size_t) numTracks; }, 10000));
    EXPECT_EQ (status(), "Showing 40 tracks found on SoundCloud (Direct MP3 for mixing)");
    auto& label = testAccess (view()).statusLabel;

    // Ends on English, so the status line is back to the window's first language.
    struct Case { int language; const char* expected; };
    const Case cases[] = {
        { 1, "Mostrando 40 tracks encontrados en SoundCloud (MP3 directo para mezclar)" },
        { 3, "Mostrando 40 faixas encontradas no SoundCloud (MP3 direto para mixar)" },
        { 2, "Showing 40 tracks found on SoundCloud (Direct MP3 for mixing)" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        // A probe over the status label's area. settle lets earlier paints pass, so only a paint
        // after the language change counts.
        RepaintProbe probe;
        probe.cover (*main, main->getLocalArea (&label, label.getLocalBounds()));
        settle (probe);
        LanguageManager::getInstance().setLanguagePreference (c.language);
        EXPECT_EQ (status(), c.expected);
        EXPECT_TRUE (runMessageLoopUntil ([&probe] { return probe.paints > 0; }, 20000)) << "the status line was not painted again";
        // Taken out, so each case starts with a new probe and a count of zero.
        main->removeChildComponent (&probe);
    }
}

TEST_F (SoundCloudWindow, OfflineSearchesSayThereIsNoConnection)
{
    ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getResults().size() == (size_t) numTracks; }, 10000));

    // The network goes: a closed port, then a server that takes the
    // connection and never answers. Neither is "no results".
    struct Case { const char* what; int language; const char* expected; };
    const Case cases[] = {
        { "closed port, English", 2, "No connection to SoundCloud: check your Internet connection." },
        { "closed port, Spanish", 1, "Sin conexi\xc3\xb3n con SoundCloud: revisa tu conexi\xc3\xb3n a Internet." },
        { "closed port, Portuguese", 3, "Sem conex\xc3\xa3o com o SoundCloud: verifique sua conex\xc3\xa3o com a Internet." },
        { "silent server, English", 2, "No connection to SoundCloud: check your Internet connection." },
    };
    // A server that accepts connections and never answers.
    SilentServer silent;
    ASSERT_GT (silent.port(), 0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Only the "silent" case points the API at the silent server. The others point it at a
        // port where nothing listens.
        if (juce::String (c.what).startsWith ("silent"))
            silent.pointEndpointsHere ({ { "soundcloudApi", "/api" } });
        else
            SilentServer::pointEndpointsAt ("http://127.0.0.1:9", { { "soundcloudApi", "/api" } });   // the discard port: nothing listens
        LanguageManager::getInstance().setLanguagePreference (c.language);

        typeIntoEditor ("techno set");
        // Timed from before the click, to show the search gives up within 15 s.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        const auto expected = juce::String::fromUTF8 (c.expected);
        clickUntil (testAccess (view()).searchButton, [&] {
            return status().startsWith ("Buscando") || status().startsWith ("Searching") || status() == expected;
        });
        ASSERT_TRUE (runMessageLoopUntil ([&] { return status() == expected; }, 20000)) << status();
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 15000.0);
        // No results are left showing after a failed search.
        EXPECT_TRUE (view().getResults().empty());
    }
}

TEST_F (SoundCloudWindow, ACachedRowDragsOntoADeck)
{
    ASSERT_TRUE (runMessageLoopUntil ([this] { return view().getResults().size() == (size_t) numTracks; }, 10000));

    // Not cached yet: dragging the row does nothing.
    auto& deckView = main->deckView (1);
    // The row is selected before the drag starts.
    clickThroughPeer (*window, table(), {}, rowPoint (2));
    dragThroughPeer (table(), rowPoint (2), deckView, deckView.getLocalBounds().getCentre());
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone()) << "the drop and anything it started have ended";
    // An uncached row carries no file, so deck B neither loads nor starts loading.
    EXPECT_FALSE (deck (1).loaded.load());
    EXPECT_FALSE (deck (1).loading.load());

    // Once it is in the cache, the row carries its file onto the deck.
    clickUntil (loadCell (2).getButton (0), [this] { return deck (0).loadedFile == cachedFileOfRow (2); });
    ASSERT_TRUE (deckHolds (0, cachedFileOfRow (2)));
    // Selected again after the deck A load, then dragged onto deck B.
    clickThroughPeer (*window, table(), {}, rowPoint (2));
    dragThroughPeer (table(), rowPoint (2), deckView, deckView.getLocalBounds().getCentre());
    // The wait's result is not checked here. deckHolds below asserts the load.
    runMessageLoopUntil ([&] { return deck (1).loadedFile == cachedFileOfRow (2); }, 5000);
    EXPECT_TRUE (deckHolds (1, cachedFileOfRow (2)));
}
