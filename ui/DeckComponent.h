#pragma once

#include "common/LanguageManager.h"
#include "common/YouTubeSearchResult.h"
#include "ui/DjButton.h"
#include "ui/DjLookAndFeel.h"
#include "ui/DeckOnlineServices.h"
#include "ui/DeckVideoPlayer.h"
#include "ui/FrameDriver.h"
#include "ui/JogWheel.h"
#include "ui/JogWheelVideoHost.h"
#include "ui/OverviewWaveform.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <array>
#include <memory>
#include <vector>

class AudioEngine;
class DeckPlayer;

// The whole interface of one deck: title, artist, remaining time, key and
// tempo, the cover tile, the overview waveform, the jog wheel, PLAY and CUE,
// four hot cues, a beat loop and the pitch column; the drop target for
// library rows, files and YouTube results. Every control acts on the deck's
// player; while the deck plays (and for a moment after any action on it) the
// shared frame driver has it read the player back at 30 Hz, so that changes
// made from MIDI or by automix show. At rest it reads nothing.
class DeckComponent : public juce::Component,
                      public juce::FileDragAndDropTarget,
                      public juce::DragAndDropTarget,
                      private FrameDriver::Client,
                      private LanguageManager::Listener,
                      public JogWheelVideoHost
{
public:
    DeckComponent (int deckIndex, DeckPlayer& player, AudioEngine& engine, juce::Colour accent);
    ~DeckComponent() override;

    // The deck's video button: the deck's index.
    std::function<void (int)> onVideoClicked;
    // After every successful load: the file and the track's own tempo.
    std::function<void (const juce::File&, double bpm)> onTrackLoaded;

    // Starts loading a track on the deck's loader thread and shows it once it
    // is in (onTrackLoaded then reports it); false (and nothing changed) when
    // there is no such file. A file the player refuses leaves the deck's track
    // as it was, and the deck shows why in its notice box until its next load.
    bool loadFile (const juce::File& file);
    void loadYouTubeVideo (const YouTubeSearchResult& result);
    void togglePlay();
    void cue();
    bool isPlaying() const;

    void refreshHotCueButtons();
    void updateTransportDisplay();
    void updateKeyButton();

    void setVideoDisplayMode (int mode);
    int getVideoDisplayMode() const noexcept { return videoDisplayMode; }
    void setVideoVolume (float volume);
    float getVideoVolume() const noexcept { return videoVolume; }
    void pauseVideoForVisibility (const juce::String& reason);
    juce::Rectangle<int> getVideoScreenBounds() const;
    void debugLog (const juce::String& message);

    // JogWheelVideoHost
    bool isVideoMode() const override     { return videoMode; }
    bool isVideoPlaying() const override  { return videoPlaying; }
    double getVideoTime() const override  { return videoTime; }
    void scrubVideo (double deltaSeconds) override;
    void setVideoPlaying (bool play) override;

    const juce::String& getVideoId() const noexcept { return videoId; }

    // What the deck's track context for smart automix carries: on a
    // video deck the tapped tempo (0 until tapped) and no file, since the
    // audio file left loaded under the video is not what plays; else the
    // player's tempo and file (none when nothing is loaded).
    double getContextBpm() const;
    juce::File getContextFile() const;
    // The tempo the deck's readouts show: on a video deck the tapped tempo,
    // else the tempo played (DeckPlayer::playedBpm); 0 while a load runs or
    // nothing is loaded.
    double getShownBpm() const;

    // The current texts of the title, artist and key labels.
    juce::String getTitleText() const  { return titleLabel.getText(); }
    juce::String getArtistText() const { return artistLabel.getText(); }
    juce::String getKeyText() const    { return keyLabel.getText(); }

    int getDeckIndex() const noexcept { return deckIndex; }

    // The online services behind YouTube results (player, settings, download,
    // thumbnails, metadata); without them a YouTube result cannot play.
    void setOnlineServices (DeckOnlineServices* services) noexcept { onlineServices = services; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;

    // Video layout inside a jog area: where the jog wheel and the video go.
    struct VideoLayout
    {
        juce::Rectangle<int> zone, video, jog;
    };
    static VideoLayout videoLayoutFor (juce::Rectangle<int> area);

    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void fileDragEnter (const juce::StringArray& files, int x, int y) override;
    void fileDragExit (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;

    // Display formats: "-MM:SS.t" of the remaining time ("00:00.0" without a
    // track), a tempo with one decimal, the pitch with its sign.
    static juce::String remainingTimeText (double lengthSeconds, double positionSeconds);
    static juce::String pitchText (float percent);
    // Drops: an audio file's extension (any case); the first path that is an
    // existing file; the fields of a "yt:" description after its prefix.
    static bool isAcceptedAudioPath (const juce::String& path);
    static juce::File firstExistingFile (const juce::StringArray& paths);
    static YouTubeSearchResult parseYouTubeDescription (const juce::String& fields);
    // The video of a whole "yt:" description; accepted is false for any
    // other text and for an id that is not a valid video id.
    static YouTubeSearchResult youTubeDropFor (const juce::String& description, bool& accepted);
    // The title and artist shown for a track's tags.
    static void displayNames (juce::String title, juce::String artist, juce::String& titleOut, juce::String& artistOut);

    static constexpr int minLoopBeats = 1, maxLoopBeats = 32;

    // The pitch column: SYNC, KEY and the two readouts above the fader, the
    // nudge buttons below it. Below a fader of the shortest height the
    // column stands the fader beside the rest, in a strip of its own width.
    static constexpr int columnHeightAbove = 86, columnHeightBelow = 26;
    static constexpr int shortestPitchFader = 84, besideFaderWidth = 30;

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    const int deckIndex;
    DeckPlayer& deck;
    int videoDisplayMode = 0;
    int timerTicks = 0;
    juce::uint32 lastTapMs = 0;
    double tappedBpm = 0.0;
    std::vector<float> tapIntervals;
    AudioEngine& engine;
    const juce::Colour accent;
    bool dragOver = false;
    bool videoMode = false, videoPlaying = false, downloading = false;
    double downloadProgress = 0.0;
    juce::String statusText, videoId;
    double videoTime = 0.0, videoDuration = 0.0;
    juce::uint32 lastClockMs = 0, lastReportMs = 0;
    // Every page the player is shown (a video's first load, a reload after
    // its page ended under it, PLAY after the video was given up) is waited
    // for: the deck's clock stays until the page's player reports its state,
    // and a page that leaves the deck claiming to play without one for 10 s
    // after it loaded (or a minute in all) failed. An ended page is reloaded
    // at the deck's position, at most a few times a minute. A failed or lost
    // video is given up until PLAY or the next load, and the notice says so.
    std::vector<juce::uint32> videoReloads;
    bool videoAwaitingPlayer = false, videoLost = false;
    // The player has reported its state since this video was loaded: a page
    // that never answers then failed a reload, else the video never started.
    bool videoStarted = false;
    // How long the awaited page has left the deck claiming to play without a
    // report: in all, and since the page itself loaded.
    int videoWaitMs = 0, videoAnswerWaitMs = 0;
    juce::String noticeText, noticeDetail;
    juce::Rectangle<int> noticeBounds;
    float videoVolume = 1.0f;
    DeckOnlineServices* onlineServices = nullptr;
    std::unique_ptr<DeckVideoPlayer> videoPlayer;

    juce::Label titleLabel, artistLabel, timeLabel, keyLabel, bpmLabel;
    OverviewWaveform overview;
    JogWheel jogWheel;
    DjButton syncButton { "SYNC" };
    DjButton keyButton { "KEY" };
    juce::Label tempoLabel, pitchLabel;
    juce::Slider pitchSlider;
    DjButton nudgeDownButton { "nudgeDown" };
    DjButton nudgeUpButton { "nudgeUp" };
    DjButton playButton { "PLAY" };
    DjButton cueButton { "CUE" };
    DjButton loopHalveButton { "loopHalve" };
    DjButton loopButton { "loop" };
    DjButton loopDoubleButton { "loopDouble" };
    juce::Label hotCueLabel;
    std::array<DjButton, 4> hotCueButtons { DjButton ("1"), DjButton ("2"), DjButton ("3"), DjButton ("4") };
    std::array<juce::uint8, 4> hotCueState { 0xFF, 0xFF, 0xFF, 0xFF };
    int loopBeats = 4;
    juce::Image coverImage;
    DjLookAndFeel lookAndFeel;

    // One refresh from the player: jog angle, transport, overview, hot cues.
    void timerCallback();
    void hotCueClicked (int index);
    void hotCueRightClicked (int index);
    void changeLoopBeats (bool doubleIt);
    void toggleLoop();
    void nudge (float bend);

    bool frameTick() override;

    // What a load started for a YouTube result brings with it: the video's
    // names and picture (the downloaded file has no tags of its own), and
    // whether the deck plays once the new track is in. A newer load replaces
    // it; the user's pause or CUE during the load drops the play request.
    struct LoadIntent
    {
        juce::String videoId, title, artist, thumbnailUrl;
        bool playWhenLoaded = false;
    };
    LoadIntent loadIntent;
    // The video whose audio the loaded track is (empty for any other track):
    // its thumbnail may still arrive after the load.
    juce::String trackVideoId;
    bool startLoad (const juce::File& file, LoadIntent intent);
    void showLoadedTrack (const juce::File& file, bool ok);
    void showLoadRefusal (const juce::File& file, const juce::String& reason);
    void clearLoadRefusal();
    static juce::String loadRefusalTitle (const juce::File& file);
    juce::File refusedFile;   // the file whose refusal the notice box shows
    juce::String previousTitle, previousArtist;   // shown again when a load fails

    // While a load runs the deck shows none of the figures of the track it
    // leaves (key, tempo, pitch, time): they are taken off when the load
    // starts and shown again only when it fails.
    struct TrackFigures
    {
        juce::String key, bpm, tempo, pitch, time;
        juce::Colour keyText, keyBackground, keyOutline;
        double jogBpm = 0.0;
    };
    TrackFigures previousFigures;
    void hideTrackFigures();
    void showPreviousFigures();

    void languageChanged() override;
    void layoutVideoAndJog (juce::Rectangle<int> area);

    // Video mode (DeckComponentVideo.cpp).
    void seekVideo (double seconds);
    bool fallbackToEmbeddedPlayer (const juce::String& id, const juce::String& title, const juce::String& artist,
                                   double seconds, bool autoplay, const juce::String& error);
    void hookVideoPlayerCallbacks();
    void handlePlayerReport (int state, double time, double duration);
    void handleVideoLost();
    void reloadVideoAtPosition (bool playing);
    void awaitPlayer();
    void pageNeverReported();
    void giveUpVideo (const juce::String& notice, const juce::String& detail);
    void reloadLostVideo();
    void resetVideoRecovery();
    void advanceVideoClock();
    void resolveVideoMetadataAsync (const juce::String& id);
    void tapTempo();
    void setVideoThumbnail (const juce::Image& image);
    void showVideoThumbnail (const juce::String& id, const juce::String& url);
    void leaveVideoMode();
    bool createVideoPlayer();
    void pauseDeckAudio();
    void dragEntered();
    void dragEnded();
    void setPitchLabel (float percent);
    void repaintOverviewIfChanged();
    juce::String emptyTitle() const;

    // What the overview last drew, so that it repaints only on a change.
    struct OverviewState
    {
        int playheadX = -1, loopX = -1, loopW = -1, cues = -1;
        bool loaded = false, loop = false;
        bool operator== (const OverviewState& o) const
        {
            return playheadX == o.playheadX && loopX == o.loopX && loopW == o.loopW && cues == o.cues
                   && loaded == o.loaded && loop == o.loop;
        }
    } shownOverview;

    juce::SharedResourcePointer<FrameDriver> frameDriver;
    FrameDriver::MouseWaker mouseWaker;
    bool oddFrame = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckComponent)
};
