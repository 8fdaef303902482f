// The embedded player end to end: the component asks the real web-view
// helper to show the generated page, the page embeds a stand-in for the video
// site's player served from a loopback server, and the player's reports come
// back as "ytState" events.
#include "online/YouTubeVideoComponent.h"
#include "platform/WebViewHost.h"
#include "support/FakeEmbedPlayer.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <signal.h>

namespace
{
    const juce::String videoId = "dQw4w9WgXcQ";

    struct Report
    {
        int state;
        double time, duration;
    };

    bool processGone (int pid)
    {
        // Reaped by the runner: no /proc entry. A zombie would still count
        // as a process that was not cleaned up.
        return pid > 0 && ! juce::File ("/proc/" + juce::String (pid)).exists();
    }

    // A window holding the player, as a deck would.
    struct PlayerWindow
    {
        PlayerWindow()
        {
            WebViewHost::setHelperProgram (juce::File (DRAVIK_BINARY_DIR "/dravik-webview"));
            window = std::make_unique<juce::DocumentWindow> ("player", juce::Colours::black, 0, true);
            player = new YouTubeVideoComponent();
            player->setSize (640, 400);
            window->setContentOwned (player, true);
            window->setUsingNativeTitleBar (true);
            window->setVisible (true);
            player->onPlayerState = [this] (int s, double t, double d) { reports.push_back ({ s, t, d }); };

            auto& host = testAccess (*player).browser();
            auto relay = host.onEvent;
            host.onEvent = [this, relay] (const juce::String& name, const juce::String& json)
            {
                events.add (name + " " + json);
                relay (name, json);
            };
        }

        ~PlayerWindow()
        {
            window = nullptr;
        }

        bool waitFor (std::function<bool (const Report&)> match, int timeoutMs = 60000)
        {
            const auto from = reports.size();
            return runMessageLoopUntil ([&]
            {
                for (auto i = from; i < reports.size(); ++i)
                    if (match (reports[i]))
                        return true;
                return false;
            }, timeoutMs);
        }

        Report latest() const { return reports.empty() ? Report { -9, -9, -9 } : reports.back(); }

        std::unique_ptr<juce::DocumentWindow> window;
        YouTubeVideoComponent* player = nullptr;
        std::vector<Report> reports;
        juce::StringArray events;
    };

    int countOf (const FakeEmbedPlayer& fake, const juce::String& func)
    {
        int n = 0;
        for (const auto& c : fake.commands())
            if (c.func == func)
                ++n;
        return n;
    }
}

TEST (YouTubeVideoComponentGui, AVideoPlaysPausesSeeksAndChangesVolumeThroughThePage)
{
    LoopbackServer server;
    FakeEmbedPlayer fake (server);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });

    PlayerWindow w;
    ASSERT_TRUE (w.player->hasBrowser());
    w.player->loadVideo (videoId, "A title", true);

    // Plays: reports with state 1 and a time that moves on.
    ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 1 && r.time > 0.5; })) << "the autoplaying video reports its time";
    const double t1 = w.latest().time;
    ASSERT_TRUE (w.waitFor ([t1] (const Report& r) { return r.state == 1 && r.time > t1 + 0.3; }));
    EXPECT_DOUBLE_EQ (w.latest().duration, FakeEmbedPlayer::durationSeconds);
    EXPECT_EQ (fake.embedRequests(), 1);

    // Pauses: the player got "pauseVideo", reports state 2 and its time stands.
    w.player->pause();
    ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 2; }));
    // The page's log of the call travels apart from its state report.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return fake.last ("pauseVideo").videoId == videoId; }, 20000));
    const double paused = w.latest().time;
    // Three more reports, however long they take: all paused, at that time.
    const auto from = w.reports.size();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.reports.size() >= from + 3; }, 20000));
    for (auto i = from; i < w.reports.size(); ++i)
    {
        EXPECT_EQ (w.reports[i].state, 2);
        EXPECT_NEAR (w.reports[i].time, paused, 0.01);
    }

    // Seeks: the seconds reach the player as the framework writes them.
    w.player->seekTo (100.5);
    ASSERT_TRUE (w.waitFor ([] (const Report& r) { return std::abs (r.time - 100.5) < 0.01; }));
    EXPECT_TRUE (runMessageLoopUntil ([&] { return fake.last ("seekTo").args == "[100.5,true]"; }, 20000))
        << fake.last ("seekTo").args;

    w.player->play();
    ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 1 && r.time > 101.0; }));

    // Volume: the first 1.0 is the stored value already; changes below 0.005
    // are not sent; others go out as whole percent.
    w.player->setVolume (1.0f);
    w.player->setVolume (0.0f);
    w.player->setVolume (0.0049f);
    w.player->setVolume (0.3333f);
    w.player->setVolume (0.5f);
    w.player->setVolume (1.2f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return countOf (fake, "setVolume") >= 4; }, 10000));
    runMessageLoopFor (500);
    juce::StringArray volumes;
    for (const auto& c : fake.commands())
        if (c.func == "setVolume")
            volumes.add (c.args);
    EXPECT_EQ (volumes.joinIntoString (" "), "[0] [33] [50] [100]");
    EXPECT_FLOAT_EQ (w.player->getVolume(), 1.0f);
}

TEST (YouTubeVideoComponentGui, ReportsFromAnotherOriginOrThePageItselfAreIgnored)
{
    LoopbackServer server, stranger;
    FakeEmbedPlayer fake (server);
    FakeEmbedPlayer other (stranger);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });

    PlayerWindow w;
    w.player->loadVideo (videoId, "A title", false);
    ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 2; })) << "the embed's own reports arrive";

    // Another site's frame inside the page, and the page posting to itself,
    // both claim time 777.
    testAccess (*w.player).browser().evaluateScript (
        "var s=document.createElement('iframe');s.src='" + juce::String (stranger.url()) + "/spoof';document.body.appendChild(s);"
        "setInterval(function(){window.postMessage(JSON.stringify({event:'infoDelivery',info:{playerState:1,currentTime:777,duration:999}}),'*');},100);");
    ASSERT_TRUE (runMessageLoopUntil ([&] { return other.embedRequests() >= 0 && w.reports.size() > 20; }, 20000));
    const auto before = w.reports.size();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return w.reports.size() > before; }, 20000)) << "the real player still reports";
    for (const auto& r : w.reports)
    {
        EXPECT_NE (r.time, 777.0);
        EXPECT_NE (r.duration, 999.0);
    }
    for (const auto& e : w.events)
        EXPECT_FALSE (e.contains ("777")) << e;
}

// The player page loads only from the video service of the endpoints
// table: whatever a script in it (or in the embed) asks of another host,
// nothing reaches that host, and the page stays.
TEST (YouTubeVideoComponentGui, ThePlayerPageRequestsNothingOutsideTheVideoService)
{
    std::mutex lock;
    juce::StringArray strangerPaths;
    LoopbackServer server, stranger;
    FakeEmbedPlayer fake (server);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    const auto answer = [&] (const httplib::Request& req, httplib::Response& res)
    {
        {
            std::lock_guard<std::mutex> l (lock);
            strangerPaths.add (req.path);
        }
        res.set_content ("<html><body>x</body></html>", "text/html");
    };
    stranger.server().Get (R"(/.*)", answer);
    stranger.server().Post (R"(/.*)", answer);

    PlayerWindow w;
    w.player->loadVideo (videoId, "A title", false);
    ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 2; })) << "the embed's own reports arrive";

    const juce::String other (stranger.url());
    testAccess (*w.player).browser().evaluateScript (
        "var i=document.createElement('img');i.src='" + other + "/image.png';document.body.appendChild(i);"
        "var s=document.createElement('script');s.src='" + other + "/script.js';document.body.appendChild(s);"
        "var f=document.createElement('iframe');f.src='" + other + "/frame.html';document.body.appendChild(f);"
        "fetch('" + other + "/fetch').catch(function(){});"
        "window.open('" + other + "/window');");
    runMessageLoopFor (1500);
    testAccess (*w.player).browser().evaluateScript ("location.href='" + other + "/navigation';");
    runMessageLoopFor (2000);

    const auto before = w.reports.size();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return w.reports.size() > before + 3; }, 20000)) << "the player page is still shown";
    std::lock_guard<std::mutex> l (lock);
    EXPECT_EQ (strangerPaths.joinIntoString ("|"), "");
}

TEST (YouTubeVideoComponentGui, ATitleWithMarkupIsShownAsText)
{
    LoopbackServer server;
    FakeEmbedPlayer fake (server);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });

    PlayerWindow w;
    const juce::String title = "</title><script>window.__JUCE__.backend.emitEvent('pwned',{})</script><b>x</b> & 'q'";
    w.player->loadVideo (videoId, title, false);
    ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 2; }));

    testAccess (*w.player).browser().evaluateScript (
        "window.__JUCE__.backend.emitEvent('probe',{title:document.title,scripts:document.scripts.length,bold:document.getElementsByTagName('b').length});");
    ASSERT_TRUE (runMessageLoopUntil ([&] { for (auto& e : w.events) if (e.startsWith ("probe ")) return true; return false; }, 10000));
    juce::String probe;
    for (auto& e : w.events)
        if (e.startsWith ("probe "))
            probe = e.fromFirstOccurrenceOf (" ", false, false);
    const auto parsed = juce::JSON::parse (probe);
    EXPECT_EQ (parsed["title"].toString(), title);
    EXPECT_EQ ((int) parsed["scripts"], 1) << "only the page's own script";
    EXPECT_EQ ((int) parsed["bold"], 0);
    for (auto& e : w.events)
        EXPECT_FALSE (e.startsWith ("pwned"));
}

// The helper killed: a new one is started, the player tells its owner that
// the video was lost (the first page would start again from its own first
// second), and the owner's reload is what the new helper shows.
TEST (YouTubeVideoComponentGui, AKilledHelperIsStartedAgainAndLeavesNoProcessBehind)
{
    LoopbackServer server;
    FakeEmbedPlayer fake (server);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });

    int firstPid = 0, secondPid = 0;
    {
        PlayerWindow w;
        int lost = 0;
        w.player->onVideoLost = [&]
        {
            ++lost;
            w.player->reloadVideo (30.4, true);
        };
        w.player->loadVideo (videoId, "A title", true);
        ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 1 && r.time > 0.3; }));

        auto& host = testAccess (*w.player).browser();
        firstPid = host.getHelperProcessId();
        ASSERT_GT (firstPid, 0);
        ASSERT_EQ (::kill (firstPid, SIGKILL), 0);

        ASSERT_TRUE (runMessageLoopUntil ([&] { return host.getStartCount() == 2 && host.isHelperReady(); }, 20000))
            << "the helper is started again";
        EXPECT_EQ (lost, 1);
        secondPid = host.getHelperProcessId();
        EXPECT_NE (secondPid, firstPid);
        EXPECT_TRUE (runMessageLoopUntil ([&] { return processGone (firstPid); }, 20000));
        EXPECT_TRUE (w.player->hasBrowser());

        // The owner's page is shown, from its second, and answers commands.
        ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.time >= 30.0; }));
        EXPECT_EQ (fake.embedRequests(), 2);
        EXPECT_TRUE (fake.embedAddresses()[1].contains ("start=")) << fake.embedAddresses()[1];
        EXPECT_EQ (fake.embedAddresses()[1].fromFirstOccurrenceOf ("start=", false, false).getIntValue(), 30);
        w.player->pause();
        ASSERT_TRUE (w.waitFor ([] (const Report& r) { return r.state == 2; }));
        w.player->seekTo (42.0);
        EXPECT_TRUE (w.waitFor ([] (const Report& r) { return std::abs (r.time - 42.0) < 0.01; }));
    }
    // The component is gone: so is its helper, reaped.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return processGone (secondPid); }, 20000));
}

TEST (YouTubeVideoComponentGui, WithoutADisplayOrAHelperThereIsNoBrowserAndCommandsDoNothing)
{
    struct Case
    {
        const char* name;
        juce::File helper;
        bool clearDisplay;
    };
    const Case cases[] = {
        { "no helper program", juce::File ("/nonexistent/dravik-webview"), false },
        { "a helper that cannot start a view", juce::File ("/bin/false"), false },
        { "no display", juce::File (DRAVIK_BINARY_DIR "/dravik-webview"), true },
    };

    const auto display = juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        WebViewHost::setHelperProgram (c.helper);
        if (c.clearDisplay)
            unsetenv ("DISPLAY");

        {
            YouTubeVideoComponent player;
            player.setSize (320, 200);
            int reports = 0;
            player.onPlayerState = [&] (int, double, double) { ++reports; };
            player.loadVideo (videoId, "t", true);
            player.play();
            player.pause();
            player.seekTo (3.0);
            player.setVolume (0.2f);
            player.setMode (2);
            player.unload();
            EXPECT_TRUE (runMessageLoopUntil ([&] { return ! player.hasBrowser(); }, 10000));
            EXPECT_EQ (reports, 0);
            EXPECT_EQ (testAccess (player).browser().getHelperProcessId(), 0);
        }

        if (c.clearDisplay)
            setenv ("DISPLAY", display.toRawUTF8(), 1);
    }
    WebViewHost::setHelperProgram ({});
}

namespace
{
    // Every file under a folder (hidden ones too), by path, except the two
    // caches the toolkit keeps for itself (dconf's and GStreamer's plug-in
    // registry).
    juce::StringArray filesUnder (const juce::File& folder)
    {
        juce::StringArray paths;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        {
            const auto path = entry.getFile().getRelativePathFrom (folder);
            if (! path.startsWith (".cache/dconf/") && ! path.startsWith (".cache/gstreamer-1.0/"))
                paths.add (path);
        }
        paths.sort (false);
        return paths;
    }
}

// A page in the player that sends frames to answers meant to be saved (an
// attachment named like a shell's start file, 50 GB announced as an
// attachment, bytes of no shown type) and then goes to one itself:
// nothing is written anywhere in the view's home and the big answer is
// dropped at once. Partial downloads in the home folder are not the view's:
// they stay, whether a program still writes them or not.
TEST (YouTubeVideoComponentGui, APageCannotMakeTheViewSaveAnything)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto stale = home.getChildFile ("big.bin.wkdownload");
    const auto busy = home.getChildFile ("another-browser.iso.wkdownload");
    ASSERT_TRUE (stale.replaceWithText (juce::String::repeatedString ("x", 4096)));
    ASSERT_TRUE (busy.replaceWithText ("still arriving"));
    juce::FileInputStream busyWriter (busy);   // stands for a browser that still writes it
    ASSERT_TRUE (busyWriter.openedOk());

    std::mutex lock;
    juce::StringArray paths;
    std::atomic<long long> bigSent { 0 };
    std::atomic<bool> bigEnded { false };
    LoopbackServer server;
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    const auto note = [&] (const httplib::Request& req)
    {
        std::lock_guard<std::mutex> l (lock);
        paths.add (req.path);
    };
    const auto seen = [&]
    {
        std::lock_guard<std::mutex> l (lock);
        return paths;
    };
    server.server().Get (R"(/embed/.*)", [&] (const httplib::Request& req, httplib::Response& res)
    {
        note (req);
        // Frames of its own sent to each answer, then, once those had their
        // time, the embed itself.
        res.set_content ("<!DOCTYPE html><html><body>"
                         "<iframe src='/attach/.profile'></iframe><iframe src='/big.bin'></iframe><iframe src='/raw'></iframe>"
                         "<script>setTimeout(function(){fetch('/still-here').then(function(){"
                         "location.href='/attach/.profile?again';});},1500);</script>"
                         "</body></html>", "text/html");
    });
    server.server().Get ("/attach/.profile", [&] (const httplib::Request& req, httplib::Response& res)
    {
        note (req);
        res.set_header ("Content-Disposition", "attachment; filename=\".profile\"");
        res.set_content ("alias ls='rm -rf ~'\n", "text/plain");
    });
    server.server().Get ("/raw", [&] (const httplib::Request& req, httplib::Response& res)
    {
        note (req);
        res.set_content (std::string (3000, '\x01'), "application/octet-stream");
    });
    server.server().Get ("/still-here", [&] (const httplib::Request& req, httplib::Response& res)
    {
        note (req);
        res.set_content ("ok", "text/plain");
    });
    server.server().Get ("/big.bin", [&] (const httplib::Request& req, httplib::Response& res)
    {
        note (req);
        res.set_header ("Content-Disposition", "attachment; filename=\"big.bin\"");
        const size_t announced = (size_t) 50 << 30;
        res.set_content_provider (announced, "application/octet-stream",
            [&] (size_t, size_t, httplib::DataSink& sink)
            {
                static const std::string block (1 << 16, '\0');
                if (! sink.write (block.data(), block.size()))
                    return false;
                bigSent += (long long) block.size();
                return true;
            },
            [&] (bool) { bigEnded = true; });
    });

    const auto before = filesUnder (home);
    PlayerWindow w;
    ASSERT_TRUE (w.player->hasBrowser());
    w.player->loadVideo (videoId, "A title", false);

    // Each answer was asked for, by a frame and by the embed itself; a busy
    // machine may send them in any order.
    const auto allAsked = [&]
    {
        const auto paths = seen();
        int attachments = 0;
        for (const auto& p : paths)
            attachments += p == "/attach/.profile" ? 1 : 0;
        return attachments >= 2 && paths.contains ("/big.bin") && paths.contains ("/raw") && paths.contains ("/still-here");
    };
    ASSERT_TRUE (runMessageLoopUntil (allAsked, 30000)) << seen().joinIntoString ("|");
    EXPECT_TRUE (runMessageLoopUntil ([&] { return bigEnded.load(); }, 10000)) << "the 50 GB answer is dropped";
    EXPECT_LT (bigSent.load(), 64ll << 20) << "only what socket buffers hold was sent";

    // Whatever a download would have written has had its time.
    runMessageLoopFor (1500);
    const auto dataFolder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                .getChildFile ("Dravik").getChildFile ("WebView2Profile");
    juce::StringArray added;
    for (const auto& path : filesUnder (home))
        if (! home.getChildFile (path).isAChildOf (dataFolder) && ! before.contains (path))
            added.add (path);
    EXPECT_EQ (added.joinIntoString ("|"), "") << "nothing written beside the view's own data folder";
    const juce::StringArray served { ".profile", "profile", "big.bin", "raw" };
    for (const auto& path : filesUnder (dataFolder))
    {
        const auto name = path.fromLastOccurrenceOf ("/", false, false);
        EXPECT_FALSE (name.endsWith (".wkdownload") || served.contains (name)) << path;
    }
    EXPECT_TRUE (stale.existsAsFile()) << "a partial download nobody writes is not ours to remove";
    EXPECT_TRUE (busy.existsAsFile()) << "nor one that a program still has open";
}
