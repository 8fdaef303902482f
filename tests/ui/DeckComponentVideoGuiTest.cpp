// A deck's video mode against a recording stand-in for the embedded player
// and the online services: names, reports, the local clock, transport, jog
// and overview on the video, tap tempo, the layout of video and jog wheel,
// the audio download's fallback and the debug logs.
#include "common/SettingsFile.h"
#include "engine/AudioEngine.h"
#include "support/DeckFixtures.h"
#include "support/TestAudioFiles.h"
#include "ui/PlaceholderArtwork.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using R = juce::Rectangle<int>;

namespace
{
    struct Calls
    {
        juce::StringArray log;
        bool browser = true, pageLoaded = true;
        int players = 0, alive = 0;
    };

    class FakePlayer : public DeckVideoPlayer
    {
    public:
        explicit FakePlayer (Calls& c) : calls (c) { ++calls.players; ++calls.alive; }
        ~FakePlayer() override { --calls.alive; }

        void loadVideo (const juce::String& id, const juce::String& title, bool autoplay) override
        {
            calls.log.add ("load " + id + " " + title + (autoplay ? " auto" : ""));
        }
        void reloadVideo (double s, bool playing) override
        {
            calls.log.add ("reload " + juce::String (s, 2) + (playing ? " play" : " paused"));
        }
        void dropPage() override              { calls.log.add ("drop"); }
        bool hasPageLoaded() const override   { return calls.pageLoaded; }
        void play() override                  { calls.log.add ("play"); }
        void pause() override                 { calls.log.add ("pause"); }
        void seekTo (double s) override       { calls.log.add ("seek " + juce::String (s, 2)); }
        void setVolume (float v) override     { calls.log.add ("volume " + juce::String (v, 2)); }
        void setMode (int m) override         { calls.log.add ("mode " + juce::String (m)); }
        void unload() override                { calls.log.add ("unload"); }
        bool hasBrowser() const override      { return calls.browser; }

        Calls& calls;
    };

    class FakeServices : public DeckOnlineServices
    {
    public:
        std::unique_ptr<DeckVideoPlayer> createVideoPlayer() override { return std::make_unique<FakePlayer> (calls); }
        bool isAudioPlaybackMode() override { return audioMode; }
        bool getAutoplay() override { return autoplay; }
        VideoInfo getVideoInfo (const juce::String&) override { return info; }
        juce::File findCachedAudio (const juce::String&) override { return cachedFile; }
        void downloadAudioAsync (const juce::String&, const juce::String&, const juce::String&,
                                 std::function<void (float, const juce::String&)>,
                                 std::function<void (const juce::File&, bool, const juce::String&)> onComplete) override
        {
            pendingDownload = std::move (onComplete);
        }
        juce::Image getThumbnail (const juce::String&, const juce::String&, std::function<void (const juce::String&)>) override
        {
            return {};
        }
        bool hasAudioExtractor() override { return extractor; }

        Calls calls;
        bool audioMode = false, autoplay = true, extractor = true;
        juce::File cachedFile;
        VideoInfo info;
        std::function<void (const juce::File&, bool, const juce::String&)> pendingDownload;
    };

    YouTubeSearchResult result (const juce::String& id, const juce::String& title = "Some Artist - Some Song",
                                const juce::String& channel = "Some Channel", int seconds = 215)
    {
        YouTubeSearchResult r;
        r.videoId = id;
        r.title = title;
        r.channel = channel;
        r.durationSeconds = seconds;
        r.durationText = "3:35";
        return r;
    }

    struct DeckVideo : public ::testing::Test
    {
        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
            LanguageManager::getInstance().loadFromSettings();
            view.setOnlineServices (&services);
            view.setSize (453, 471);
        }

        // One tick of the video clock a second after the last, with no report
        // from the player for three seconds.
        void staleClockTick()
        {
            auto t = testAccess (view);
            const auto now = juce::Time::getMillisecondCounter();
            t.lastReportMs = now - 3000;
            t.lastClockMs = now - 1000;
            t.advanceVideoClock();
        }

        FakeServices services;
        AudioEngine engine;
        DeckComponent view { 0, engine.deck1, engine, juce::Colour (0, 180, 216) };
        juce::StringArray& log = services.calls.log;
    };
}

TEST_F (DeckVideo, AVideoResultTakesThePlayerTheNamesAndTheVideoLabels)
{
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);
    ASSERT_NE (t.videoPlayer, nullptr);
    EXPECT_TRUE (view.isVideoMode());
    EXPECT_TRUE (view.isVideoPlaying()) << "autoplay is on";
    EXPECT_EQ (log[0], "mode 0");
    EXPECT_EQ (log[1], "load abcdefghijk Some Artist - Some Song auto") << "the player gets the result's own title";
    EXPECT_EQ (view.getTitleText(), "Some Song");
    EXPECT_EQ (view.getArtistText(), "Some Artist");
    EXPECT_EQ (view.getKeyText(), "YT");
    EXPECT_EQ (t.bpmLabel.getText(), "--");
    EXPECT_EQ (t.tempoLabel.getText(), "--");
    EXPECT_EQ (t.timeLabel.getText(), "3:35");
    EXPECT_DOUBLE_EQ (t.videoDuration, 215.0);
    for (auto& b : t.hotCueButtons)
        EXPECT_FALSE (b.isEnabled());

    // An artist part equal to the channel keeps the title whole; an invalid
    // id loads nothing.
    view.loadYouTubeVideo (result ("bcdefghijkl", "Chan - Live set", "Chan"));
    EXPECT_EQ (view.getTitleText(), "Chan - Live set");
    EXPECT_EQ (view.getArtistText(), "Chan");
    view.loadYouTubeVideo (result ("../etc/pass"));
    EXPECT_EQ (view.getVideoId(), "bcdefghijkl");
    EXPECT_EQ (services.calls.players, 1) << "one player serves every video";
}

TEST_F (DeckVideo, PlayerReportsSetPlayingTimeAndDuration)
{
    services.autoplay = false;
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);

    struct Step { int state; double time, duration; bool playing; double expectTime, expectDuration; };
    const Step steps[] = {
        { 3, 1.0, 215.0, true, 1.0, 215.0 },     // buffering counts as playing
        { 1, 2.0, 215.1, true, 2.0, 215.0 },     // 0.1 s off: kept
        { 2, 3.0, 216.0, false, 3.0, 216.0 },    // paused; a real change of length
        { -1, -1.0, -1.0, false, 3.0, 216.0 },   // nothing known: nothing changes
        { 1, -1.0, 0.0, true, 3.0, 216.0 },
    };
    for (const auto& s : steps)
    {
        t.handlePlayerReport (s.state, s.time, s.duration);
        EXPECT_EQ (view.isVideoPlaying(), s.playing) << s.state;
        EXPECT_DOUBLE_EQ (t.videoTime, s.expectTime);
        EXPECT_DOUBLE_EQ (t.videoDuration, s.expectDuration);
    }
}

TEST_F (DeckVideo, TheLocalClockBridgesASilentPlayerAndStopsAtTheEnd)
{
    view.loadYouTubeVideo (result ("abcdefghijk", "x", "y", 10));
    auto t = testAccess (view);
    const auto now = juce::Time::getMillisecondCounter();

    // A report 1 s ago: the player speaks for itself.
    t.handlePlayerReport (1, 4.0, 10.0);
    t.lastReportMs = now - 1000;
    t.lastClockMs = now - 500;
    t.advanceVideoClock();
    EXPECT_DOUBLE_EQ (t.videoTime, 4.0);

    // Silent for 1.5 s: the clock moves on by the tick's time.
    t.lastReportMs = now - 1600;
    t.lastClockMs = juce::Time::getMillisecondCounter() - 500;
    t.advanceVideoClock();
    EXPECT_NEAR (t.videoTime, 4.5, 0.05);

    // A tick gap of 5 s or more is a jump, not playing time.
    t.lastClockMs = juce::Time::getMillisecondCounter() - 6000;
    t.advanceVideoClock();
    EXPECT_NEAR (t.videoTime, 4.5, 0.05);

    // Stops exactly at the known length.
    t.lastClockMs = juce::Time::getMillisecondCounter() - 4000;
    t.advanceVideoClock();
    t.lastClockMs = juce::Time::getMillisecondCounter() - 4000;
    t.advanceVideoClock();
    EXPECT_DOUBLE_EQ (t.videoTime, 10.0);
    EXPECT_FALSE (view.isVideoPlaying());
}

TEST_F (DeckVideo, PlayCueJogAndOverviewDriveTheVideo)
{
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);
    log.clear();

    view.togglePlay();
    EXPECT_FALSE (view.isVideoPlaying());
    view.togglePlay();
    EXPECT_TRUE (view.isVideoPlaying());
    view.scrubVideo (1.8);                 // one turn of the jog wheel
    view.scrubVideo (-5.0);                // never before the start
    t.overview.onSeek (300.0);             // never past the end
    view.cue();
    view.setVideoVolume (0.25f);
    view.setVideoPlaying (true);
    view.pauseVideoForVisibility ("test");
    view.pauseVideoForVisibility ("again");   // nothing plays: nothing to pause
    EXPECT_EQ (log.joinIntoString (", "),
               "pause, play, seek 1.80, seek 0.00, seek 215.00, pause, seek 0.00, volume 0.25, play, pause");
    EXPECT_FALSE (view.isVideoPlaying());
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 0.0);
}

TEST_F (DeckVideo, VideoStopsTheAudioAndAnAudioLoadEndsTheVideo)
{
    const auto track = deckfixtures::makeTrack();
    ASSERT_TRUE (deckfixtures::loadTrack (engine.deck1, track));
    engine.deck1.play();
    view.loadYouTubeVideo (result ("abcdefghijk"));
    EXPECT_FALSE (engine.deck1.playing.load());
    EXPECT_TRUE (engine.deck1.loaded.load()) << "the track stays loaded";

    // Play on a video deck never starts the audio under it.
    view.togglePlay();
    view.togglePlay();
    EXPECT_FALSE (engine.deck1.playing.load());

    ASSERT_TRUE (view.loadFile (track));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! view.isVideoMode(); }, 20000));
    EXPECT_EQ (testAccess (view).videoPlayer, nullptr) << "view mode 0 deletes the player";
    EXPECT_TRUE (log.contains ("unload"));
    EXPECT_TRUE (view.getVideoId().isEmpty());

    // In the big-deck view the player stays, hidden, for the next video.
    view.setVideoDisplayMode (1);
    view.loadYouTubeVideo (result ("abcdefghijk"));
    ASSERT_TRUE (view.loadFile (track));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! view.isVideoMode(); }, 20000));
    ASSERT_NE (testAccess (view).videoPlayer, nullptr);
    EXPECT_FALSE (testAccess (view).videoPlayer->isVisible());
}

TEST_F (DeckVideo, TapTempoTakesTheMedianOfTheLastTaps)
{
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);

    struct Case { std::vector<float> intervals; const char* shown; };
    const Case cases[] = {
        { { 500.0f, 500.0f }, "120.0" },
        { { 250.0f, 250.0f, 250.0f }, "200.0" },       // 240 clamped to 200
        { { 1200.0f, 1200.0f }, "60.0" },              // 50 clamped to 60
        { { 400.0f, 600.0f, 500.0f, 450.0f }, "120.0" } // upper median 500
    };
    for (const auto& c : cases)
    {
        t.tapIntervals = c.intervals;
        t.tapIntervals.pop_back();
        t.lastTapMs = juce::Time::getMillisecondCounter() - (juce::uint32) c.intervals.back();
        t.tapTempo();
        EXPECT_EQ (t.bpmLabel.getText(), c.shown);
        EXPECT_EQ (t.tempoLabel.getText(), c.shown);
    }

    // Taps closer than 200 ms are ignored; a pause over 2 s starts over.
    const auto before = t.tapIntervals.size();
    t.lastTapMs = juce::Time::getMillisecondCounter() - 150;
    t.tapTempo();
    EXPECT_EQ (t.tapIntervals.size(), before);
    t.lastTapMs = juce::Time::getMillisecondCounter() - 2500;
    t.tapTempo();
    EXPECT_TRUE (t.tapIntervals.empty());
}

TEST_F (DeckVideo, VideoAndJogShareTheJogArea)
{
    struct Case { R area, jog, video; };
    const Case cases[] = {
        { { 0, 0, 600, 250 }, { 390, 0, 210, 250 }, { 0, 18, 382, 214 } },
        { { 0, 0, 300, 400 }, { 0, 220, 300, 180 }, { 0, 22, 300, 168 } },
        { { 78, 90, 367, 297 }, { 317, 90, 128, 297 }, { 78, 174, 231, 129 } },
    };
    for (const auto& c : cases)
    {
        const auto layout = DeckComponent::videoLayoutFor (c.area);
        EXPECT_EQ (layout.jog, c.jog) << c.area.toString();
        EXPECT_EQ (layout.video, c.video) << c.area.toString();
    }

    // In the deck itself, and with the whole deck in "video only".
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);
    EXPECT_EQ (t.jogWheel.getBounds(), R (317, 90, 128, 297));
    EXPECT_EQ (t.videoPlayer->getBounds(), R (78, 174, 231, 129));
    view.setVideoDisplayMode (2);
    EXPECT_EQ (t.videoPlayer->getBounds(), view.getLocalBounds());
    EXPECT_FALSE (t.jogWheel.isVisible());
    EXPECT_FALSE (t.playButton.isVisible());
    EXPECT_TRUE (log.contains ("mode 2"));
    view.setVideoDisplayMode (7);
    EXPECT_EQ (view.getVideoDisplayMode(), 2);
}

TEST_F (DeckVideo, AFailedDownloadFallsBackToThePlayerOrSaysSo)
{
    services.audioMode = true;
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);
    EXPECT_TRUE (t.downloading);
    EXPECT_EQ (t.statusText, "Downloading YouTube audio...");
    ASSERT_TRUE (services.pendingDownload);
    services.pendingDownload ({}, false, "Sign in to confirm");
    EXPECT_TRUE (view.isVideoMode());
    EXPECT_FALSE (t.downloading);
    EXPECT_EQ (t.noticeText, "YouTube blocked audio extraction; playing with the embedded player");
    EXPECT_EQ (t.noticeDetail, "Sign in to confirm");
    EXPECT_FALSE (t.noticeBounds.isEmpty());

    // Without a web view: no player, no video mode, and the failure stays in
    // sight.
    DeckComponent other { 1, engine.deck2, engine, juce::Colour (148, 163, 184) };
    other.setOnlineServices (&services);
    other.setSize (453, 471);
    services.calls.browser = false;
    services.pendingDownload = nullptr;
    other.loadYouTubeVideo (result ("bcdefghijkl"));
    ASSERT_TRUE (services.pendingDownload);
    const int aliveBefore = services.calls.alive;
    services.pendingDownload ({}, false, {});
    auto o = testAccess (other);
    EXPECT_FALSE (other.isVideoMode());
    EXPECT_EQ (o.videoPlayer, nullptr);
    EXPECT_EQ (services.calls.alive, aliveBefore);
    EXPECT_FALSE (o.downloading);
    EXPECT_EQ (o.statusText, "Download failed");
    EXPECT_EQ (o.noticeText, "Download failed");
}

// When the extractor itself could not be fetched, the headline says so and
// the detail says why; the video site is not blamed.
TEST_F (DeckVideo, AFailedExtractorDownloadIsNotBlamedOnTheVideoSite)
{
    services.audioMode = true;
    services.extractor = false;
    view.loadYouTubeVideo (result ("abcdefghijk"));
    ASSERT_TRUE (services.pendingDownload);
    const juce::String why = "Could not download the yt-dlp extractor: the server redirected the download too many times "
                             "(a redirect loop); nothing was installed";
    services.pendingDownload ({}, false, why);
    auto t = testAccess (view);
    EXPECT_TRUE (view.isVideoMode());
    EXPECT_EQ (t.noticeText, "Could not download the audio extractor (yt-dlp); playing with the embedded player");
    EXPECT_EQ (t.noticeDetail, why);
}

TEST_F (DeckVideo, DebugLogsAreWrittenOnlyWhenAsked)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("Dravik");
    const auto layoutLog = folder.getChildFile ("video-layout.log");
    const auto playerLog = folder.getChildFile ("video-player.log");
    layoutLog.deleteFile();
    playerLog.deleteFile();

    unsetenv ("DRAVIK_DEBUG_LAYOUT");
    view.loadYouTubeVideo (result ("abcdefghijk"));
    view.setVideoPlaying (false);
    EXPECT_FALSE (layoutLog.exists());
    EXPECT_FALSE (playerLog.exists());

    setenv ("DRAVIK_DEBUG_LAYOUT", "1", 1);
    view.resized();
    view.setVideoPlaying (true);
    unsetenv ("DRAVIK_DEBUG_LAYOUT");

    EXPECT_EQ (layoutLog.loadFileAsString(), "deck1 zona=78 90 367 297 video=78 174 231 129 jog=317 90 128 297\r\n");
    const auto line = playerLog.loadFileAsString();
    EXPECT_TRUE (line.endsWith (" deck1 tap plato -> play\r\n")) << line;
    const auto stamp = line.upToFirstOccurrenceOf (" ", false, false);
    juce::StringArray parts;
    parts.addTokens (stamp, ":", {});
    ASSERT_EQ (parts.size(), 3) << stamp;
    EXPECT_EQ (parts[1].length(), 2);
    EXPECT_EQ (parts[2].length(), 2);
    EXPECT_FALSE (parts[0].startsWith ("0") && parts[0].length() > 1);
}

TEST_F (DeckVideo, ACachedAudioResultPlaysOnceItIsInUnderTheVideosNames)
{
    services.audioMode = true;
    const auto audio = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("abcdefghijk.wav");
    ASSERT_TRUE (testaudio::writeSineWav (audio, 44100.0, 2, 44100 * 10, 440.0));
    services.cachedFile = audio;

    struct Case { bool stoppedTrackFirst; };
    for (const auto c : { Case { false }, Case { true } })
    {
        if (c.stoppedTrackFirst)
        {
            ASSERT_TRUE (deckfixtures::loadTrack (engine.deck1, deckfixtures::makeTrack()));
            ASSERT_FALSE (engine.deck1.playing.load());
        }
        view.loadYouTubeVideo (result ("abcdefghijk", "Some Artist - Some Song\nLive", "Some Channel"));
        EXPECT_FALSE (engine.deck1.playing.load()) << "nothing plays before the new track is in";
        ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.deck1.loadedFile == audio && ! engine.deck1.loading.load(); }, 20000));
        EXPECT_TRUE (runMessageLoopUntil ([&] { return engine.deck1.playing.load(); }, 20000)) << "autoplay once the track is in";
        EXPECT_EQ (view.getTitleText(), "Some Song Live") << "the video's title, on one line, not the file's";
        EXPECT_EQ (view.getArtistText(), "Some Artist");

        engine.deck1.stop();
    }
}

TEST_F (DeckVideo, AStopDuringTheLoadOrANewerLoadCancelsTheAutoplay)
{
    services.audioMode = true;
    const auto audio = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("bcdefghijkl.wav");
    ASSERT_TRUE (testaudio::writeSineWav (audio, 44100.0, 2, 44100 * 10, 440.0));
    services.cachedFile = audio;

    // The user pauses the track still playing while the new one loads.
    ASSERT_TRUE (deckfixtures::loadTrack (engine.deck1, deckfixtures::makeTrack()));
    engine.deck1.play();
    view.loadYouTubeVideo (result ("bcdefghijkl"));
    view.togglePlay();
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.deck1.loadedFile == audio && ! engine.deck1.loading.load(); }, 20000));
    runMessageLoopFor (50);
    EXPECT_FALSE (engine.deck1.playing.load());
    EXPECT_EQ (view.getTitleText(), "Some Song");

    // A plain file dropped while the video's audio loads takes over, without autoplay.
    const auto track = deckfixtures::makeTrack();
    view.loadYouTubeVideo (result ("bcdefghijkl"));
    ASSERT_TRUE (view.loadFile (track));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.deck1.loadedFile == track && ! engine.deck1.loading.load(); }, 20000));
    runMessageLoopFor (50);
    EXPECT_FALSE (engine.deck1.playing.load());
    EXPECT_NE (view.getTitleText(), "Some Song");
}

TEST_F (DeckVideo, LineBreaksInAVideosNamesStayOnOneLine)
{
    view.loadYouTubeVideo (result ("abcdefghijk", "First line\r\nsecond\tline\n", juce::String::fromUTF8 ("Chan\nnel \xe2\x80\xa8 name")));
    EXPECT_EQ (view.getTitleText(), "First line second line");
    EXPECT_EQ (view.getArtistText(), "Chan nel name");
    EXPECT_FALSE (view.getArtistText().containsAnyOf ("\r\n\t"));
}

TEST_F (DeckVideo, AVideoDecksContextHasNoFileAndOnlyATappedTempo)
{
    const auto track = deckfixtures::makeTrack();
    ASSERT_TRUE (view.loadFile (track));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.deck1.loaded.load() && ! engine.deck1.loading.load(); }, 20000));
    runMessageLoopFor (50);
    ASSERT_GT (engine.deck1.currentBpm.load(), 0.0);
    EXPECT_DOUBLE_EQ (view.getContextBpm(), engine.deck1.currentBpm.load());
    EXPECT_EQ (view.getContextFile(), track);

    view.loadYouTubeVideo (result ("abcdefghijk", "Video Song", "Video Channel"));
    ASSERT_TRUE (engine.deck1.loaded.load()) << "the audio file stays under the video";
    EXPECT_EQ (view.getContextBpm(), 0.0);
    EXPECT_EQ (view.getContextFile(), juce::File());

    testAccess (view).tappedBpm = 126.0;
    EXPECT_DOUBLE_EQ (view.getContextBpm(), 126.0);
}

TEST_F (DeckVideo, TheCoverTileShowsTheVideoNotThePreviousTrack)
{
    const auto track = deckfixtures::makeTrack();
    ASSERT_TRUE (view.loadFile (track));
    ASSERT_TRUE (runMessageLoopUntil ([&] { return engine.deck1.loaded.load() && ! engine.deck1.loading.load(); }, 20000));
    runMessageLoopFor (50);

    const auto& cover = testAccess (view).coverImage;
    const auto previous = getArtwork ("Some Title", 256);
    ASSERT_EQ (view.getTitleText(), "Some Title");
    ASSERT_EQ (cover.getPixelAt (128, 128), previous.getPixelAt (128, 128));

    // No thumbnail comes (the fake services have none): the tile shows the
    // video's own placeholder, drawn from its title.
    view.loadYouTubeVideo (result ("abcdefghijk", "Zebra Dance", "Video Channel"));
    const auto expected = getArtwork ("Zebra Dance", 256);
    ASSERT_TRUE (cover.isValid());
    int same = 0, samePrevious = 0;
    for (int y = 8; y < 256; y += 16)
        for (int x = 8; x < 256; x += 16)
        {
            same += cover.getPixelAt (x, y) == expected.getPixelAt (x, y) ? 1 : 0;
            samePrevious += cover.getPixelAt (x, y) == previous.getPixelAt (x, y) ? 1 : 0;
        }
    EXPECT_EQ (same, 256) << "the tile is the video's placeholder";
    EXPECT_LT (samePrevious, 256);
}

// The player's page ended under it (a crash, a kill): the deck has it
// reload the video at the deck's position, playing as it was, and its clock
// waits for the reloaded player. A page that keeps ending is given up after
// three reloads in a minute: the deck stops claiming to play and says so;
// PLAY loads the video again.
TEST_F (DeckVideo, AnEndedPageIsReloadedAtTheDecksPositionOrTheDeckSaysTheVideoStopped)
{
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);
    ASSERT_NE (t.videoPlayer, nullptr);
    t.handlePlayerReport (1, 83.4, 215.0);
    log.clear();

    t.videoPlayer->onVideoLost();
    EXPECT_EQ (log.joinIntoString ("|"), "reload 83.40 play");
    EXPECT_TRUE (view.isVideoPlaying());
    staleClockTick();
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 83.4) << "the clock waits for the reloaded player";
    t.handlePlayerReport (1, 83.0, 215.0);
    staleClockTick();
    EXPECT_NEAR (view.getVideoTime(), 84.0, 0.01) << "and bridges it again once it speaks";

    // Paused, the reload is paused too.
    view.togglePlay();
    log.clear();
    t.videoPlayer->onVideoLost();
    EXPECT_EQ (log.joinIntoString ("|"), "reload 84.00 paused");
    view.togglePlay();
    t.handlePlayerReport (1, 84.0, 215.0);
    log.clear();

    // The third reload in the minute is the last.
    t.videoPlayer->onVideoLost();
    EXPECT_EQ (log.joinIntoString ("|"), "reload 84.00 play");
    EXPECT_TRUE (t.noticeText.isEmpty());
    t.videoPlayer->onVideoLost();
    EXPECT_EQ (log.joinIntoString ("|"), "reload 84.00 play") << "no fourth reload";
    EXPECT_FALSE (view.isVideoPlaying());
    EXPECT_EQ (t.noticeText, "The video stopped");
    EXPECT_EQ (t.noticeDetail, "Its page stopped working; press PLAY to load it again");
    view.resized();
    EXPECT_FALSE (t.noticeBounds.isEmpty());
    staleClockTick();
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 84.0) << "no clock runs for a lost video";
    t.timerCallback();
    EXPECT_EQ (t.playButton.getText(), "PLAY");

    // PLAY brings it back, with a fresh allowance.
    log.clear();
    view.togglePlay();
    EXPECT_EQ (log.joinIntoString ("|"), "reload 84.00 play");
    EXPECT_TRUE (view.isVideoPlaying());
    EXPECT_TRUE (t.noticeText.isEmpty());
    t.handlePlayerReport (1, 84.0, 215.0);
    log.clear();
    for (int i = 0; i < 3; ++i)
        t.videoPlayer->onVideoLost();
    EXPECT_EQ (log.size(), 3);

    // Without a web view there is nothing to reload.
    view.loadYouTubeVideo (result ("bcdefghijkl"));
    services.calls.browser = false;
    log.clear();
    t.videoPlayer->onVideoLost();
    EXPECT_EQ (log.joinIntoString ("|"), "");
    EXPECT_FALSE (view.isVideoPlaying());
    EXPECT_EQ (t.noticeText, "The video stopped");
}

// A reloaded page that never reports (no network, an embed the site refuses,
// a web view that hangs): the deck holds its clock for it while it claims to
// play, but only up to 10 s once the page itself has loaded, or a minute in
// all; then it drops the page, stops claiming to play and says so. Time spent
// paused is not waiting: a paused player need not report.
TEST_F (DeckVideo, AReloadedPageThatNeverReportsIsGivenUpAfterTenSecondsOfClaimingToPlay)
{
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);
    ASSERT_NE (t.videoPlayer, nullptr);
    t.handlePlayerReport (1, 83.4, 215.0);
    log.clear();

    // The web view takes its time to come up (a new helper on a loaded
    // machine): half a minute is not a failure yet.
    services.calls.pageLoaded = false;
    t.videoPlayer->onVideoLost();
    ASSERT_EQ (log.joinIntoString ("|"), "reload 83.40 play");
    for (int i = 0; i < 30; ++i)
        staleClockTick();
    EXPECT_TRUE (view.isVideoPlaying());
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 83.4);

    services.calls.pageLoaded = true;
    for (int i = 0; i < 8; ++i)
        staleClockTick();
    EXPECT_TRUE (view.isVideoPlaying()) << "8 s after the page loaded is not a failure yet";

    view.togglePlay();
    for (int i = 0; i < 20; ++i)
        staleClockTick();
    EXPECT_TRUE (t.noticeText.isEmpty()) << "paused, the deck claims nothing";
    view.togglePlay();
    log.clear();

    int ticks = 0;
    while (view.isVideoPlaying() && ticks < 10)
    {
        staleClockTick();
        ++ticks;
    }
    EXPECT_FALSE (view.isVideoPlaying());
    EXPECT_EQ (ticks, 2) << "8 s playing, 20 s paused, then 2 s playing";
    EXPECT_EQ (log.joinIntoString ("|"), "drop") << "a page that loads after all would play unseen";
    EXPECT_EQ (t.noticeText, "The video stopped");
    EXPECT_EQ (t.noticeDetail, "Its page did not answer when reloaded; press PLAY to load it again");
    t.timerCallback();
    EXPECT_EQ (t.playButton.getText(), "PLAY");
    staleClockTick();
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 83.4) << "no clock runs for a lost video";

    // What the dropped page said on its way out changes nothing.
    t.handlePlayerReport (1, 90.0, 215.0);
    EXPECT_FALSE (view.isVideoPlaying());
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 83.4);

    // PLAY loads it again at the position; a page that reports ends the wait
    // for good.
    log.clear();
    view.togglePlay();
    EXPECT_EQ (log.joinIntoString ("|"), "reload 83.40 play");
    EXPECT_TRUE (t.noticeText.isEmpty());
    for (int i = 0; i < 9; ++i)
        staleClockTick();
    t.handlePlayerReport (1, 83.5, 215.0);
    for (int i = 0; i < 30; ++i)
        staleClockTick();
    EXPECT_TRUE (view.isVideoPlaying());
    EXPECT_TRUE (t.noticeText.isEmpty());
    EXPECT_GT (view.getVideoTime(), 110.0) << "the clock bridges the silent player again";

    // A web view that never shows the page is given up after a minute.
    services.calls.pageLoaded = false;
    t.videoPlayer->onVideoLost();
    ticks = 0;
    while (view.isVideoPlaying() && ticks < 100)
    {
        staleClockTick();
        ++ticks;
    }
    EXPECT_EQ (ticks, 60);
    EXPECT_EQ (t.noticeText, "The video stopped");
}

// A video's first page waits like a reloaded one: the deck's clock stays at
// 0 until the player says whether it plays, and a page that never does (no
// network, an embed the site refuses) is given up 10 s after it loaded: the
// deck says the video could not start, stops claiming to play, and PLAY
// tries again. A video that started and then fails a reload says it stopped.
TEST_F (DeckVideo, AFirstPageThatNeverReportsIsAVideoThatCouldNotStart)
{
    view.loadYouTubeVideo (result ("abcdefghijk"));
    auto t = testAccess (view);
    ASSERT_NE (t.videoPlayer, nullptr);
    ASSERT_TRUE (view.isVideoPlaying()) << "autoplay is on";
    log.clear();

    // Before the page has loaded, half a minute is the web view coming up.
    services.calls.pageLoaded = false;
    for (int i = 0; i < 30; ++i)
        staleClockTick();
    EXPECT_TRUE (view.isVideoPlaying());
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 0.0) << "no clock runs before the player says it plays";

    // A report that carries no state (the unstarted player's) ends nothing.
    services.calls.pageLoaded = true;
    t.handlePlayerReport (-1, 0.0, 215.0);
    for (int i = 0; i < 9; ++i)
        staleClockTick();
    EXPECT_TRUE (view.isVideoPlaying()) << "9 s after the page loaded is not a failure yet";
    EXPECT_DOUBLE_EQ (view.getVideoTime(), 0.0);
    staleClockTick();
    EXPECT_FALSE (view.isVideoPlaying());
    EXPECT_EQ (log.joinIntoString ("|"), "drop");
    EXPECT_EQ (t.noticeText, "The video could not start");
    EXPECT_EQ (t.noticeDetail, "Its page did not answer; press PLAY to try again");
    t.timerCallback();
    EXPECT_EQ (t.playButton.getText(), "PLAY");
    view.resized();
    EXPECT_FALSE (t.noticeBounds.isEmpty());

    // PLAY tries again; a page that still never reports fails the same way.
    log.clear();
    view.togglePlay();
    EXPECT_EQ (log.joinIntoString ("|"), "reload 0.00 play");
    EXPECT_TRUE (t.noticeText.isEmpty());
    for (int i = 0; i < 10; ++i)
        staleClockTick();
    EXPECT_FALSE (view.isVideoPlaying());
    EXPECT_EQ (t.noticeText, "The video could not start");

    // Once the player has said it plays, the clock is the deck's again, and
    // a later reload that never reports is a video that stopped.
    view.togglePlay();
    t.handlePlayerReport (1, 0.5, 215.0);
    EXPECT_TRUE (t.noticeText.isEmpty());
    staleClockTick();
    EXPECT_NEAR (view.getVideoTime(), 1.5, 0.01) << "the clock bridges a silent player that started";
    t.videoPlayer->onVideoLost();
    for (int i = 0; i < 10; ++i)
        staleClockTick();
    EXPECT_EQ (t.noticeText, "The video stopped");
    EXPECT_EQ (t.noticeDetail, "Its page did not answer when reloaded; press PLAY to load it again");

    // A paused first load claims nothing and waits for ever; a new load
    // starts the count again, and the text follows the language.
    services.autoplay = false;
    view.loadYouTubeVideo (result ("bcdefghijkl"));
    for (int i = 0; i < 120; ++i)
        staleClockTick();
    EXPECT_TRUE (t.noticeText.isEmpty());
    struct Case { const char* language; const char* notice; const char* detail; };
    const Case cases[] = {
        { "es", "El video no pudo iniciarse", "Su p\xc3\xa1gina no respondi\xc3\xb3; pulsa PLAY para intentarlo de nuevo" },
        { "pt", "O v\xc3\xad" "deo n\xc3\xa3o p\xc3\xb4" "de ser iniciado", "A p\xc3\xa1gina dele n\xc3\xa3o respondeu; pressione PLAY para tentar de novo" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.language);
        getSettingsFile().replaceWithText (juce::String ("{\"language\": \"") + c.language + "\", \"onboardingDone\": true}");
        LanguageManager::getInstance().loadFromSettings();
        view.loadYouTubeVideo (result ("bcdefghijkl"));
        view.togglePlay();   // PLAY on a page that has not answered yet
        for (int i = 0; i < 10; ++i)
            staleClockTick();
        EXPECT_EQ (t.noticeText, juce::String::fromUTF8 (c.notice));
        EXPECT_EQ (t.noticeDetail, juce::String::fromUTF8 (c.detail));
    }
}
