// A YouTube video on a deck of the whole window, end to end: deck ->
// embedded player -> web-view helper -> player page -> a stand-in for the
// video site's embed player on a loopback server -> "ytState" -> deck. Then
// the built program with the video test hooks: the three view modes, and no
// helper left behind when the program is killed.
#include "app/MainComponent.h"
#include "common/SettingsFile.h"
#include "online/YouTubeVideoComponent.h"
#include "platform/WebViewHost.h"
#include "support/FakeEmbedPlayer.h"
#include "support/MessageLoop.h"
#include "support/ProgramProcess.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace
{
    const juce::String videoId = "dQw4w9WgXcQ";

    void videoSettings()
    {
        getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true, \"youtubePlaybackMode\": \"video\"}");
        LanguageManager::getInstance().loadFromSettings();
    }

    // The processes whose parent is pid and whose name is the helper's.
    std::vector<int> helpersOf (int pid)
    {
        std::vector<int> found;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const int child = entry.getFileName().getIntValue();
            if (child <= 0)
                continue;
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            // "pid (comm) state ppid ..."
            const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            const auto rest = stat.fromLastOccurrenceOf (") ", false, false);
            juce::StringArray fields;
            fields.addTokens (rest, " ", {});
            if (fields.size() > 1 && fields[1].getIntValue() == pid && name.startsWith ("dravik-webview"))
                found.push_back (child);
        }
        return found;
    }

    // The live children of pid whose name starts with prefix (the kernel
    // keeps 15 characters of a name: "WebKitWebProces").
    std::vector<int> childrenNamed (int pid, const juce::String& prefix)
    {
        std::vector<int> found;
        for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
        {
            const int child = entry.getFileName().getIntValue();
            if (child <= 0)
                continue;
            const auto stat = entry.getChildFile ("stat").loadFileAsString();
            const auto name = stat.fromFirstOccurrenceOf ("(", false, false).upToLastOccurrenceOf (")", false, false);
            juce::StringArray fields;
            fields.addTokens (stat.fromLastOccurrenceOf (") ", false, false), " ", {});
            if (fields.size() > 1 && fields[0] != "Z" && fields[1].getIntValue() == pid && name.startsWith (prefix))
                found.push_back (child);
        }
        return found;
    }

    // The seconds of the seek commands that reached the player, in order.
    std::vector<double> seeksOf (const FakeEmbedPlayer& fake)
    {
        std::vector<double> seeks;
        for (const auto& c : fake.commands())
            if (c.func == "seekTo")
                seeks.push_back (c.args.fromFirstOccurrenceOf ("[", false, false).getDoubleValue());
        return seeks;
    }

    bool isWholeTenth (double seconds)
    {
        return std::abs (seconds * 10.0 - std::round (seconds * 10.0)) < 1.0e-6;
    }

    // The main component in a window of its own, shown (with the native
    // title bar, as the program's).
    struct MainInAWindow
    {
        MainInAWindow()
        {
            window.setContentOwned (main, true);
            window.setUsingNativeTitleBar (true);
            window.setVisible (true);
        }

        juce::DocumentWindow window { "Dravik", juce::Colours::black, 0, true };
        MainComponent* main = new MainComponent();
    };

    // The video of the stand-in player as a search lists it: a song's
    // title, 200 s long.
    YouTubeSearchResult someSong()
    {
        YouTubeSearchResult r;
        r.videoId = videoId;
        r.title = "Some Artist - Some Song";
        r.durationSeconds = 200;
        return r;
    }

    bool processGone (int pid)
    {
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // Gone, or a zombie waiting for a parent that is itself gone.
        return stat.isEmpty() || stat.fromLastOccurrenceOf (") ", false, false).startsWith ("Z");
    }
}

TEST (DeckVideoGui, AVideoOnADeckPlaysPausesSeeksAndFollowsTheMix)
{
    WebViewHost::setHelperProgram (juce::File (DRAVIK_BINARY_DIR "/dravik-webview"));
    LoopbackServer server;
    FakeEmbedPlayer fake (server);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    videoSettings();

    MainInAWindow shown;
    auto& window = shown.window;
    auto* main = shown.main;
    auto& deck = testAccess (*main).deckA;

    auto r = someSong();
    r.channel = "Channel";
    deck.loadYouTubeVideo (r);
    ASSERT_TRUE (deck.isVideoMode());
    auto t = testAccess (deck);
    ASSERT_NE (t.videoPlayer, nullptr);
    ASSERT_TRUE (t.videoPlayer->hasBrowser());

    // The player's own reports reach the deck: playing, time moving, the
    // real length.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.isVideoPlaying() && deck.getVideoTime() > 1.0
                                                   && t.videoDuration == FakeEmbedPlayer::durationSeconds; }, 30000));
    const double before = deck.getVideoTime();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.getVideoTime() > before + 0.5; }, 10000));
    EXPECT_TRUE (t.playButton.getText() == "PAUSE");

    // PLAY pauses the video at the player. Once the player has taken the
    // pause, its reports say paused and the time stands, however long
    // they take to come.
    t.playButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.last ("pauseVideo").videoId == videoId; }, 20000));
    const auto pausedAt = juce::Time::getMillisecondCounter();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return ! deck.isVideoPlaying() && (juce::int32) (t.lastReportMs - pausedAt) > 0; }, 20000))
        << "the player reports paused";
    const double paused = deck.getVideoTime();
    for (int report = 0; report < 3; ++report)
    {
        const auto since = t.lastReportMs;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return t.lastReportMs != since; }, 20000));
    }
    EXPECT_FALSE (deck.isVideoPlaying());
    EXPECT_NEAR (deck.getVideoTime(), paused, 0.05);

    // The jog wheel scrubs the video: one turn is 1.8 s.
    deck.scrubVideo (1.8);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.last ("seekTo").args.isNotEmpty(); }, 10000));
    EXPECT_NEAR (fake.last ("seekTo").args.fromFirstOccurrenceOf ("[", false, false).getDoubleValue(), paused + 1.8, 0.01);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (deck.getVideoTime() - (paused + 1.8)) < 0.05; }, 10000));

    // The mix sets the video's volume at every tick: crossfader fully to B
    // silences deck A's video.
    testAccess (*main).engine.setCrossfader (1.0f);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.last ("setVolume").args == "[0]"; }, 10000));

    // CUE: paused at 0.
    t.cueButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.last ("seekTo").args == "[0,true]"; }, 10000));
    // A time report the player sent before it took the seek can still arrive
    // after it (seen once on a loaded two-core machine): the deck reads 0 at
    // the latest by the next report, and stays there.
    EXPECT_TRUE (runMessageLoopUntil ([&] { return deck.getVideoTime() == 0.0; }, 20000)) << deck.getVideoTime();
    for (int report = 0; report < 3; ++report)
    {
        const auto since = t.lastReportMs;
        ASSERT_TRUE (runMessageLoopUntil ([&] { return t.lastReportMs != since; }, 20000));
    }
    EXPECT_DOUBLE_EQ (deck.getVideoTime(), 0.0);
    EXPECT_FALSE (deck.isVideoPlaying());

    window.clearContentComponent();
}

// The video site's player turns hostile: its script clicks links that ask to
// save what they lead to as "sub/dir.bin" and "../../x.sh". Ten seconds on,
// the page's web process is the same, live one and the video still plays on
// the deck. Then that process is killed from outside: the video comes back
// at about the deck's position, still playing.
TEST (DeckVideoGui, APageCannotStopTheVideoAndAnEndedPageComesBackAtThePosition)
{
    WebViewHost::setHelperProgram (juce::File (DRAVIK_BINARY_DIR "/dravik-webview"));
    LoopbackServer server;
    FakeEmbedPlayer fake (server);
    fake.setExtraScript ("setTimeout(function(){['sub/dir.bin','../../x.sh'].forEach(function(n){"
                         "var a=document.createElement('a');a.href='/saved.bin';a.download=n;"
                         "document.body.appendChild(a);a.click();});},3000);");
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    videoSettings();

    MainInAWindow shown;
    auto& window = shown.window;
    auto* main = shown.main;
    auto& deck = testAccess (*main).deckA;

    deck.loadYouTubeVideo (someSong());
    auto t = testAccess (deck);
    auto* player = dynamic_cast<YouTubeVideoComponent*> (t.videoPlayer.get());
    ASSERT_NE (player, nullptr);
    ASSERT_TRUE (player->hasBrowser());
    auto& host = player->getWebViewHost();

    // The player itself reports (its length is the stand-in's own).
    ASSERT_TRUE (runMessageLoopUntil ([&] { return t.videoDuration == FakeEmbedPlayer::durationSeconds
                                                   && deck.isVideoPlaying() && deck.getVideoTime() > 0.5; }, 30000));
    const auto pages = childrenNamed (host.getHelperProcessId(), "WebKitWebProc");
    ASSERT_EQ (pages.size(), 1u);
    const double before = deck.getVideoTime();

    runMessageLoopFor (10000);
    EXPECT_EQ (childrenNamed (host.getHelperProcessId(), "WebKitWebProc"), pages) << "the same page process lives";
    const auto lastBefore = t.lastReportMs;
    EXPECT_TRUE (runMessageLoopUntil ([&] { return t.lastReportMs != lastBefore; }, 20000)) << "the player still reports";
    EXPECT_GT (deck.getVideoTime(), before + 8.0);
    EXPECT_TRUE (deck.isVideoPlaying());
    EXPECT_EQ (fake.embedRequests(), 1);

    // Killed: reloaded from the deck's position, playing. The embed starts
    // on the whole second at or before it, and the player is then sought to
    // the position to the tenth of a second. The deck's position when it
    // learnt of the end is in its video log (its clock may have moved on
    // from the one read here, the more the slower the machine).
    struct DebugLogs
    {
        DebugLogs() { ::setenv ("DRAVIK_DEBUG_LAYOUT", "1", 1); }
        ~DebugLogs() { ::unsetenv ("DRAVIK_DEBUG_LAYOUT"); }
    } debugLogs;
    const auto log = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Dravik").getChildFile ("video-player.log");
    log.deleteFile();
    const double at = deck.getVideoTime();
    const auto seeksBefore = seeksOf (fake).size();
    ASSERT_EQ (::kill (pages[0], SIGKILL), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.embedRequests() == 2; }, 20000)) << "the page is loaded again";
    EXPECT_TRUE (fake.embedAddresses()[1].contains ("start=")) << fake.embedAddresses()[1];
    const int start = fake.embedAddresses()[1].fromFirstOccurrenceOf ("start=", false, false).getIntValue();
    EXPECT_NEAR (start, at, 2.0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return seeksOf (fake).size() > seeksBefore; }, 20000)) << "the reloaded player is sought";
    const double sought = seeksOf (fake)[seeksBefore];
    const auto lostLine = log.loadFileAsString().fromFirstOccurrenceOf ("recarga en t=", false, false);
    ASSERT_TRUE (lostLine.isNotEmpty()) << log.loadFileAsString();
    const double lostAt = lostLine.getDoubleValue();   // two decimals
    EXPECT_TRUE (isWholeTenth (sought)) << sought;
    EXPECT_NEAR (sought, lostAt, 0.051) << "the reload lands where the deck was, not up to a second early";
    EXPECT_GE (sought, at - 0.05);
    EXPECT_EQ (start, (int) std::floor (sought + 1.0e-9));
    const auto reloaded = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return t.lastReportMs > reloaded && deck.isVideoPlaying()
                                                   && deck.getVideoTime() >= sought; }, 20000));
    EXPECT_NEAR (deck.getVideoTime(), at, 3.0);
    EXPECT_TRUE (t.noticeText.isEmpty());
    ASSERT_TRUE (runMessageLoopUntil ([&] { return childrenNamed (host.getHelperProcessId(), "WebKitWebProc").size() == 1; }, 10000));
    EXPECT_NE (childrenNamed (host.getHelperProcessId(), "WebKitWebProc")[0], pages[0]);

    // Paused at 42.37 s and killed: the paused reload starts its embed at
    // 42 s and stays there; PLAY seeks it to 42.4 s and plays from there.
    t.playButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! deck.isVideoPlaying() && fake.last ("pauseVideo").videoId == videoId; }, 10000));
    t.overview.onSeek (42.37);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return std::abs (deck.getVideoTime() - 42.37) < 1.0e-6 && ! deck.isVideoPlaying()
                                                   && ! seeksOf (fake).empty() && std::abs (seeksOf (fake).back() - 42.37) < 1.0e-6; }, 10000));
    const auto secondPage = childrenNamed (host.getHelperProcessId(), "WebKitWebProc");
    ASSERT_EQ (secondPage.size(), 1u);
    ASSERT_EQ (::kill (secondPage[0], SIGKILL), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.embedRequests() == 3; }, 20000)) << "the page is loaded again";
    EXPECT_TRUE (fake.embedAddresses()[2].contains ("autoplay=0")) << fake.embedAddresses()[2];
    EXPECT_TRUE (fake.embedAddresses()[2].contains ("start=42")) << fake.embedAddresses()[2];
    const auto pausedReload = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return (juce::int32) (t.lastReportMs - pausedReload) > 0; }, 20000));
    EXPECT_FALSE (deck.isVideoPlaying());
    t.playButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.isVideoPlaying() && deck.getVideoTime() >= 42.4
                                                   && fake.last ("playVideo").page == 3; }, 20000))
        << deck.getVideoTime();
    // What the third page's player took, in its order: one seek, to the
    // tenth, and only with PLAY (a seek starts a cued player).
    juce::StringArray third;
    for (const auto& c : fake.commands())
        if (c.page == 3 && c.func != "setVolume")
            third.add (c.func + " " + c.args);
    EXPECT_EQ (third.joinIntoString ("|"), "seekTo [42.4,true]|playVideo \"\"");
    EXPECT_TRUE (t.noticeText.isEmpty());

    window.clearContentComponent();
}

// The video site's embed loads but its player never says a word (no network
// behind it, an embed the site refuses): 10 s after the page loaded the deck
// says the video could not start, stops claiming to play and shows PLAY,
// with a line in the video log; its clock never ran. PLAY tries again.
TEST (DeckVideoGui, AFirstPageThatNeverReportsSaysTheVideoCouldNotStartAndPlayTriesAgain)
{
    WebViewHost::setHelperProgram (juce::File (DRAVIK_BINARY_DIR "/dravik-webview"));
    LoopbackServer server;
    std::atomic<int> embeds { 0 };
    server.server().Get (R"(/embed/([A-Za-z0-9_-]+))", [&embeds] (const httplib::Request&, httplib::Response& res)
    {
        ++embeds;
        res.set_content ("<!DOCTYPE html><html><body style='background:#123'>silent</body></html>", "text/html");
    });
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    videoSettings();
    // The video log is written while the variable is set, and only for this test.
    struct DebugLogs
    {
        DebugLogs() { ::setenv ("DRAVIK_DEBUG_LAYOUT", "1", 1); }
        ~DebugLogs() { ::unsetenv ("DRAVIK_DEBUG_LAYOUT"); }
    } debugLogs;
    const auto log = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Dravik").getChildFile ("video-player.log");
    log.deleteFile();

    MainInAWindow shown;
    auto& window = shown.window;
    auto* main = shown.main;
    auto& deck = testAccess (*main).deckA;

    deck.loadYouTubeVideo (someSong());
    auto t = testAccess (deck);
    auto* player = dynamic_cast<YouTubeVideoComponent*> (t.videoPlayer.get());
    ASSERT_NE (player, nullptr);
    ASSERT_TRUE (player->hasBrowser());
    EXPECT_TRUE (deck.isVideoPlaying()) << "autoplay is on";

    // The web view comes up in its own time; the page then loads.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return player->hasPageLoaded() && embeds.load() == 1; }, 60000));
    const auto loadedAt = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return t.noticeText == "The video could not start"
                                                   && t.playButton.getText() == "PLAY"; }, 30000))
        << t.noticeText << " / " << t.playButton.getText();
    const auto failedAfter = juce::Time::getMillisecondCounter() - loadedAt;
    EXPECT_LE (failedAfter, 12000u);
    EXPECT_GE (failedAfter, 5000u) << "the page is given its 10 s";
    EXPECT_EQ (t.noticeDetail, "Its page did not answer; press PLAY to try again");
    EXPECT_FALSE (deck.isVideoPlaying());
    EXPECT_EQ (deck.getVideoTime(), 0.0) << "the clock waits for the player to say it plays";
    EXPECT_TRUE (log.loadFileAsString().contains ("deck1 pagina del video cargada: sin respuesta")) << log.loadFileAsString();

    // PLAY tries again: the page is loaded anew and the deck claims to
    // play until that one fails too.
    t.playButton.triggerClick();
    EXPECT_TRUE (runMessageLoopUntil ([&] { return embeds.load() == 2; }, 60000)) << "PLAY loads the video again";
    EXPECT_TRUE (t.noticeText.isEmpty());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return t.playButton.getText() == "PAUSE"; }, 20000));

    window.clearContentComponent();
}

// The web view's own helper killed by its pid while the video plays at 12 s:
// the new helper is shown the video at the deck's position, playing (not the
// first page from its start). Helper and page ends share one allowance: after
// two page ends, the next end of the helper, the fourth end within a minute,
// makes the deck give the video up: it says so, shows PLAY, and the new
// helper's view stays empty until PLAY loads the video again. (The middle
// ends are the page's because a new helper can take 18 s to start on a busy
// machine: four of those would not fit in a minute.)
TEST (DeckVideoGui, AnEndedHelperComesBackAtThePositionAndTheFourthEndInAMinuteStopsTheVideo)
{
    WebViewHost::setHelperProgram (juce::File (DRAVIK_BINARY_DIR "/dravik-webview"));
    LoopbackServer server;
    FakeEmbedPlayer fake (server);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    videoSettings();

    MainInAWindow shown;
    auto& window = shown.window;
    auto* main = shown.main;
    auto& deck = testAccess (*main).deckA;

    deck.loadYouTubeVideo (someSong());
    auto t = testAccess (deck);
    auto* player = dynamic_cast<YouTubeVideoComponent*> (t.videoPlayer.get());
    ASSERT_NE (player, nullptr);
    ASSERT_TRUE (player->hasBrowser());
    auto& host = player->getWebViewHost();
    juce::StringArray loaded;
    auto relay = host.onPageLoaded;
    host.onPageLoaded = [&, relay] (const juce::String& address)
    {
        loaded.add (address);
        relay (address);
    };

    ASSERT_TRUE (runMessageLoopUntil ([&] { return t.videoDuration == FakeEmbedPlayer::durationSeconds
                                                   && deck.isVideoPlaying() && deck.getVideoTime() >= 12.0; }, 60000));
    EXPECT_TRUE (player->hasPageLoaded());

    const auto startOf = [] (const juce::String& address)
    {
        return address.contains ("start=") ? address.fromFirstOccurrenceOf ("start=", false, false).getIntValue() : -1;
    };

    // The helper's end: a new helper shows the video where the deck was.
    const int first = host.getHelperProcessId();
    ASSERT_GT (first, 0);
    double at = deck.getVideoTime();
    auto endedAt = juce::Time::getMillisecondCounter();
    ASSERT_EQ (::kill (first, SIGKILL), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.embedRequests() == 2; }, 60000)) << "the video is shown again";
    EXPECT_GE (startOf (fake.embedAddresses()[1]), 8) << fake.embedAddresses()[1];
    EXPECT_NEAR (startOf (fake.embedAddresses()[1]), at, 2.0) << fake.embedAddresses()[1];
    EXPECT_NE (host.getHelperProcessId(), first);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return t.lastReportMs != 0 && (juce::int32) (t.lastReportMs - endedAt) > 0
                                                   && deck.isVideoPlaying() && deck.getVideoTime() >= at - 1.0; }, 30000));
    EXPECT_TRUE (player->hasPageLoaded());
    EXPECT_TRUE (t.noticeText.isEmpty());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return t.playButton.getText() == "PAUSE"; }, 10000));

    // Two ends of the page process under the same helper.
    for (int end = 2; end <= 3; ++end)
    {
        SCOPED_TRACE (end);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return childrenNamed (host.getHelperProcessId(), "WebKitWebProc").size() == 1; }, 30000));
        at = deck.getVideoTime();
        ASSERT_EQ (::kill (childrenNamed (host.getHelperProcessId(), "WebKitWebProc")[0], SIGKILL), 0);
        ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.embedRequests() == end + 1; }, 60000));
        EXPECT_NEAR (startOf (fake.embedAddresses()[end]), at, 2.0) << fake.embedAddresses()[end];
        EXPECT_TRUE (t.noticeText.isEmpty());
    }

    // The helper's end again, the fourth end within the minute: the deck
    // gives the video up.
    const int fourth = host.getHelperProcessId();
    ASSERT_GT (fourth, 0);
    loaded.clear();
    ASSERT_EQ (::kill (fourth, SIGKILL), 0);
    ASSERT_TRUE (runMessageLoopUntil ([&] { return t.noticeText == "The video stopped"; }, 30000));
    EXPECT_EQ (t.noticeDetail, "Its page stopped working; press PLAY to load it again");
    EXPECT_FALSE (deck.isVideoPlaying());
    EXPECT_TRUE (runMessageLoopUntil ([&] { return t.playButton.getText() == "PLAY"; }, 10000));
    // The new helper shows an empty view, not the video.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return host.isHelperReady() && host.getHelperProcessId() != fourth
                                                   && loaded.contains ("about:blank"); }, 60000)) << loaded.joinIntoString ("|");
    EXPECT_EQ (fake.embedRequests(), 4);
    const double stoppedAt = deck.getVideoTime();

    // PLAY loads it again where the deck stopped.
    t.playButton.triggerClick();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return fake.embedRequests() == 5; }, 30000));
    EXPECT_NEAR (startOf (fake.embedAddresses()[4]), stoppedAt, 1.0) << fake.embedAddresses()[4];
    ASSERT_TRUE (runMessageLoopUntil ([&] { return deck.isVideoPlaying() && deck.getVideoTime() > stoppedAt - 1.0
                                                   && t.playButton.getText() == "PAUSE"; }, 30000));
    EXPECT_TRUE (t.noticeText.isEmpty());

    window.clearContentComponent();
}

// The program is started as a user's shell would start it from another
// folder: by its bare name, in a working folder that does not hold it. It
// must still find its web-view helper beside itself.
TEST (DeckVideoGui, TheProgramShowsAVideoInEachViewModeAndLeavesNoHelperWhenKilled)
{
    LoopbackServer server;
    FakeEmbedPlayer fake (server);
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    videoSettings();

    for (int view : { 0, 1, 2 })
    {
        SCOPED_TRACE (view);
        const auto logs = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik");
        logs.getChildFile ("video-player.log").deleteFile();
        const int embedsBefore = fake.embedRequests();

        ProgramProcess::Options options;
        options.environment["DRAVIK_TEST_VIDEO_ID"] = videoId.toStdString();
        if (view > 0)
            options.environment["DRAVIK_TEST_VIEW"] = juce::String (view).toStdString();
        options.environment["DRAVIK_DEBUG_LAYOUT"] = "1";
        options.workingDirectory = juce::File::getSpecialLocation (juce::File::tempDirectory);
        // Never on the test's own output: a program left running would hold it open.
        options.output = options.workingDirectory.getChildFile ("dravik-output.txt");
        // Whatever happens below, the program does not outlive this round.
        std::optional<ProgramProcess> program;

        // The video loads after 1.5 s; the view mode is set after 2.5 s. On a
        // busy CI machine a start was once seen to print nothing at all for a
        // minute (not even its audio device's messages): such a start is
        // given up after 25 s and the program started again, twice at most.
        std::vector<int> helpers;
        juce::String diagnosis;
        for (int attempt = 0; attempt < 3 && helpers.empty(); ++attempt)
        {
            program.reset();
            program.emplace (options);
            const pid_t pid = program->pid();
            ASSERT_GT (pid, 0);
            const auto until = juce::Time::getMillisecondCounter() + 25000;
            while (juce::Time::getMillisecondCounter() < until && (helpers.empty() || fake.embedRequests() == embedsBefore))
            {
                helpers = helpersOf (pid);
                if (program->waitForExit (0) != -1)
                    break;
                juce::Thread::sleep (100);
            }
            if (program->hasExited() || ! helpers.empty())
                break;
            diagnosis << "start " << attempt << ": exe " << juce::File ("/proc/" + juce::String (pid) + "/exe").getLinkedTarget().getFullPathName()
                      << ", state " << juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString().fromFirstOccurrenceOf (") ", false, false).substring (0, 1)
                      << ", said " << options.output.loadFileAsString().length() << " characters\n";
        }
        if (! diagnosis.isEmpty())
            std::cout << diagnosis << std::flush;
        ASSERT_FALSE (program->hasExited()) << "the program ended early (status " << program->waitForExit (0) << "); it said:\n"
                                            << program->said (2000);
        ASSERT_EQ (helpers.size(), 1u) << "one helper for the one video deck; the program said:\n" << program->said (2000);
        // A helper that came up late in the start's 25 s has its page embed
        // the player after it: that is its own outcome, with its own bound.
        for (const auto until = juce::Time::getMillisecondCounter() + 30000;
             fake.embedRequests() == embedsBefore && juce::Time::getMillisecondCounter() < until;)
            juce::Thread::sleep (100);
        ASSERT_GT (fake.embedRequests(), embedsBefore) << "the page embedded the player";
        juce::Thread::sleep (3000);

        if (auto out = juce::SystemStats::getEnvironmentVariable ("DRAVIK_VIDEO_SNAPSHOT_DIR", {}); out.isNotEmpty())
        {
            // The video is a window of another program: only a picture of the
            // screen shows it.
            juce::ChildProcess grab;
            grab.start (juce::StringArray { "ffmpeg", "-y", "-loglevel", "error", "-f", "x11grab", "-video_size", "1920x1080",
                                            "-i", juce::SystemStats::getEnvironmentVariable ("DISPLAY", ":0"), "-frames:v", "1",
                                            out + "/view" + juce::String (view) + ".png" });
            grab.waitForProcessToFinish (20000);
        }

        const auto log = logs.getChildFile ("video-player.log").loadFileAsString();
        if (view > 0)
        {
            EXPECT_TRUE (log.contains ("vista -> modo " + juce::String (view))) << log;
        }
        if (view == 2)
        {
            EXPECT_TRUE (log.contains ("karaoke: video=")) << log;
        }

        // Killed without a chance to clean up: the helper goes with it.
        ASSERT_EQ (::kill (program->pid(), SIGKILL), 0);
        program->waitForExit (10000);
        const auto deadline = juce::Time::getMillisecondCounter() + 10000;
        while (juce::Time::getMillisecondCounter() < deadline && ! processGone (helpers[0]))
            juce::Thread::sleep (50);
        EXPECT_TRUE (processGone (helpers[0])) << "helper " << helpers[0] << " outlived the program";
    }
}
