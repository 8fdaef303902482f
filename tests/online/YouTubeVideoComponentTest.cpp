// The player page, the state events and the bar, without a web view (the
// helper is not beside the test program, so hasBrowser() is false here).
#include "online/YouTubeVideoComponent.h"
#include "platform/WebViewHost.h"
#include "support/DeckFixtures.h"
#include "support/LoopbackServer.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace
{
    // Every test runs with the web-view helper set to a path that cannot exist and the
    // "youtubeWeb" endpoint pointed at a loopback server. As a result, embed addresses begin with
    // that server's URL.
    struct YouTubePlayerPage : public ::testing::Test
    {
        void SetUp() override
        {
            WebViewHost::setHelperProgram (juce::File ("/nonexistent/dravik-webview"));
            server.pointEndpointsHere ({ { "youtubeWeb", "" } });
        }
        // Resets the process-wide helper program to an empty file, so later tests in the same
        // process do not inherit the nonexistent path.
        void TearDown() override { WebViewHost::setHelperProgram ({}); }

        LoopbackServer server;
        // The origin the page must match is the loopback server's URL, because SetUp pointed the
        // "youtubeWeb" endpoint there.
        juce::String embedOrigin() const { return juce::String (server.url()); }
    };
}

TEST_F (YouTubePlayerPage, ThePlayerPageEmbedsTheVideoAndListensOnlyToTheEmbedOrigin)
{
    // Autoplay true gives autoplay=1, and the third argument becomes the &origin= parameter at the
    // end of the embed address.
    const auto page = YouTubeVideoComponent::buildEmbeddedPlayerHtml ("dQw4w9WgXcQ", true, "http://dravik.localhost");
    EXPECT_TRUE (page.startsWith ("<!DOCTYPE html><html><head><meta charset='utf-8'>"));
    EXPECT_TRUE (page.contains ("<iframe id='player' src='" + embedOrigin()
                                + "/embed/dQw4w9WgXcQ?autoplay=1&controls=0&disablekb=1&fs=0&rel=0&enablejsapi=1"
                                  "&origin=http://dravik.localhost' "));
    EXPECT_TRUE (page.contains ("var EMBED_ORIGIN='" + embedOrigin() + "';"));
    // The page's message listener drops any message whose origin is not the embed origin or whose
    // source is not the player iframe's window.
    EXPECT_TRUE (page.contains ("if(e.origin!==EMBED_ORIGIN||!pf||e.source!==pf.contentWindow){return;}"));
    EXPECT_TRUE (page.contains ("window.__JUCE__.backend.emitEvent('ytState',{state:st,time:t,dur:du});"));
    // The page posts a 'listening' message to the player every 1500 ms.
    EXPECT_TRUE (page.contains ("setInterval(function(){ytmsg({event:'listening',id:'dravik'});},1500);"));
    EXPECT_TRUE (page.endsWith ("</script></body></html>"));

    // An empty origin leaves &origin= out entirely, and false gives autoplay=0.
    const auto paused = YouTubeVideoComponent::buildEmbeddedPlayerHtml ("dQw4w9WgXcQ", false, {});
    EXPECT_TRUE (paused.contains ("?autoplay=0&controls=0"));
    EXPECT_FALSE (paused.contains ("&origin="));

    // An id that is not one never reaches the page.
    for (const char* bad : { "dQw4w9WgXc'", "../../x", "dQw4w9WgXcQQ", "" })
    {
        // The bad ids are a quote, a path, twelve characters and the empty string; each must yield
        // a page with no iframe.
        const auto p = YouTubeVideoComponent::buildEmbeddedPlayerHtml (bad, true, {});
        EXPECT_FALSE (p.contains ("<iframe")) << bad;
        // The empty id is skipped for the contains check, since every string contains the empty
        // string.
        if (juce::String (bad).isNotEmpty())
        {
            EXPECT_FALSE (p.contains (bad)) << bad;
        }
    }
}

TEST_F (YouTubePlayerPage, TitlesAreEscapedAndEveryPathGetsAPage)
{
    // Five characters are escaped: <, >, &, " and '.
    EXPECT_EQ (YouTubeVideoComponent::escapeHtml ("<script>a&b</script>\"'"),
               "&lt;script&gt;a&amp;b&lt;/script&gt;&quot;&#39;");

    YouTubeVideoComponent player;
    EXPECT_FALSE (player.hasBrowser());
    player.loadVideo ("dQw4w9WgXcQ", "<script>alert(1)</script>", true);
    EXPECT_EQ (player.getVideoId(), "dQw4w9WgXcQ");

    const auto forId = player.serveResource ("player.html?v=abcdefghijk&a=1");
    EXPECT_TRUE (forId.contains ("/embed/abcdefghijk?autoplay=1"));
    EXPECT_TRUE (forId.contains ("&origin=http://dravik.localhost'"));

    // A path without an id gets the page of the video the web view was last
    // sent to (none here: there is no web view), with its title only.
    const auto other = player.serveResource ("favicon.ico");
    EXPECT_TRUE (other.contains ("<title></title>"));
}

// A page reloaded at the deck's position starts its player on that whole
// second; nothing else in the path becomes part of the embed address.
TEST_F (YouTubePlayerPage, AReloadedPageStartsItsPlayerAtTheGivenSecond)
{
    YouTubeVideoComponent player;
    struct Case { const char* path; const char* expected; };
    // Only t=83 adds &start=83 before &origin. A zero, a missing, a negative or a non-numeric t
    // adds no start parameter.
    const Case cases[] = {
        { "player.html?v=abcdefghijk&a=1&t=83", "?autoplay=1&controls=0&disablekb=1&fs=0&rel=0&enablejsapi=1&start=83&origin=" },
        { "player.html?v=abcdefghijk&a=0&t=0", "?autoplay=0&controls=0&disablekb=1&fs=0&rel=0&enablejsapi=1&origin=" },
        { "player.html?v=abcdefghijk&a=0", "?autoplay=0&controls=0&disablekb=1&fs=0&rel=0&enablejsapi=1&origin=" },
        { "player.html?v=abcdefghijk&a=0&t=-5", "?autoplay=0&controls=0&disablekb=1&fs=0&rel=0&enablejsapi=1&origin=" },
        { "player.html?v=abcdefghijk&a=0&t=9'%3E", "?autoplay=0&controls=0&disablekb=1&fs=0&rel=0&enablejsapi=1&origin=" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        // Each expected tail is matched directly after the embed path, so an extra or reordered
        // parameter would fail the case.
        EXPECT_TRUE (player.serveResource (c.path).contains (juce::String ("/embed/abcdefghijk") + c.expected));
    }
}

TEST_F (YouTubePlayerPage, StateEventsReachTheOwnerOnlyWhenTheyCarrySomething)
{
    YouTubeVideoComponent player;
    std::vector<std::tuple<int, double, double>> got;
    player.onPlayerState = [&] (int s, double t, double d) { got.emplace_back (s, t, d); };

    const auto object = [] (const char* json) { return juce::JSON::parse (juce::String (json)); };
    player.handleStateEvent (object ("{\"state\": 2, \"time\": 0, \"dur\": 0}"));
    player.handleStateEvent (object ("{\"state\": -1, \"time\": -1, \"dur\": 0}"));
    player.handleStateEvent (juce::var ("not an object"));
    player.handleStateEvent (object ("[1, 2, 3]"));
    player.handleStateEvent (object ("{\"state\": \"3\", \"time\": 12.5}"));
    player.handleStateEvent (object ("{\"state\": 1.9, \"dur\": 215}"));
    player.handleStateEvent (object ("{\"state\": -4, \"time\": 7}"));

    // Four of the seven events reach the owner. The plain string, the array and the event with
    // state -1, time -1 and dur 0 are dropped.
    ASSERT_EQ (got.size(), 4u);
    EXPECT_EQ (got[0], std::make_tuple (2, 0.0, 0.0));
    // A string state "3" is read as 3, and a missing dur arrives as -1.
    EXPECT_EQ (got[1], std::make_tuple (3, 12.5, -1.0));
    // State 1.9 arrives as 1, and a missing time arrives as -1.
    EXPECT_EQ (got[2], std::make_tuple (1, -1.0, 215.0));
    // State -4 arrives as -1.
    EXPECT_EQ (got[3], std::make_tuple (-1, 7.0, -1.0));
}

TEST_F (YouTubePlayerPage, CommandScriptsAreTheOnesThePlayerTakes)
{
    // The JSON is wrapped in single quotes and posted both to the page's window and to the first
    // iframe's window. The if(f) check and the try/catch keep a missing frame or a failing post
    // from throwing.
    EXPECT_EQ (YouTubeVideoComponent::commandScript ("{\"event\":\"command\",\"func\":\"pauseVideo\",\"args\":\"\"}"),
               "try { var msg = '{\"event\":\"command\",\"func\":\"pauseVideo\",\"args\":\"\"}'; window.postMessage(msg, '*'); "
               "var f = document.querySelector('iframe'); if(f) f.contentWindow.postMessage(msg, '*'); } catch(e){}");
}

TEST_F (YouTubePlayerPage, TheBarHoldsBadgeModeButtonAndReadout)
{
    struct Case { R bounds; int mode; R bar, badge, button, readout; };
    // At 400x300, mode 0 insets the bar 6 px and drops it 2 px, 20 px tall; mode 2 uses 8, 5 and
    // 26. The badge is 96 px at the left, the readout 64 px at the right, and the 22 px button
    // sits 2 px left of the readout. At width 100 the badge fills the whole 88 px bar, leaving the
    // button and readout zero width.
    const Case cases[] = {
        { { 0, 0, 400, 300 }, 0, { 6, 2, 388, 20 }, { 6, 2, 96, 20 }, { 306, 4, 22, 16 }, { 330, 2, 64, 20 } },
        { { 0, 0, 400, 300 }, 2, { 8, 5, 384, 26 }, { 8, 5, 96, 26 }, { 304, 7, 22, 22 }, { 328, 5, 64, 26 } },
        { { 0, 0, 100, 300 }, 0, { 6, 2, 88, 20 }, { 6, 2, 88, 20 }, { 94, 2, 0, 0 }, { 94, 2, 0, 20 } },
    };
    for (const auto& c : cases)
    {
        const auto layout = YouTubeVideoComponent::barLayout (c.bounds, c.mode);
        EXPECT_EQ (layout.bar, c.bar) << c.bounds.toString() << " mode " << c.mode;
        EXPECT_EQ (layout.badge, c.badge);
        EXPECT_EQ (layout.modeButton.getWidth(), c.button.getWidth());
        // A zero-width button's position is not compared, only its width.
        if (c.button.getWidth() > 0)
        {
            EXPECT_EQ (layout.modeButton, c.button);
        }
        EXPECT_EQ (layout.readout.getWidth(), c.readout.getWidth());
    }
}

TEST_F (YouTubePlayerPage, ModesAreClampedAndTheBigDeckBarFadesAfterTwoSeconds)
{
    YouTubeVideoComponent player;
    player.setSize (640, 360);
    // Modes clamp to 0..2, so 5 gives 2 and -1 gives 0; mode 0 leaves the timer stopped.
    player.setMode (5);
    EXPECT_EQ (player.getMode(), 2);
    player.setMode (-1);
    EXPECT_EQ (player.getMode(), 0);
    EXPECT_FALSE (testAccess (player).isTimerRunning());

    // Mode 1 starts the timer that fades the bar.
    player.setMode (1);
    auto t = testAccess (player);
    EXPECT_TRUE (t.isTimerRunning());
    const auto now = juce::Time::getMillisecondCounter();
    EXPECT_FLOAT_EQ (t.barOpacity(), 1.0f);
    // Opacity falls from 1 after overlayHideAt: 200 ms later it is 0.5, and 450 ms later it is 0.
    t.overlayHideAt = now - 200;              // half way through the fade
    EXPECT_NEAR (t.barOpacity(), 0.5f, 0.05f);
    t.overlayHideAt = now - 450;
    EXPECT_FLOAT_EQ (t.barOpacity(), 0.0f);
    t.timerCallback();
    EXPECT_TRUE (t.isTimerRunning()) << "keeps going until 0.5 s past the fade's start";
    // The timer stops itself only once 500 ms have passed since overlayHideAt; 450 ms was not
    // enough.
    t.overlayHideAt = now - 600;
    t.timerCallback();
    EXPECT_FALSE (t.isTimerRunning());

    // The mode button calls back; the badge does not.
    int clicks = 0;
    player.onModeButton = [&] { ++clicks; };
    // The layout uses mode 1, the mode set above, so the presses land on the same button and badge
    // the component draws.
    const auto layout = YouTubeVideoComponent::barLayout (player.getLocalBounds(), 1);
    const auto press = [&] (juce::Point<int> at) { player.mouseDown (deckfixtures::mouseAt (player, at.toFloat())); };
    press (layout.modeButton.getCentre());
    press (layout.badge.getCentre());
    EXPECT_EQ (clicks, 1);
}
