// The YouTube tab inside the real main window, operated as a user does:
// keys typed into the search box through xdotool, clicks through the window's
// peer, the clipboard, drags onto the decks. The video site, the oEmbed
// proxy and the thumbnail host are a loopback server serving fixtures.
#include "app/DravikApplication.h"
#include "app/MainComponent.h"
#include "common/DownloadsFolder.h"
#include "common/DragDescription.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "online/ThumbnailCacheTestAccess.h"
#include "online/YouTubeAudioDownloader.h"
#include "online/YouTubeLibraryView.h"
#include "online/YouTubeService.h"
#include "online/YtDownloadButtonComponent.h"
#include "online/YtLoadButtonsComponent.h"
#include "support/FakeDevice.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"
#include "support/UnframedServer.h"
#include "support/ViewTestAccess.h"
#include "support/WindowEvents.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <sys/stat.h>

using namespace windowevents;

namespace
{
    // One video on the fake results page. The same entries are the expected values that the tests
    // compare rows, drag descriptions and thumbnail paths against.
    struct FixtureVideo
    {
        // Each id has eleven characters of letters, digits and an underscore, so it matches the
        // character class of the thumbnail route set up in SetUp.
        const char* id;
        const char* title;
        const char* channel;
        const char* length;   // nullptr: no length text (a live stream)
    };

    // The second title holds a tab and a line feed, so the drag and status-line tests can check
    // that those characters become blanks. The third entry has no length text. The tests address
    // rows by this order; for example, row 1 is "bbbbbbbbbb2".
    const FixtureVideo fixtureVideos[] = {
        { "aaaaaaaaaa1", "Deep House Mix 2024", "Chill Nation", "1:02:03" },
        { "bbbbbbbbbb2", "Tab\tand\nnewline title", "Night Owl", "3:25" },
        { "ccccccccc_3", "Live Set", "Club Radio", nullptr },
    };

    // Videos whose thumbnails the host does not have (it answers 404).
    const FixtureVideo videosWithoutThumbnails[] = {
        { "nothumb0001", "First", "Someone", "3:00" },
        { "nothumb0002", "Second", "Someone", "4:00" },
        { "nothumb0003", "Third", "Someone", "5:00" },
    };

    // Wraps text in the site's runs shape, {"runs": [{"text": text}]}, which the page uses for
    // titles and channel names. Each DynamicObject is reference-counted by the var that holds it,
    // so nothing here is deleted by hand.
    juce::var runsOf (const juce::String& text)
    {
        auto* run = new juce::DynamicObject();
        run->setProperty ("text", text);
        auto* holder = new juce::DynamicObject();
        holder->setProperty ("runs", juce::Array<juce::var> { juce::var (run) });
        return juce::var (holder);
    }

    // A search-results page as the site sends it: the page data in a script,
    // videoRenderer items inside itemSectionRenderer sections, with a
    // non-video item in between.
    std::string resultsPage (bool withVideos, bool withoutThumbnails = false)
    {
        // The shelf item goes first, so a reader of the page must skip a non-video entry before it
        // reaches the video renderers. When withVideos is false, the shelf is the only item and
        // the page yields no videos.
        juce::Array<juce::var> items;
        auto* shelf = new juce::DynamicObject();
        shelf->setProperty ("shelfRenderer", juce::var (new juce::DynamicObject()));
        items.add (juce::var (shelf));
        if (withVideos)
        {
            // Both arrays have the same element type and three entries each, so the conditional
            // picks one of them as a whole and the loop walks all three.
            for (const auto& v : withoutThumbnails ? videosWithoutThumbnails : fixtureVideos)
            {
                auto* renderer = new juce::DynamicObject();
                renderer->setProperty ("videoId", v.id);
                renderer->setProperty ("title", runsOf (v.title));
                renderer->setProperty ("ownerText", runsOf (v.channel));
                // The live-stream entry leaves lengthText out entirely rather than setting it
                // empty. The first test expects that row's duration text to be "3:00".
                if (v.length != nullptr)
                {
                    auto* length = new juce::DynamicObject();
                    length->setProperty ("simpleText", v.length);
                    renderer->setProperty ("lengthText", juce::var (length));
                }
                auto* item = new juce::DynamicObject();
                item->setProperty ("videoRenderer", juce::var (renderer));
                items.add (juce::var (item));
            }
        }

        auto* itemSection = new juce::DynamicObject();
        itemSection->setProperty ("contents", items);
        auto* section = new juce::DynamicObject();
        section->setProperty ("itemSectionRenderer", juce::var (itemSection));
        auto* sectionList = new juce::DynamicObject();
        sectionList->setProperty ("contents", juce::Array<juce::var> { juce::var (section) });
        auto* primary = new juce::DynamicObject();
        primary->setProperty ("sectionListRenderer", juce::var (sectionList));
        auto* twoColumn = new juce::DynamicObject();
        twoColumn->setProperty ("primaryContents", juce::var (primary));
        auto* contents = new juce::DynamicObject();
        contents->setProperty ("twoColumnSearchResultsRenderer", juce::var (twoColumn));
        auto* data = new juce::DynamicObject();
        data->setProperty ("contents", juce::var (contents));

        // The true argument writes the JSON on one line, so the whole page data sits between "var
        // ytInitialData = " and the ";\n" that ends the statement inside the script tag.
        const auto json = juce::JSON::toString (juce::var (data), true);
        return ("<!DOCTYPE html><html><head><script nonce=\"x\">var ytInitialData = " + json
                + ";\n</script></head><body></body></html>").toStdString();
    }

    // A 160 x 90 JPEG of one colour.
    std::string thumbnailJpeg (juce::Colour colour)
    {
        // The image is created cleared and then filled, so every pixel has the one colour, and the
        // middle of any drawn thumbnail can be compared with thumbnailColour.
        juce::Image image (juce::Image::RGB, 160, 90, true);
        juce::Graphics (image).fillAll (colour);
        juce::MemoryOutputStream out;
        juce::JPEGImageFormat jpeg;
        // Quality 0.95 keeps the JPEG's colour error small, inside the per-channel tolerance that
        // near() allows.
        jpeg.setQuality (0.95f);
        jpeg.writeImageToStream (image, out);
        // Copies the stream's bytes into a std::string for httplib's set_content. The constructor
        // that takes a size keeps any zero bytes the JPEG data contains.
        return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
    }

    // One value is shared by the server's JPEG and the pixel checks, so a match shows that the
    // fetched picture is what was drawn.
    const juce::Colour thumbnailColour { 30, 200, 60 };

    // Each test gets a fresh loopback server and main window. The server's handlers run on its own
    // threads, log what they were asked under requestLock, and read the atomics below to decide
    // what to answer.
    struct YouTubeViewWindow : ::testing::Test
    {
        LoopbackServer server;
        // Guards the three request logs. Server threads append to them while the test reads them
        // on the message thread through requests().
        std::mutex requestLock;
        juce::StringArray searchQueries, oembedUrls, thumbnailPaths;
        // These are atomics because the tests switch them on the message thread while the /results
        // handler reads them on a server thread.
        std::atomic<bool> pageHasVideos { true };
        std::atomic<bool> pageWithoutThumbnails { false };
        // 1: the connection drops after part of the page; 2: a page announced over 16 MB.
        std::atomic<int> pageBreaks { 0 };

        // Owns the window. main points at the window's content component, so it is usable only
        // while window exists.
        std::unique_ptr<DravikApplication::MainWindow> window;
        MainComponent* main = nullptr;

        void SetUp() override
        {
            // The settings file holds only these two keys, so settings from earlier tests do not
            // carry over. English is loaded at once, matching the English status texts the tests
            // compare against.
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            // The fixture's videos may have been shown by an earlier test of
            // this process: their pictures must come from this test's server.
            ThumbnailCacheTestAccess::forgetAll();

            // Encoded once and captured by value in the thumbnail handler, so every thumbnail
            // request returns the same bytes.
            const auto jpeg = thumbnailJpeg (thumbnailColour);
            // Logs each search_query before deciding on the answer. This lets searchFor wait for
            // the request itself, and lets the tests check which queries were sent.
            server.server().Get ("/results", [this] (const httplib::Request& req, httplib::Response& res)
            {
                {
                    const std::lock_guard<std::mutex> lock (requestLock);
                    searchQueries.add (juce::String::fromUTF8 (req.get_param_value ("search_query").c_str()));
                }
                if (pageBreaks.load() != 0)
                {
                    // With pageBreaks 1 the response announces 100000 bytes. With 2 it announces
                    // 17 << 20 = 17825792 bytes, more than 16 MB (16777216). In both cases only
                    // 1000 blanks are ever written.
                    const size_t announced = pageBreaks.load() == 1 ? 100000 : (size_t) 17 << 20;
                    res.set_content_provider (announced, "text/html", [] (size_t offset, size_t, httplib::DataSink& sink)
                    {
                        // For offset 0 the provider writes 1000 blanks and returns whether the
                        // write succeeded. For any later offset it returns false, which ends the
                        // response far short of the announced length.
                        static const std::string start (1000, ' ');
                        return offset == 0 && sink.write (start.data(), start.size());
                    });
                    return;
                }
                // The page is built per request, so a test that flips pageHasVideos or
                // pageWithoutThumbnails changes the answer to the next search.
                res.set_content (resultsPage (pageHasVideos, pageWithoutThumbnails), "text/html; charset=utf-8");
            });
            // Stands in for the oEmbed proxy: it logs the url parameter and answers any request
            // with one fixed title and author.
            server.server().Get ("/embed", [this] (const httplib::Request& req, httplib::Response& res)
            {
                const auto url = juce::String::fromUTF8 (req.get_param_value ("url").c_str());
                {
                    const std::lock_guard<std::mutex> lock (requestLock);
                    oembedUrls.add (url);
                }
                res.set_content ("{\"title\": \"Pasted Song\", \"author_name\": \"Pasted Channel\"}", "application/json");
            });
            // The pattern admits only id characters between /vi/ and /mqdefault.jpg. req.path
            // keeps the full path, so the tests can check that "/vi/<id>/mqdefault.jpg" was asked
            // for.
            server.server().Get (R"(/vi/([A-Za-z0-9_-]+)/mqdefault\.jpg)", [this, jpeg] (const httplib::Request& req, httplib::Response& res)
            {
                {
                    const std::lock_guard<std::mutex> lock (requestLock);
                    thumbnailPaths.add (req.path);
                }
                // Any path containing "/nothumb" gets a 404 with an HTML body instead of a
                // picture.
                if (req.path.find ("/nothumb") != std::string::npos)
                {
                    res.status = 404;
                    res.set_content ("<html>Not Found</html>", "text/html");
                    return;
                }
                res.set_content (jpeg, "image/jpeg");
            });
            // Points the youtubeWeb, oembed and thumbnails endpoints at this server, each with an
            // empty path, so /results, /embed and /vi/... reach the handlers above.
            server.pointEndpointsHere ({ { "youtubeWeb", "" }, { "oembed", "" }, { "thumbnails", "" } });

            // The window is created only after the handlers and endpoints are in place, so
            // requests it makes from its start go to this server.
            window = std::make_unique<DravikApplication::MainWindow> ("Dravik");
            // dynamic_cast gives null if the content is not a MainComponent. The ASSERT then ends
            // SetUp before anything dereferences main.
            main = dynamic_cast<MainComponent*> (window->getContentComponent());
            ASSERT_NE (main, nullptr);
            ASSERT_TRUE (waitUntilShowing (*window));
            // Runs the message loop for 100 ms, so messages posted while the window was being
            // shown are handled before the first click.
            runMessageLoopFor (100);

            // The YouTube tab (the fourth) shows the view.
            ASSERT_TRUE (clickUntil (*testAccess (library()).viewTabs[3], [this] { return view().isShowing(); }));
        }

        // Destroys the window first, then runs the loop briefly so messages it left posted are
        // handled while the fixture still exists. The server member is destroyed only later, with
        // the fixture.
        void TearDown() override
        {
            window.reset();
            runMessageLoopFor (20);
        }

        // Short ways into the window's parts through the test-access helpers. Each one looks the
        // part up again on every call.
        LibraryComponent& library() { return testAccess (*main).library; }
        YouTubeLibraryView& view() { return *testAccess (*main).youTubeView; }
        juce::TableListBox& table() { return testAccess (view()).table; }
        juce::TextEditor& searchBox() { return testAccess (view()).searchBox; }

        // Returns a copy taken under requestLock, so the caller can read it while server threads
        // keep appending to the original.
        juce::StringArray requests (juce::StringArray& list)
        {
            const std::lock_guard<std::mutex> lock (requestLock);
            return list;
        }

        // Text typed into the search box from outside the process, then Return.
        void typeIntoSearchBox (const juce::String& text)
        {
            // Keys are sent to the X window id through xdotool, so they take the same route as a
            // user's typing.
            const auto id = windowId (*window);
            // The window is given the display's focus first and the box is
            // clicked once the window has handled that: the activation hands
            // the keys to the main view, which must not come after the click.
            ASSERT_TRUE (xdotoolUntil ({ "windowfocus", "--sync", id },
                                       [this] { return window->getPeer()->isFocused() && window->hasKeyboardFocus (true); }));
            // What the activation posted (the keys handed to the main view)
            // is handled before the click, however long that takes.
            ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
            ASSERT_TRUE (clickUntil (searchBox(), [this] { return searchBox().hasKeyboardFocus (true); }));
            // Cleared after the click so text from an earlier call is gone. The predicate below
            // then compares against exactly the typed text.
            searchBox().clear();
            // Waits 5 ms between keys. The predicate waits until the box shows the whole text, and
            // the streamed text shows what arrived if it never does.
            ASSERT_TRUE (xdotoolUntil ({ "type", "--delay", "5", "--window", id, text },
                                       [&] { return searchBox().getText() == text; })) << searchBox().getText();
            // What Return did (the search it starts) is for the caller to judge.
            xdotool ({ "key", "--window", id, "Return" });
        }

        // A search as the search button starts it, for the tests whose
        // subject is what follows (typing itself is tested on its own).
        void searchFor (const juce::String& text)
        {
            // dontSendNotification sets the text without notifying the box's listeners. The search
            // then starts from the button click.
            searchBox().setText (text, juce::dontSendNotification);
            // Waits until the server has received the query, which is visible only once the
            // request arrives. The status text is printed if the click never led to that request.
            ASSERT_TRUE (clickUntil (testAccess (view()).searchButton, [this, &text] { return requests (searchQueries).contains (text); }))
                << view().getStatusText();
        }

        // A click through the peer; true when its effect showed in time.
        bool clickUntil (juce::Component& target, const std::function<bool()>& done, int timeoutMs = 20000,
                         std::optional<juce::Point<int>> at = std::nullopt)
        {
            // The click goes through the window's peer, so hit testing and focus changes are those
            // of a real click. When at is given, it picks the point inside target.
            clickThroughPeer (*window, target, {}, at);
            // Returns false if done is still false after timeoutMs, so callers wrap the call in
            // ASSERT or EXPECT.
            return runMessageLoopUntil (done, timeoutMs);
        }

        // Compares the whole status text for equality, so a status that merely starts with the
        // expected words does not count.
        bool waitForStatus (const juce::String& text, int timeoutMs = 20000)
        {
            return runMessageLoopUntil ([&] { return view().getStatusText() == text; }, timeoutMs);
        }

        // The colour at the middle of a row's thumbnail, as the window draws it.
        juce::Colour thumbnailPixel (int row)
        {
            // Column 2 holds the thumbnail. The cell's centre is converted from table to window
            // coordinates because the snapshot below covers the whole window.
            const auto cell = table().getCellPosition (2, row, true);
            const auto inWindow = window->getLocalPoint (&table(), cell.getCentre());
            // Takes a fresh snapshot at scale 1.0 on each call, so the colour read is what is
            // painted at that moment.
            const auto shot = window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f);
            return shot.getPixelAt (inWindow.x, inWindow.y);
        }

        // True when every channel differs by less than 20 out of 255. For example, (30, 200, 60)
        // and (41, 188, 70) are near, while (30, 200, 90) is not.
        static bool near (juce::Colour a, juce::Colour b)
        {
            return std::abs (a.getRed() - b.getRed()) < 20 && std::abs (a.getGreen() - b.getGreen()) < 20
                   && std::abs (a.getBlue() - b.getBlue()) < 20;
        }
    };
}

// Follows one typed search from the keys, through the server's page, to filled rows with their
// thumbnails drawn, and then to an empty search.
TEST_F (YouTubeViewWindow, TypedSearchFillsRowsWithThumbnails)
{
    typeIntoSearchBox ("deep house");
    // The count 3 is the number of fixture videos; the shelf item on the page does not count.
    ASSERT_TRUE (waitForStatus ("Showing 3 videos found on YouTube")) << view().getStatusText();
    // Exactly one query reached the server, so the Return key started one search.
    ASSERT_EQ (requests (searchQueries), juce::StringArray { "deep house" });

    const auto& rows = view().getResults();
    ASSERT_EQ (rows.size(), 3u);
    EXPECT_EQ (table().getNumRows(), 3);
    EXPECT_EQ (rows[0].videoId, "aaaaaaaaaa1");
    EXPECT_EQ (rows[0].title, "Deep House Mix 2024");
    EXPECT_EQ (rows[0].channel, "Chill Nation");
    // 1:02:03 is 3723 seconds: 1 × 3600 + 2 × 60 + 3.
    EXPECT_EQ (rows[0].durationText, "1:02:03");
    EXPECT_EQ (rows[0].durationSeconds, 3723);
    EXPECT_EQ (rows[2].durationText, "3:00") << "a video without a length";

    // Each row's thumbnail is fetched from the thumbnail host and drawn in its frame.
    ASSERT_TRUE (runMessageLoopUntil ([this] { return near (thumbnailPixel (0), thumbnailColour)
                                                      && near (thumbnailPixel (1), thumbnailColour)
                                                      && near (thumbnailPixel (2), thumbnailColour); }, 10000))
        << thumbnailPixel (0).toDisplayString (false);
    // Each thumbnail was requested by its own path. Since SetUp emptied the thumbnail cache, the
    // drawn colour came from this server.
    for (const auto& v : fixtureVideos)
        EXPECT_TRUE (requests (thumbnailPaths).contains (juce::String ("/vi/") + v.id + "/mqdefault.jpg")) << v.id;

    // The search button searches the box's text again; a page without videos
    // gives the no-results line.
    pageHasVideos = false;
    // The next request reaches the /results handler again, which now answers with a page holding
    // only the shelf item.
    searchBox().setText ("nothing here", juce::dontSendNotification);
    ASSERT_TRUE (clickUntil (testAccess (view()).searchButton,
                             [this] { return view().getStatusText() == "No results found for 'nothing here'."; }))
        << view().getStatusText();
    // The three earlier rows are gone rather than left under the new status.
    EXPECT_EQ (table().getNumRows(), 0);
}

// A page that broke off or is over the size bound is a failed search, and
// the status line says so instead of "no results".
TEST_F (YouTubeViewWindow, ABrokenOrOversizedPageSaysTheSearchFailed)
{
    // The handler now announces 100000 bytes and sends 1000, so the expected status is the
    // incomplete-answer one.
    pageBreaks = 1;
    // searchFor returns as soon as the query reaches the server. The status is awaited separately,
    // because the failed read ends later.
    searchFor ("cut short");
    ASSERT_TRUE (waitForStatus ("YouTube's answer arrived incomplete: could not search for 'cut short'."))
        << view().getStatusText();
    EXPECT_EQ (table().getNumRows(), 0);

    // The oversized case: 17825792 bytes are announced, over 16 MB. The expected status is the
    // too-large one, not the incomplete one.
    pageBreaks = 2;
    searchBox().setText ("too big", juce::dontSendNotification);
    ASSERT_TRUE (clickUntil (testAccess (view()).searchButton,
                             [this] { return view().getStatusText() == "YouTube's answer was too large: could not search for 'too big'."; }))
        << view().getStatusText();
    EXPECT_EQ (table().getNumRows(), 0);
}

// A results page sent without a length ends where the server closes the
// connection; cut half-way it arrives looking whole. Its page data breaks
// off, and the status line says the answer arrived incomplete, in the
// language in force.
TEST_F (YouTubeViewWindow, APageCutWithoutALengthSaysTheAnswerArrivedIncompleteInEachLanguage)
{
    // Built once. First half of this same string is served, then the whole of it.
    const auto whole = resultsPage (true);
    UnframedServer unframed;
    // The unframed server sends the body with no length and then closes, so the transfer alone
    // does not show that only half arrived.
    unframed.setBody (whole.substr (0, whole.size() / 2));
    unframed.pointEndpointsHere ({ { "youtubeWeb", "" } });

    // Preference 2 gives the English text, as in the other language tables. The other two are
    // compared by their exact UTF-8 bytes.
    struct Expected { int preference; const char* status; };
    const Expected expected[] = {
        { 1, "La respuesta de YouTube lleg\xc3\xb3 incompleta: no se pudo buscar 'test'." },
        { 2, "YouTube's answer arrived incomplete: could not search for 'test'." },
        { 3, "A resposta do YouTube chegou incompleta: n\xc3\xa3o foi poss\xc3\xadvel buscar 'test'." },
    };
    // Counts the clicks so each round waits for its own request: round n needs at least n requests
    // seen by the unframed server.
    int requests = 0;
    for (const auto& e : expected)
    {
        SCOPED_TRACE (e.preference);
        // The language is changed before the click, so this search's status text is produced in
        // that language.
        LanguageManager::getInstance().setLanguagePreference (e.preference);
        searchBox().setText ("test", juce::dontSendNotification);
        ++requests;
        ASSERT_TRUE (clickUntil (testAccess (view()).searchButton, [&] { return unframed.requests() >= requests; }))
            << view().getStatusText();
        // EXPECT rather than ASSERT, so a wrong text in one language still lets the other
        // languages run.
        EXPECT_TRUE (waitForStatus (juce::String::fromUTF8 (e.status))) << view().getStatusText();
        EXPECT_EQ (table().getNumRows(), 0);
    }

    // The whole page sent the same way is read.
    LanguageManager::getInstance().setLanguagePreference (2);
    // Same server and same framing, now with the full body. The three-video status shows that an
    // unframed answer is read when it is whole.
    unframed.setBody (whole);
    searchBox().setText ("test", juce::dontSendNotification);
    ASSERT_TRUE (clickUntil (testAccess (view()).searchButton, [this] { return view().getStatusText() == "Showing 3 videos found on YouTube"; }))
        << view().getStatusText();
}

// A thumbnail the host does not have is asked for once, not on every
// repaint of the rows while the list is shown.
TEST_F (YouTubeViewWindow, MissingThumbnailsAreNotAskedForOnEveryRepaint)
{
    // The next page lists the three "nothumb" videos, whose thumbnail requests the server answers
    // with 404.
    pageWithoutThumbnails = true;
    searchFor ("no pictures");
    ASSERT_TRUE (waitForStatus ("Showing 3 videos found on YouTube")) << view().getStatusText();
    ASSERT_EQ (table().getNumRows(), 3);

    // Shown for a few seconds, with the repaints a user's pointer and the
    // list's own updates cause.
    for (int i = 0; i < 40; ++i)
    {
        // Forty rounds of 100 ms give about four seconds of repaints. During this time the
        // thumbnail requests must not grow past one per video.
        table().repaint();
        runMessageLoopFor (100);
    }
    const auto paths = requests (thumbnailPaths);
    // There are at most three entries, and the loop below requires all three distinct paths, so
    // each thumbnail was requested exactly once.
    EXPECT_LE (paths.size(), 3) << paths.joinIntoString ("|");
    for (const auto& v : videosWithoutThumbnails)
        EXPECT_TRUE (paths.contains (juce::String ("/vi/") + v.id + "/mqdefault.jpg")) << v.id;
    // The frames show the placeholder.
    EXPECT_FALSE (near (thumbnailPixel (0), thumbnailColour));
}

TEST_F (YouTubeViewWindow, TypedIdIsLookedUpAndIdWithWordsIsSearched)
{
    typeIntoSearchBox ("dQw4w9WgXcQ");
    ASSERT_TRUE (waitForStatus ("Video ready to load or drag")) << view().getStatusText();
    ASSERT_EQ (view().getResults().size(), 1u);
    EXPECT_EQ (view().getResults()[0].videoId, "dQw4w9WgXcQ");
    EXPECT_EQ (view().getResults()[0].title, "Pasted Song");
    EXPECT_TRUE (requests (searchQueries).isEmpty()) << "a bare id is not searched for";
    // One oEmbed look-up, with a watch URL built from the id.
    ASSERT_EQ (requests (oembedUrls).size(), 1);
    EXPECT_TRUE (requests (oembedUrls)[0].endsWith ("/watch?v=dQw4w9WgXcQ"));

    // The same id followed by a word must go to /results. The wait is on the request count, since
    // the status is not what this part checks.
    typeIntoSearchBox ("dQw4w9WgXcQ remix");
    ASSERT_TRUE (runMessageLoopUntil ([this] { return requests (searchQueries).size() == 1; }, 5000));
    EXPECT_EQ (requests (searchQueries)[0], "dQw4w9WgXcQ remix");
}

TEST_F (YouTubeViewWindow, PasteTakesALinkFromTheClipboard)
{
    auto& paste = testAccess (view()).pasteButton;

    // Blanks only: the expected status treats them as an empty clipboard, and no rows appear.
    juce::SystemClipboard::copyTextToClipboard ("   ");
    EXPECT_TRUE (clickUntil (paste, [this] { return view().getStatusText() == "Clipboard is empty"; }))
        << view().getStatusText();
    EXPECT_TRUE (view().getResults().empty());

    // A full watch link with an extra t parameter. The row keeps only the id, and the oEmbed
    // answer fills in the title and channel.
    const juce::String link ("https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=42s");
    juce::SystemClipboard::copyTextToClipboard (link);
    ASSERT_TRUE (clickUntil (paste, [this] { return view().getStatusText() == "Video ready: Pasted Song"; }))
        << view().getStatusText();
    // The pasted link itself stays in the search box.
    EXPECT_EQ (searchBox().getText(), link);
    ASSERT_EQ (view().getResults().size(), 1u);
    EXPECT_EQ (view().getResults()[0].videoId, "dQw4w9WgXcQ");
    EXPECT_EQ (view().getResults()[0].channel, "Pasted Channel");
    EXPECT_TRUE (requests (searchQueries).isEmpty());

    // Words on the clipboard are searched for.
    juce::SystemClipboard::copyTextToClipboard ("techno 2024");
    // Words on the clipboard lead to a /results request and three rows; the recorded query is
    // exactly the clipboard text.
    ASSERT_TRUE (clickUntil (paste, [this] { return view().getStatusText() == "Showing 3 videos found on YouTube"; }))
        << view().getStatusText();
    EXPECT_EQ (requests (searchQueries), juce::StringArray { "techno 2024" });
}

// Each mode button stores its mode in the settings file under youtubePlaybackMode. The chosen
// button takes its role colour and the other takes the muted one.
TEST_F (YouTubeViewWindow, ModeButtonsStoreThePlaybackMode)
{
    EXPECT_TRUE (clickUntil (testAccess (view()).videoButton,
                             [] { return SettingsFile::readString ("youtubePlaybackMode", {}) == "video"; }));
    EXPECT_EQ (testAccess (view()).videoButton.getTextColour(), DjPalette::get (DjPalette::Role::youTubeVideoText));
    EXPECT_TRUE (clickUntil (testAccess (view()).audioButton,
                             [] { return SettingsFile::readString ("youtubePlaybackMode", {}) == "audio"; }));
    EXPECT_EQ (testAccess (view()).audioButton.getTextColour(), DjPalette::get (DjPalette::Role::libraryAccent));
    EXPECT_EQ (testAccess (view()).videoButton.getTextColour(), DjPalette::get (DjPalette::Role::youTubeMuted));
}

// A click on a button of the view leaves the keys where they were: with
// the window's shortcuts (a deck key then moves the crossfader, not the
// search box's text), or in the search box the DJ was typing in.
TEST_F (YouTubeViewWindow, AClickOnAButtonLeavesTheKeysWhereTheyWere)
{
    // The engine is reached through test access; its mixer's crossfader is read directly below.
    auto& engine = testAccess (*main).engine;
    const auto id = windowId (*window);
    // The predicate needs the window's peer focused and main itself, not a child, holding keyboard
    // focus, so keys reach the window's shortcuts.
    ASSERT_TRUE (xdotoolUntil ({ "windowfocus", "--sync", id },
                               [this] { return window->getPeer()->isFocused() && main->hasKeyboardFocus (false); }));
    // Starting from 0 makes a move below -0.99 a visible effect of the x key.
    engine.setCrossfader (0.0f);

    auto& videoButton = testAccess (view()).videoButton;
    auto& audioButton = testAccess (view()).audioButton;
    ASSERT_TRUE (clickUntil (videoButton, [] { return SettingsFile::readString ("youtubePlaybackMode", {}) == "video"; }));
    // x has to reach the shortcuts: the crossfader ends below -0.99, at one end.
    EXPECT_TRUE (xdotoolUntil ({ "key", "--window", id, "x" }, [&] { return engine.mixer.crossfader.load() < -0.99f; }))
        << "x did not reach the shortcuts";
    // Posted messages from the key are handled first, so a late keypress into the box would show
    // up in the check below.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_EQ (searchBox().getText(), "") << "the search box took the key";
    EXPECT_TRUE (main->hasKeyboardFocus (false));

    // Typing into the box, a click on Audio beside it, then more letters:
    // they go on into the box, and no shortcut acts on them (c would centre
    // the crossfader).
    ASSERT_TRUE (clickUntil (searchBox(), [this] { return searchBox().hasKeyboardFocus (true); }));
    ASSERT_TRUE (xdotoolUntil ({ "type", "--delay", "5", "--window", id, "dee" }, [this] { return searchBox().getText() == "dee"; }))
        << searchBox().getText();
    // Audio is clicked while the box holds the keys; the stored mode changes just as it did for
    // Video.
    ASSERT_TRUE (clickUntil (audioButton, [] { return SettingsFile::readString ("youtubePlaybackMode", {}) == "audio"; }));
    // "p c" is three keys, space included. The box shows "deep c" only if all three reached it
    // after the click.
    EXPECT_TRUE (xdotoolUntil ({ "type", "--delay", "5", "--window", id, "p c" }, [this] { return searchBox().getText() == "deep c"; }))
        << searchBox().getText();
    // Still below -0.99, so the c never reached the crossfader.
    EXPECT_LT (engine.mixer.crossfader.load(), -0.99f) << "c reached the shortcuts";
    EXPECT_TRUE (searchBox().hasKeyboardFocus (true));
}

TEST_F (YouTubeViewWindow, TextsInEachLanguage)
{
    // Each case lists the texts expected under one language preference. The escaped strings are
    // read as UTF-8 before comparing.
    struct Case { int preference; const char* search; const char* column3; const char* api; const char* paste; };
    const Case cases[] = {
        { 1, "Buscar", "T\xc3\x8dTULO DEL VIDEO", "\xe2\x97\x8f Modo Scraping P\xc3\xba" "blico Activo", "Pegar URL" },
        { 2, "Search", "VIDEO TITLE", "\xe2\x97\x8f Public Scraping Active", "Paste URL" },
        { 3, "Buscar", "T\xc3\x8dTULO DO V\xc3\x8d" "DEO", "\xe2\x97\x8f Modo Scraping P\xc3\xba" "blico Ativo", "Colar URL" },
    };
    for (const auto& c : cases)
    {
        LanguageManager::getInstance().setLanguagePreference (c.preference);
        // 20 ms of message loop lets the views act on the language change before their texts are
        // read.
        runMessageLoopFor (20);
        auto access = testAccess (view());
        EXPECT_EQ (access.searchButton.getText(), juce::String::fromUTF8 (c.search)) << c.preference;
        EXPECT_EQ (access.pasteButton.getText(), juce::String::fromUTF8 (c.paste)) << c.preference;
        // Column id 3 is the video-title column, whose header text changes with the language.
        EXPECT_EQ (table().getHeader().getColumnName (3), juce::String::fromUTF8 (c.column3)) << c.preference;
        EXPECT_EQ (access.apiLabel.getText(), juce::String::fromUTF8 (c.api)) << c.preference;
    }
}

namespace
{
    // Starts a drag of a fixed description when the mouse is dragged on it:
    // stands in for a drag source that could carry any text.
    struct DescriptionSource : juce::Component
    {
        // The text that startDragging carries; the tests set it before each drag.
        juce::String description;

        // Starts a drag only when there is an enclosing drag container and no drag is running yet,
        // so the repeated mouseDrag calls of one gesture start it once.
        void mouseDrag (const juce::MouseEvent&) override
        {
            if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (this))
                if (! container->isDragAndDropActive())
                    container->startDragging (description, this);
        }
        // Painted orange so the source shows in window snapshots.
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::orange); }
    };

    // Adds a drag helper that feeds raw mouse events into the window's peer.
    struct YouTubeDropWindow : YouTubeViewWindow
    {
        // Presses on one component, moves in steps onto the middle of the
        // deck, looks whether the deck took the drag, releases there.
        bool dragOntoDeck (juce::Component& from, juce::Point<int> start, DeckComponent& deck,
                           juce::String* descriptionSeen = nullptr)
        {
            // Events go straight into the peer, so the window's mouse handling and the drag
            // container treat them as a user's movements.
            auto* peer = window->getPeer();
            // Both ends are in window coordinates: start inside from, and the deck's centre.
            const auto a = window->getLocalPoint (&from, start).toFloat();
            const auto b = window->getLocalPoint (&deck, deck.getLocalBounds().getCentre()).toFloat();
            const auto send = [&] (juce::Point<float> p, juce::ModifierKeys mods)
            {
                // currentModifiers is set as well as passed, so code that reads the current
                // modifiers during the event sees the same button state.
                juce::ModifierKeys::currentModifiers = mods;
                peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods, juce::MouseInputSource::defaultPressure,
                                        juce::MouseInputSource::defaultOrientation, juce::Time::currentTimeMillis());
                // 15 ms of message loop after each event lets hover and drag state update before
                // the next event.
                runMessageLoopFor (15);
            };
            const juce::ModifierKeys held (juce::ModifierKeys::leftButtonModifier);
            // A move with no buttons first puts the pointer at the start, so the press that
            // follows happens at that spot.
            send (a, {});
            send (a, held);
            // Twelve steps from a to b. Step 6 is a + (b - a) × 0.5, the midpoint, so the pointer
            // passes over everything in between.
            for (int i = 1; i <= 12; ++i)
                send (a + (b - a) * ((float) i / 12.0f), held);
            send (b, held);
            // Waits up to one second for the deck's dragOver flag, then reads it once, whatever
            // came of the wait.
            runMessageLoopUntil ([&] { return testAccess (deck).dragOver; }, 1000);
            const bool taken = testAccess (deck).dragOver;
            if (descriptionSeen != nullptr)
                *descriptionSeen = main->getCurrentDragDescription().toString();
            // Releasing at b drops the drag there. The helper then waits for the container to
            // report that no drag is active.
            send (b, {});
            runMessageLoopUntil ([this] { return ! main->isDragAndDropActive(); }, 20000);
            runMessageLoopFor (50);
            return taken;
        }
    };
}

TEST_F (YouTubeDropWindow, DeckRefusesYouTubeDropsWithBadIds)
{
    DescriptionSource source;
    main->addAndMakeVisible (source);
    // Placed at (300, 4) with a size of 40 by 30, so the start point (20, 15) used below is its
    // centre.
    source.setBounds (300, 4, 40, 30);
    // Brought to the front without taking focus, so it sits above the components it overlaps.
    source.toFront (false);
    auto& deckA = testAccess (*main).deckA;

    // Six tab-separated fields: "yt:" plus the id, the title, the channel, an empty thumbnail
    // field, 200 seconds, and the length text 3:20.
    source.description = "yt:dQw4w9WgXcQ\tA Song\tA Channel\t\t200\t3:20";
    EXPECT_TRUE (dragOntoDeck (source, { 20, 15 }, deckA)) << "a well-formed id is taken";
    EXPECT_TRUE (runMessageLoopUntil ([&] { return testAccess (deckA).titleLabel.getText().contains ("A Song"); }, 5000))
        << testAccess (deckA).titleLabel.getText();

    // The cases are path-like text, quotes, one character too many, one too few, a space inside,
    // and an empty id.
    const char* badIds[] = { "/", "..", "../../../../etc/passwd", "\"quoted\"_x", "dQw4w9WgXc'", "dQw4w9WgXcQx",
                             "dQw4w9WgXc", "dQw4w9 gXcQ", "" };
    for (auto* id : badIds)
    {
        source.description = juce::String ("yt:") + id + "\tEvil\tChannel\t\t200\t3:20";
        EXPECT_FALSE (dragOntoDeck (source, { 20, 15 }, deckA)) << "id \"" << id << "\"";
        // Gives any load the drop might have started time to run before the title is checked.
        runMessageLoopFor (50);
        ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
        // The dropped title must not appear; "A Song" from the first drop may stay.
        EXPECT_FALSE (testAccess (deckA).titleLabel.getText().contains ("Evil")) << "id \"" << id << "\"";
    }
    // Removed before the test ends, because source is a local that dies here while main still
    // lists it as a child.
    main->removeChildComponent (&source);
}

TEST_F (YouTubeDropWindow, RowDragCarriesTheVideoWithCleanFields)
{
    searchFor ("deep house");
    ASSERT_TRUE (waitForStatus ("Showing 3 videos found on YouTube")) << view().getStatusText();

    // Row 1's title holds a tab and a line feed: they travel as blanks so the
    // six fields cannot shift.
    const auto start = table().getCellPosition (3, 1, true).getCentre();
    // The click at the centre of the title cell selects row 1 first; the drag then starts from
    // that same point.
    ASSERT_TRUE (clickUntil (table(), [this] { return table().isRowSelected (1); }, 10000, start));
    juce::String description;
    EXPECT_TRUE (dragOntoDeck (table(), start, testAccess (*main).deckB, &description));
    // 205 is 3:25 in seconds (3 × 60 + 25). The thumbnail field is this server's full URL for that
    // id.
    const auto expected = "yt:bbbbbbbbbb2\tTab and newline title\tNight Owl\t" + server.url() + "/vi/bbbbbbbbbb2/mqdefault.jpg\t205\t3:25";
    EXPECT_EQ (description, juce::String (expected));
}

namespace
{
    // A fake yt-dlp first on PATH: answers the downloader's --help probe,
    // prints progress lines, waits for a "go" file from the test, then
    // writes a real M4A (made with ffmpeg) where -o says.
    struct YouTubeDownloadWindow : YouTubeViewWindow
    {
        // root is a fresh temporary directory holding the fake tool's bin folder, the M4A fixture,
        // and the go file the script waits for.
        juce::File root, bin, fixture, goFile;
        // The PATH as it was; TearDown restores it.
        juce::String savedPath;

        void SetUp() override
        {
            // getNonexistentChildFile picks a name not in use, so files left by earlier runs
            // cannot collide with this one.
            root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ytview", "", false);
            bin = root.getChildFile ("bin");
            ASSERT_TRUE (bin.createDirectory());
            fixture = root.getChildFile ("tone.m4a");
            goFile = root.getChildFile ("go");

            // Eight seconds of 440 Hz in AAC.
            juce::ChildProcess ffmpeg;
            // lavfi sine source at 44100 Hz for 8 s, encoded as AAC at 128 kbit/s, which is about
            // 8 × 16000 = 128000 bytes of audio.
            ASSERT_TRUE (ffmpeg.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-f", "lavfi", "-i",
                                                           "sine=frequency=440:sample_rate=44100:duration=8", "-c:a", "aac",
                                                           "-b:a", "128k", fixture.getFullPathName() }));
            ffmpeg.waitForProcessToFinish (60000);
            // A bound far below that size, which an empty or failed encode would fall under.
            ASSERT_TRUE (fixture.getSize() > 10000);

            // For --help the script prints a usage line and exits 0. Otherwise it takes the
            // argument after -o as the output path, fails with an error line and exit 1 if the
            // fail file exists, then prints the destination and two progress lines.
            juce::String script;
            script << "#!/bin/sh\n"
                   << "if [ \"$1\" = \"--help\" ]; then echo 'Usage: yt-dlp [OPTIONS] URL'; exit 0; fi\n"
                   << "out=''; prev=''\n"
                   << "for a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; prev=\"$a\"; done\n"
                   << "if [ -e '" << root.getChildFile ("fail").getFullPathName() << "' ]; then echo 'ERROR: [youtube] Video unavailable'; exit 1; fi\n"
                   << "echo \"[download] Destination: $out\"\n"
                   << "echo '[download]   2.0% of 3.00MiB at 1.00MiB/s ETA 00:03'\n"
                   << "echo '[download]  37.0% of 3.00MiB at 1.00MiB/s ETA 00:02'\n"
                   << "i=0; while [ ! -e '" << goFile.getFullPathName() << "' ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done\n"
                   << "echo '[download] 100.0% of 3.00MiB at 1.00MiB/s ETA 00:00'\n"
                   << "/bin/cp '" << fixture.getFullPathName() << "' \"$out.part\" && /bin/mv \"$out.part\" \"$out\"\n";
            // The script then polls for goFile every 0.05 s, up to 600 times (about 30 s). It
            // prints 100% and copies the fixture to out.part before renaming it to out, so out
            // only ever appears complete.
            const auto fake = bin.getChildFile ("yt-dlp");
            // Written without a byte-order mark and with "\n" line endings, so sh reads the first
            // line as the interpreter line.
            ASSERT_TRUE (fake.replaceWithText (script, false, false, "\n"));
            ::chmod (fake.getFullPathName().toRawUTF8(), 0755);

            // bin goes first on PATH, so this script is found before any other yt-dlp.
            savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
            setenv ("PATH", (bin.getFullPathName() + ":" + savedPath).toRawUTF8(), 1);
            // The downloader's cache is emptied, so no earlier download is there when a row is
            // clicked.
            YouTubeAudioDownloader::getCacheFolder().deleteRecursively();
            YouTubeAudioDownloader::getCacheFolder().createDirectory();

            // The base SetUp builds the window last, after PATH already names the fake tool.
            YouTubeViewWindow::SetUp();
        }

        void TearDown() override
        {
            // The window goes first; then PATH is restored and the cache and temporary files are
            // deleted.
            YouTubeViewWindow::TearDown();
            setenv ("PATH", savedPath.toRawUTF8(), 1);
            YouTubeAudioDownloader::getCacheFolder().deleteRecursively();
            root.deleteRecursively();
        }
    };
}

TEST_F (YouTubeDownloadWindow, DownloadShowsProgressThenReady)
{
    searchFor ("deep house");
    ASSERT_TRUE (waitForStatus ("Showing 3 videos found on YouTube")) << view().getStatusText();

    // Column 7 of row 0 is the download cell of the first fixture video; the cast is checked
    // before it is used.
    auto* cell = dynamic_cast<YtDownloadButtonComponent*> (table().getCellComponent (7, 0));
    ASSERT_NE (cell, nullptr);
    ASSERT_EQ (cell->getVideoId(), "aaaaaaaaaa1");
    auto& button = cell->getButton();
    EXPECT_EQ (button.getText(), "Download");

    // Progress as yt-dlp reports it, in the busy colours, while it waits.
    ASSERT_TRUE (clickUntil (button, [&] { return button.getText() == "37%"; }, 20000)) << button.getText();
    // While the script waits on goFile, the button shows 37%, the last progress line printed, in
    // the busy colours.
    EXPECT_EQ (button.getTextColour(), DjPalette::get (DjPalette::Role::youTubeBusyText));
    EXPECT_EQ (button.getIcon(), LucideIcons::IconType::Download);

    // Releases the script: it prints 100% and puts the file in place.
    goFile.create();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return button.getText() == "Ready"; }, 20000)) << button.getText();
    EXPECT_EQ (button.getIcon(), LucideIcons::IconType::Check);
    EXPECT_EQ (button.getTextColour(), DjPalette::get (DjPalette::Role::libraryDrivesTab));
    // The downloader's cache now holds a file for this id.
    const auto cached = YouTubeAudioDownloader::getInstance().findCachedAudio ("aaaaaaaaaa1");
    ASSERT_TRUE (cached.existsAsFile());

    // A second click on a ready row starts nothing.
    clickThroughPeer (*window, button, {});
    // All posted messages are handled, so the second click has taken effect before isDownloading
    // is asked.
    ASSERT_TRUE (runMessageLoopUntilPostedMessagesHandled());
    EXPECT_FALSE (YouTubeAudioDownloader::getInstance().isDownloading ("aaaaaaaaaa1"));
    EXPECT_EQ (button.getText(), "Ready");

    // "1" of the row: deck A takes the downloaded file and plays it.
    auto* load = dynamic_cast<YtLoadButtonsComponent*> (table().getCellComponent (6, 0));
    ASSERT_NE (load, nullptr);
    // deck1 is the player behind deck A; its load and play flags are read below.
    auto& player = testAccess (*main).engine.deck1;
    // Either the load has begun or it had already finished by the time the predicate runs.
    ASSERT_TRUE (clickUntil (load->deckButton (0), [&] { return player.loadedFile == cached || player.loading.load(); }, 20000));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return player.loadedFile == cached && player.loaded.load() && ! player.loading.load(); }, 20000))
        << player.loadedFile.getFullPathName();
    // Without autoplay the DJ starts it: deck A's PLAY.
    if (! player.playing.load())
    {
        // PLAY is clicked only when autoplay has not already started the deck.
        ASSERT_TRUE (clickUntil (testAccess (testAccess (*main).deckA).playButton, [&] { return player.playing.load(); }));
    }

    // The test is the audio thread: what deck A sends to the master is the tone.
    auto& engine = testAccess (*main).engine;
    // 4800 frames at 48 kHz is 0.1 s per block; ten blocks make one second of output.
    constexpr int frames = 4800;
    FakeDevice device (2, frames, 48000.0);
    // The fake device's channel count, block size and rate are given to the engine before its
    // callback is called by hand on this thread.
    engine.audioDeviceAboutToStart (&device);
    juce::AudioBuffer<float> out (2, frames);
    float* outs[] = { out.getWritePointer (0), out.getWritePointer (1) };
    double level = 0.0, frequency = 0.0;
    for (int block = 0; block < 10; ++block)
    {
        // Waits until the player has read ahead at least one block before each callback.
        player.waitForReadAhead (frames, 20000);
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, frames, {});
        // Only channel 0 is measured, and only the last block's level and frequency are checked.
        level = measure::rms (out.getReadPointer (0), (size_t) frames);
        frequency = measure::toneFrequency (out.getReadPointer (0), (size_t) frames, 48000.0);
    }
    EXPECT_GT (level, 0.05) << "deck A is heard";
    // 440 Hz within 3 Hz, the tone that ffmpeg made.
    EXPECT_NEAR (frequency, 440.0, 3.0);
}

TEST_F (YouTubeDownloadWindow, FailedDownloadShowsErrorAndCanBeStartedAgain)
{
    searchFor ("deep house");
    ASSERT_TRUE (waitForStatus ("Showing 3 videos found on YouTube")) << view().getStatusText();
    // Row 1 is "bbbbbbbbbb2", whose title holds a tab and a line feed.
    auto* cell = dynamic_cast<YtDownloadButtonComponent*> (table().getCellComponent (7, 1));
    ASSERT_NE (cell, nullptr);
    auto& button = cell->getButton();

    // With the fail file present, the script prints its error line and exits 1 before writing
    // anything.
    root.getChildFile ("fail").create();
    ASSERT_TRUE (clickUntil (button, [&] { return button.getText() == "Error"; }, 20000)) << button.getText();
    EXPECT_EQ (button.getTextColour(), DjPalette::get (DjPalette::Role::libraryLoadDeck1Text)) << "idle colours";
    // Why it failed: in the status line (the title's breaks as blanks) and
    // as the button's tooltip.
    EXPECT_EQ (view().getStatusText(), "Could not download 'Tab and newline title': ERROR: [youtube] Video unavailable");
    EXPECT_EQ (button.getTooltip(), "ERROR: [youtube] Video unavailable");
    // Nothing was cached for the failed id.
    EXPECT_FALSE (YouTubeAudioDownloader::getInstance().findCachedAudio ("bbbbbbbbbb2").existsAsFile());

    // With the fail file gone and goFile already there, the next run goes straight through and the
    // same button reaches Ready.
    root.getChildFile ("fail").deleteFile();
    goFile.create();
    ASSERT_TRUE (clickUntil (button, [&] { return button.getText() == "Ready"; }, 20000)) << button.getText();
}

TEST_F (YouTubeDownloadWindow, SavedCopyJoinsTheLibrarysDownloads)
{
    // Turns on saving a copy of each download; the setting is removed at the end of the test.
    YouTubeService::setSaveDownloadedTracks (true);
    searchFor ("deep house");
    ASSERT_TRUE (waitForStatus ("Showing 3 videos found on YouTube")) << view().getStatusText();
    auto* cell = dynamic_cast<YtDownloadButtonComponent*> (table().getCellComponent (7, 0));
    ASSERT_NE (cell, nullptr);

    // goFile is created first, so the download runs without waiting.
    goFile.create();
    ASSERT_TRUE (clickUntil (cell->getButton(), [&] { return cell->getButton().getText() == "Ready"; }, 20000));
    juce::File saved;
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        // Searches the downloads folder, without recursing, for an M4A whose name contains the id.
        const auto found = DownloadsFolder::get().findChildFiles (juce::File::findFiles, false, "*aaaaaaaaaa1*.m4a");
        saved = found.isEmpty() ? juce::File() : found[0];
        return saved.existsAsFile();
    }, 20000));
    ASSERT_TRUE (runMessageLoopUntil ([&]
    {
        // The saved file has to appear among the library's tracks with the source "Descargas".
        for (const auto& t : library().getTrackList().getAll())
            if (t.file == saved)
                return t.source == "Descargas";
        return false;
    }, 20000)) << "the saved copy is a track of the library";
    // Removes the copy and the setting, so later tests start without them.
    saved.deleteFile();
    SettingsFile::remove ("saveDownloadedTracks");
}

TEST_F (YouTubeViewWindow, ApiLineFollowsTheKeyWhenTheTabIsShown)
{
    auto& api = testAccess (view()).apiLabel;
    auto& tabs = testAccess (library()).viewTabs;
    EXPECT_EQ (api.getText(), juce::String::fromUTF8 ("\xe2\x97\x8f Public Scraping Active"));

    // The line is compared after the view is left for tab 0 and shown again through tab 3.
    ASSERT_TRUE (YouTubeService::setApiKey ("test-key-123"));
    ASSERT_TRUE (clickUntil (*tabs[0], [this] { return ! view().isShowing(); }));
    ASSERT_TRUE (clickUntil (*tabs[3], [this] { return view().isShowing(); }));
    // A stored key is no connection yet: the line says what it knows.
    EXPECT_EQ (api.getText(), juce::String::fromUTF8 ("\xe2\x97\x8f YouTube Data API v3 Key Saved (Unrestricted)"));
    EXPECT_EQ (api.findColour (juce::Label::textColourId), DjPalette::get (DjPalette::Role::libraryAccent));

    // An empty key clears the stored one. The line goes back to the scraping text in the same
    // accent colour.
    ASSERT_TRUE (YouTubeService::setApiKey ({}));
    ASSERT_TRUE (clickUntil (*tabs[0], [this] { return ! view().isShowing(); }));
    ASSERT_TRUE (clickUntil (*tabs[3], [this] { return view().isShowing(); }));
    EXPECT_EQ (api.getText(), juce::String::fromUTF8 ("\xe2\x97\x8f Public Scraping Active"));
    EXPECT_EQ (api.findColour (juce::Label::textColourId), DjPalette::get (DjPalette::Role::libraryAccent));
}

namespace
{
    // Points one entry of the test's endpoints file at an address.
    void pointEndpointAt (const char* name, const juce::String& address)
    {
        // The endpoints file is the one named by the environment variable. If its contents do not
        // parse to an object, a new object is started so the entry can still be written.
        const juce::File file (juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {}));
        auto parsed = juce::JSON::parse (file);
        if (parsed.getDynamicObject() == nullptr)
            parsed = juce::var (new juce::DynamicObject());
        parsed.getDynamicObject()->setProperty (name, address);
        // Rewrites the whole file with one property set; the other entries are kept.
        file.replaceWithText (juce::JSON::toString (parsed));
    }

    // Nothing listens on the discard port.
    const juce::String closedPort ("http://127.0.0.1:9");
}

TEST_F (YouTubeViewWindow, OfflineASearchSaysThereIsNoConnectionInTheUsersLanguage)
{
    // Both the page search and the id look-up go to the closed port, so neither can answer.
    pointEndpointAt ("youtubeWeb", closedPort);
    pointEndpointAt ("oembed", closedPort);

    struct Case { int preference; const char* query; const char* expected; };
    const Case cases[] = {
        { 1, "techno set", "Sin conexi\xc3\xb3n con YouTube: no se pudo buscar 'techno set'." },
        { 2, "techno set", "No connection to YouTube: could not search for 'techno set'." },
        { 3, "techno set", "Sem conex\xc3\xa3o com o YouTube: n\xc3\xa3o foi poss\xc3\xadvel buscar 'techno set'." },
        // An eleven-letter word the look-up could not confirm is no video either.
        { 2, "underground", "No connection to YouTube: could not search for 'underground'." },
    };
    for (const auto& c : cases)
    {
        // The language is set before the click, so the status comes in that language.
        LanguageManager::getInstance().setLanguagePreference (c.preference);
        searchBox().setText (c.query, juce::dontSendNotification);
        const auto expected = juce::String::fromUTF8 (c.expected);
        EXPECT_TRUE (clickUntil (testAccess (view()).searchButton, [&] { return view().getStatusText() == expected; }, 20000))
            << view().getStatusText();
        // A failed search leaves no rows.
        EXPECT_EQ (table().getNumRows(), 0) << c.query;
    }
}

TEST_F (YouTubeViewWindow, ASilentSiteIsNoConnectionNotNoResults)
{
    // Set by stopFirst's destructor; the handler below polls it.
    std::atomic<bool> stopping { false };
    LoopbackServer silent;
    // Declared after silent, so it is destroyed before silent. The flag is set and the blocked
    // handler returns before the server shuts down.
    struct StopFirst { std::atomic<bool>& flag; ~StopFirst() { flag = true; } } stopFirst { stopping };
    // The handler never answers; it holds the connection open and checks the flag every 20 ms.
    silent.server().Get ("/results", [&stopping] (const httplib::Request&, httplib::Response&)
    {
        while (! stopping.load())
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
    });
    // Only the page endpoint moves; the fixture's server still serves oEmbed and thumbnails.
    pointEndpointAt ("youtubeWeb", juce::String (silent.url()));

    searchBox().setText ("techno set", juce::dontSendNotification);
    // A plain click with no predicate; the outcome is awaited through the status below.
    clickThroughPeer (*window, testAccess (view()).searchButton, {});
    // 40 s leaves room for the view's own wait on the silent connection to run out.
    ASSERT_TRUE (waitForStatus ("No connection to YouTube: could not search for 'techno set'.", 40000))
        << view().getStatusText();
    EXPECT_EQ (table().getNumRows(), 0);
}

TEST_F (YouTubeViewWindow, TheApiLineClaimsAConnectionOnlyAfterTheApiAnswered)
{
    auto& api = testAccess (view()).apiLabel;
    // Adds a handler for the Data API's search path to the running server. It returns the same
    // single item for any request.
    server.server().Get ("/youtube/v3/search", [] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (R"J({"items":[{"id":{"videoId":"aaaaaaaaaa1"},"snippet":{"title":"Api Song","channelTitle":"Api Channel"}}]})J",
                         "application/json");
    });
    // The youtubeDataApi endpoint points at this server under /youtube/v3, so API searches reach
    // the handler above.
    pointEndpointAt ("youtubeDataApi", juce::String (server.url()) + "/youtube/v3");
    ASSERT_TRUE (YouTubeService::setApiKey ("test-key-123"));
    // Updated by hand because the tab is not shown again here. A saved key alone gives the
    // key-saved line.
    view().updateApiStatus();
    EXPECT_EQ (api.getText(), juce::String::fromUTF8 ("\xe2\x97\x8f YouTube Data API v3 Key Saved (Unrestricted)"));

    // The API answers, so the page is never asked: wait for the status line.
    searchBox().setText ("deep house", juce::dontSendNotification);
    // One video means the API answered; the page would have given three.
    ASSERT_TRUE (clickUntil (testAccess (view()).searchButton,
                             [this] { return view().getStatusText() == "Showing 1 videos found on YouTube"; }, 20000))
        << view().getStatusText();
    EXPECT_EQ (api.getText(), juce::String::fromUTF8 ("\xe2\x97\x8f YouTube API v3: Connected (No Ads)"));
    EXPECT_EQ (api.findColour (juce::Label::textColourId), DjPalette::get (DjPalette::Role::youTubeApiKey));

    // The API cannot be reached: the line says so (the page search still answers).
    pointEndpointAt ("youtubeDataApi", closedPort);
    searchBox().setText ("house music", juce::dontSendNotification);
    // Three rows show that the page search answered after the API could not be reached.
    ASSERT_TRUE (clickUntil (testAccess (view()).searchButton,
                             [this] { return view().getStatusText() == "Showing 3 videos found on YouTube"; }, 20000))
        << view().getStatusText();
    EXPECT_EQ (api.getText(), juce::String::fromUTF8 ("\xe2\x97\x8f YouTube API v3: No connection"));
    EXPECT_EQ (api.findColour (juce::Label::textColourId), DjPalette::get (DjPalette::Role::attention));

    // Another key has not been seen to work.
    ASSERT_TRUE (YouTubeService::setApiKey ("another-key"));
    // A new key brings back the key-saved line until that key is seen to answer.
    view().updateApiStatus();
    EXPECT_EQ (api.getText(), juce::String::fromUTF8 ("\xe2\x97\x8f YouTube Data API v3 Key Saved (Unrestricted)"));
    // Cleared so the key does not carry over into later tests.
    ASSERT_TRUE (YouTubeService::setApiKey ({}));
}

//==============================================================================
namespace
{
    // One case of the deck-audio test; name also becomes the case's test name.
    struct DeckAudioCase
    {
        const char* name;
        bool cached;              // the audio is in the cache before the load
        bool stoppedTrackFirst;   // the deck holds a stopped track
    };

    // Joins the download fixture with gtest parameters, so each case gets the fake downloader and
    // a fresh window.
    struct YouTubeDeckAudioWindow : YouTubeDownloadWindow, ::testing::WithParamInterface<DeckAudioCase> {};
}

TEST_P (YouTubeDeckAudioWindow, ARowLoadedAsAudioPlaysWhenItArrivesUnderTheVideosNamesAndPicture)
{
    auto& deckA = testAccess (*main).deckA;
    auto& player = testAccess (*main).engine.deck1;
    const juce::String id ("aaaaaaaaaa1");
    // In the cached cases the fixture is copied to this path, and in every case the deck is
    // expected to load this file.
    const auto cachedFile = YouTubeAudioDownloader::getCacheFolder().getChildFile (id + ".m4a");

    if (GetParam().stoppedTrackFirst)
    {
        // A 20 s stereo 1 kHz sine at 44100 Hz (44100 × 20 frames), so the later 440 Hz check
        // tells the new track from the old one.
        const auto track = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("Old Artist - Old Song.wav");
        ASSERT_TRUE (testaudio::writeSineWav (track, 44100.0, 2, 44100 * 20, 1000.0));
        ASSERT_TRUE (deckA.loadFile (track));
        ASSERT_TRUE (runMessageLoopUntil ([&] { return player.loadedFile == track && ! player.loading.load(); }, 20000));
        // The deck holds the old track stopped, as the case requires.
        ASSERT_FALSE (player.playing.load());
    }
    if (GetParam().cached)
    {
        // The cached cases put the fixture at the cache path before any search.
        ASSERT_TRUE (fixture.copyFileTo (cachedFile));
    }
    // goFile exists from the start, so in the download cases the script runs through without
    // waiting.
    goFile.create();

    searchFor ("deep house");
    ASSERT_TRUE (waitForStatus ("Showing 3 videos found on YouTube")) << view().getStatusText();
    auto* load = dynamic_cast<YtLoadButtonsComponent*> (table().getCellComponent (6, 0));
    ASSERT_NE (load, nullptr);
    // Any of three signs shows the click's effect: the deck is downloading, the player is loading,
    // or the file is already loaded.
    ASSERT_TRUE (clickUntil (load->deckButton (0), [&] { return testAccess (deckA).downloading || player.loading.load()
                                                                 || player.loadedFile == cachedFile; }, 20000));

    // 30 s allows for a download followed by the load.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return player.loadedFile == cachedFile && ! player.loading.load(); }, 30000))
        << player.loadedFile.getFullPathName();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return player.playing.load(); }, 20000)) << "autoplay starts the new track";
    EXPECT_EQ (deckA.getTitleText(), "Deep House Mix 2024") << "the video's title, not the file's";
    EXPECT_EQ (deckA.getArtistText(), "Chill Nation");

    // The cover tile shows the video's thumbnail.
    const auto tilePixel = [&]
    {
        // (32, 30) in deck A's coordinates is the point checked on the cover tile, converted for
        // the window snapshot.
        const auto at = window->getLocalPoint (&deckA, juce::Point<int> (32, 30));
        return window->createComponentSnapshot (window->getLocalBounds(), true, 1.0f).getPixelAt (at.x, at.y);
    };
    EXPECT_TRUE (runMessageLoopUntil ([&] { return near (tilePixel(), thumbnailColour); }, 10000))
        << tilePixel().toDisplayString (false);

    // What deck A plays is the video's tone, and its position moves.
    auto& engine = testAccess (*main).engine;
    constexpr int frames = 4800;
    FakeDevice device (2, frames, 48000.0);
    engine.audioDeviceAboutToStart (&device);
    juce::AudioBuffer<float> out (2, frames);
    float* outs[] = { out.getWritePointer (0), out.getWritePointer (1) };
    // Position before the blocks. Ten blocks are one second, so more than 0.5 s of progress is
    // expected.
    const double before = player.getCurrentPosition();
    double level = 0.0, frequency = 0.0;
    for (int block = 0; block < 10; ++block)
    {
        player.waitForReadAhead (frames, 20000);
        engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, frames, {});
        level = measure::rms (out.getReadPointer (0), (size_t) frames);
        frequency = measure::toneFrequency (out.getReadPointer (0), (size_t) frames, 48000.0);
    }
    EXPECT_GT (level, 0.05);
    EXPECT_NEAR (frequency, 440.0, 3.0) << "not the old track's 1 kHz";
    EXPECT_GT (player.getCurrentPosition(), before + 0.5);
}

// Four cases cross cached or downloaded audio with an empty deck or a deck holding a stopped
// track. The lambda names each case by its name field.
INSTANTIATE_TEST_SUITE_P (Cases, YouTubeDeckAudioWindow, ::testing::Values (
    DeckAudioCase { "CachedOnEmptyDeck", true, false },
    DeckAudioCase { "CachedOverStoppedTrack", true, true },
    DeckAudioCase { "DownloadedOnEmptyDeck", false, false },
    DeckAudioCase { "DownloadedOverStoppedTrack", false, true }),
    [] (const auto& info) { return std::string (info.param.name); });
