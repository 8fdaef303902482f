// DeckComponent's YouTube side: a result loaded as audio (download) or as
// video (the embedded player in place of part of the jog area), the deck's
// own clock of the video position, transport and jog wheel on the video, the
// view modes, tap tempo and the debug logs. Message thread only, except the
// metadata worker, which touches nothing of the view and posts its result.
#include "ui/DeckComponent.h"

#include "common/BackgroundWork.h"
#include "common/TitleHelpers.h"
#include "common/YouTubeVideoId.h"
#include "engine/AudioEngine.h"
#include "ui/PlaceholderArtwork.h"

#include <algorithm>
#include <thread>

namespace
{
    const char* const placeholderPrefix = "YouTube Video (";

    juce::String downloadText()
    {
        return LanguageManager::choose ("Descargando audio de YouTube...", "Downloading YouTube audio...",
                                        "Baixando \xc3\xa1udio do YouTube...");
    }

    juce::String failureText()
    {
        return LanguageManager::choose ("Fallo al descargar audio", "Download failed",
                                        "Falha ao baixar \xc3\xa1udio");
    }

    juce::String fallbackNotice()
    {
        return LanguageManager::choose (
            "YouTube bloqueo la extraccion de audio; reproduciendo con el reproductor embebido",
            "YouTube blocked audio extraction; playing with the embedded player",
            "O YouTube bloqueou a extra\xc3\xa7\xc3\xa3o de \xc3\xa1udio; reproduzindo no player embutido");
    }

    juce::String videoStoppedNotice()
    {
        return LanguageManager::choose ("El video se detuvo", "The video stopped", "O v\xc3\xad" "deo parou");
    }

    juce::String videoStoppedDetail()
    {
        return LanguageManager::choose (
            "Su p\xc3\xa1gina dej\xc3\xb3 de funcionar; pulsa PLAY para cargarlo de nuevo",
            "Its page stopped working; press PLAY to load it again",
            "A p\xc3\xa1gina dele parou de funcionar; pressione PLAY para carreg\xc3\xa1-lo de novo");
    }

    juce::String videoNoAnswerDetail()
    {
        return LanguageManager::choose (
            "Su p\xc3\xa1gina no respondi\xc3\xb3 al recargarla; pulsa PLAY para cargarlo de nuevo",
            "Its page did not answer when reloaded; press PLAY to load it again",
            "A p\xc3\xa1gina dele n\xc3\xa3o respondeu ao ser recarregada; pressione PLAY para carreg\xc3\xa1-lo de novo");
    }

    juce::String videoNotStartedNotice()
    {
        return LanguageManager::choose ("El video no pudo iniciarse", "The video could not start",
                                        "O v\xc3\xad" "deo n\xc3\xa3o p\xc3\xb4" "de ser iniciado");
    }

    juce::String videoNotStartedDetail()
    {
        return LanguageManager::choose (
            "Su p\xc3\xa1gina no respondi\xc3\xb3; pulsa PLAY para intentarlo de nuevo",
            "Its page did not answer; press PLAY to try again",
            "A p\xc3\xa1gina dele n\xc3\xa3o respondeu; pressione PLAY para tentar de novo");
    }

    // Reloads of a page that keeps ending, within a minute, before the deck
    // gives the video up.
    constexpr size_t maxVideoReloads = 3;
    constexpr juce::uint32 videoReloadWindowMs = 60000;
    // How long a page (a first load or a reload) may leave the deck claiming
    // to play before its player reports. Once the page itself has loaded, what is left is the
    // embed player's own start: half a second here with every core five
    // times over-subscribed, a few seconds from the real site over a slow
    // line; no network or an embed the site refuses never gets further.
    // Before that the web view itself comes up: after the helper's own end a
    // new helper starts, 4 s here under load and up to 18 s with every core
    // five times over-subscribed; its failures are reported on their own,
    // and only a web view that hangs meets the longer bound.
    constexpr int videoReloadAnswerMs = 10000;
    constexpr int videoReloadViewMs = 60000;

    juce::String extractorMissingNotice()
    {
        return LanguageManager::choose (
            "No se pudo descargar el extractor de audio (yt-dlp); reproduciendo con el reproductor embebido",
            "Could not download the audio extractor (yt-dlp); playing with the embedded player",
            "N\xc3\xa3o foi poss\xc3\xadvel baixar o extrator de \xc3\xa1udio (yt-dlp); reproduzindo no player embutido");
    }

    // A remote text on one line: each run of line breaks, tabs and other
    // control characters becomes one blank (a label draws only the last line
    // of a text that holds breaks).
    juce::String singleLine (const juce::String& text)
    {
        juce::String out;
        bool inBreak = false;
        for (auto c : text)
        {
            const bool control = c < 0x20 || c == 0x7f || c == 0x2028 || c == 0x2029;
            if (control)
            {
                if (! out.endsWithChar (' '))
                    out << ' ';
                inBreak = true;
                continue;
            }
            if (inBreak && c == ' ')
                continue;   // blanks around a break join its one blank
            inBreak = false;
            out << juce::String::charToString (c);
        }
        return out.trim();
    }

    // The title and artist a deck shows for a YouTube result: placeholders
    // for what is missing, and an "Artist - Title" name split unless its
    // artist part is already the channel.
    void namesFor (const juce::String& id, const juce::String& resultTitle, const juce::String& channel,
                   juce::String& title, juce::String& artist, bool withPlaceholders = true)
    {
        title = singleLine (resultTitle);
        artist = singleLine (channel);
        if (withPlaceholders)
        {
            if (title.isEmpty())
                title = placeholderPrefix + id + ")";
            if (artist.isEmpty())
                artist = "YouTube DJ";
        }
        juce::String a, t;
        splitArtistTitle (title, a, t);
        if (a.isNotEmpty() && t.isNotEmpty()
            && (artist == "YouTube DJ" || artist == "YouTube" || artist == "YouTube Creator" || artist.isEmpty() || artist != a))
        {
            artist = a;
            title = t;
        }
    }

    juce::String rectText (juce::Rectangle<int> r)
    {
        return juce::String (r.getX()) + " " + juce::String (r.getY()) + " " + juce::String (r.getWidth()) + " "
               + juce::String (r.getHeight());
    }

    bool debugLogsOn()
    {
        return juce::SystemStats::getEnvironmentVariable ("DRAVIK_DEBUG_LAYOUT", {}) == "1";
    }

    juce::File debugLogFile (const char* name)
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile ("Dravik").getChildFile (name);
    }
}

//==============================================================================
void DeckComponent::loadYouTubeVideo (const YouTubeSearchResult& result)
{
    const auto id = result.videoId;
    // Ids go into file names, cache keys and the player page.
    if (! YouTubeVideoId::isValid (id) || onlineServices == nullptr)
        return;

    frameDriver->wake();
    clearLoadRefusal();
    // From here the deck shows this video (or its audio once it is in).
    trackVideoId.clear();
    const bool autoplay = onlineServices->getAutoplay();
    juce::String title, artist;
    namesFor (id, result.title, result.channel, title, artist);
    const double resultSeconds = result.durationSeconds >= 1 ? (double) result.durationSeconds : 0.0;

    if (onlineServices->isAudioPlaybackMode())
    {
        videoId = id;
        videoMode = videoPlaying = false;
        noticeText.clear();
        noticeDetail.clear();
        if (videoPlayer != nullptr)
        {
            videoPlayer->setVolume (0.0f);
            leaveVideoMode();
        }
        jogWheel.setVisible (true);

        titleLabel.setText (title, juce::dontSendNotification);
        artistLabel.setText (artist, juce::dontSendNotification);
        timeLabel.setText (result.durationText.isNotEmpty() ? result.durationText : juce::String ("--:--"),
                           juce::dontSendNotification);

        const auto cached = onlineServices->findCachedAudio (id);
        if (cached.existsAsFile())
        {
            downloading = false;
            downloadProgress = 0.0;
            // The track plays (with autoplay) when it is in, under the
            // video's names and picture: a play now would start the old one.
            startLoad (cached, { id, title, artist, result.thumbnailUrl, autoplay });
            titleLabel.setText (title, juce::dontSendNotification);
            artistLabel.setText (artist, juce::dontSendNotification);
            jogWheel.setTrackInfo (title, 0.0, accent);
            showVideoThumbnail (id, result.thumbnailUrl);
            resized();
            repaint();
            return;
        }

        deck.stop();
        downloading = true;
        downloadProgress = 0.05;
        statusText = downloadText();
        overview.setVideoState (false, 0.0, 0.0);
        jogWheel.setTrackInfo (title, 0.0, accent);
        showVideoThumbnail (id, result.thumbnailUrl);
        if (title.startsWith (placeholderPrefix))
            resolveVideoMetadataAsync (id);
        resized();
        repaint();

        juce::Component::SafePointer<DeckComponent> safe (this);
        onlineServices->downloadAudioAsync (id, title, artist,
            [safe, id] (float progress, const juce::String& text)
            {
                if (safe == nullptr || safe->videoId != id)
                    return;
                safe->downloadProgress = progress;
                safe->statusText = text;
                safe->repaint();
            },
            [safe, id, title, artist, autoplay, resultSeconds, url = result.thumbnailUrl] (const juce::File& file, bool ok, const juce::String& error)
            {
                if (safe == nullptr || safe->videoId != id)
                    return;
                safe->downloading = false;
                if (ok && file.existsAsFile())
                {
                    safe->startLoad (file, { id, title, artist, url, autoplay });
                    safe->titleLabel.setText (title, juce::dontSendNotification);
                    safe->artistLabel.setText (artist, juce::dontSendNotification);
                    safe->jogWheel.setTrackInfo (title, 0.0, safe->accent);
                    if (safe->onlineServices != nullptr)
                        safe->setVideoThumbnail (safe->onlineServices->getThumbnail (id, {}, nullptr));
                }
                else if (! safe->fallbackToEmbeddedPlayer (id, title, artist, resultSeconds, autoplay, error))
                {
                    safe->statusText = error.isNotEmpty() ? error : failureText();
                    // The download box is gone: the failure shows in the
                    // notice box until the next load.
                    safe->noticeText = failureText();
                    safe->noticeDetail = error;
                    safe->resized();
                }
                safe->repaint();
            });
        return;
    }

    // Video mode.
    if (videoPlayer == nullptr && ! createVideoPlayer())
        return;

    videoMode = true;
    videoPlaying = autoplay;
    downloading = false;
    downloadProgress = 0.0;
    noticeText.clear();
    noticeDetail.clear();
    resetVideoRecovery();
    videoStarted = false;
    awaitPlayer();
    videoId = id;
    videoTime = 0.0;
    videoDuration = resultSeconds;
    lastClockMs = juce::Time::getMillisecondCounter();
    lastReportMs = 0;
    overview.setVideoState (true, 0.0, videoDuration);

    deck.stop();

    videoPlayer->loadVideo (id, result.title, autoplay);
    videoPlayer->setVisible (true);
    jogWheel.setVisible (true);

    titleLabel.setText (title, juce::dontSendNotification);
    artistLabel.setText (artist, juce::dontSendNotification);
    // The cover tile and the record's label show this video: its letter
    // until (or unless) the thumbnail arrives, never the previous track's.
    coverImage = getArtwork (title, 256);
    jogWheel.setTrackInfo (title, 0.0, accent);
    showVideoThumbnail (id, result.thumbnailUrl);

    lastTapMs = 0;
    tappedBpm = 0.0;
    tapIntervals.clear();
    bpmLabel.setText ("--", juce::dontSendNotification);
    tempoLabel.setText ("--", juce::dontSendNotification);
    timeLabel.setText (result.durationText.isNotEmpty() ? result.durationText : juce::String ("--:--"),
                       juce::dontSendNotification);
    keyLabel.setText ("YT", juce::dontSendNotification);

    if (title.startsWith (placeholderPrefix))
        resolveVideoMetadataAsync (id);

    refreshHotCueButtons();
    resized();
    repaint();
}

bool DeckComponent::createVideoPlayer()
{
    if (onlineServices == nullptr)
        return false;
    videoPlayer = onlineServices->createVideoPlayer();
    if (videoPlayer == nullptr)
        return false;
    addAndMakeVisible (*videoPlayer);
    videoPlayer->toFront (false);
    videoPlayer->setMode (videoDisplayMode);
    hookVideoPlayerCallbacks();
    return true;
}

void DeckComponent::leaveVideoMode()
{
    videoMode = videoPlaying = false;
    resetVideoRecovery();
    if (videoPlayer == nullptr)
        return;
    videoPlayer->unload();
    videoPlayer->setVisible (false);
    // In the big-deck and video-only views the player stays for the next video.
    if (videoDisplayMode == 0)
        videoPlayer.reset();
}

void DeckComponent::pauseDeckAudio()
{
    if (deck.playing)
        deck.pause();
}

void DeckComponent::setVideoThumbnail (const juce::Image& image)
{
    if (! image.isValid())
        return;
    coverImage = image;
    jogWheel.setArtwork (image);
    repaint();
}

void DeckComponent::showVideoThumbnail (const juce::String& id, const juce::String& url)
{
    if (onlineServices == nullptr)
        return;
    juce::Component::SafePointer<DeckComponent> safe (this);
    setVideoThumbnail (onlineServices->getThumbnail (id, url, [safe] (const juce::String& readyId)
    {
        // A late picture counts while the deck shows that video or its
        // audio; after another load it is dropped.
        if (safe == nullptr || readyId.isEmpty() || safe->onlineServices == nullptr
            || (safe->videoId != readyId && safe->trackVideoId != readyId))
            return;
        safe->setVideoThumbnail (safe->onlineServices->getThumbnail (readyId, {}, nullptr));
    }));
}

bool DeckComponent::fallbackToEmbeddedPlayer (const juce::String& id, const juce::String& title, const juce::String&,
                                              double seconds, bool autoplay, const juce::String& error)
{
    if (videoPlayer == nullptr && ! createVideoPlayer())
        return false;
    if (! videoPlayer->hasBrowser())
    {
        videoPlayer.reset();
        return false;
    }

    deck.stop();
    videoMode = true;
    videoPlaying = autoplay;
    downloading = false;
    downloadProgress = 0.0;
    resetVideoRecovery();
    videoStarted = false;
    awaitPlayer();
    videoId = id;
    videoTime = 0.0;
    videoDuration = seconds >= 1.0 ? seconds : 0.0;
    lastClockMs = juce::Time::getMillisecondCounter();
    lastReportMs = 0;

    // The site refused the audio, or the extractor itself could not be
    // fetched: the headline says which, the detail says why.
    noticeText = onlineServices != nullptr && ! onlineServices->hasAudioExtractor() ? extractorMissingNotice() : fallbackNotice();
    noticeDetail = error;

    overview.setVideoState (true, 0.0, videoDuration);
    videoPlayer->loadVideo (id, title, autoplay);
    videoPlayer->setVisible (true);
    jogWheel.setVisible (true);
    updateTransportDisplay();

    if (title.startsWith (placeholderPrefix))
        resolveVideoMetadataAsync (id);
    refreshHotCueButtons();
    resized();
    repaint();
    return true;
}

void DeckComponent::hookVideoPlayerCallbacks()
{
    juce::Component::SafePointer<DeckComponent> safe (this);
    videoPlayer->onModeButton = [safe]
    {
        if (safe != nullptr && safe->onVideoClicked)
            safe->onVideoClicked (safe->deckIndex);
    };
    videoPlayer->onPlayerState = [safe] (int state, double time, double duration)
    {
        if (safe != nullptr)
            safe->handlePlayerReport (state, time, duration);
    };
    videoPlayer->onVideoLost = [safe]
    {
        if (safe != nullptr)
            safe->handleVideoLost();
    };
}

void DeckComponent::resetVideoRecovery()
{
    videoReloads.clear();
    videoAwaitingPlayer = videoLost = false;
    videoWaitMs = videoAnswerWaitMs = 0;
}

void DeckComponent::awaitPlayer()
{
    videoAwaitingPlayer = true;
    videoWaitMs = videoAnswerWaitMs = 0;
}

void DeckComponent::handleVideoLost()
{
    if (! videoMode || videoPlayer == nullptr || videoLost)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    videoReloads.erase (std::remove_if (videoReloads.begin(), videoReloads.end(),
                                        [now] (juce::uint32 at) { return now - at > videoReloadWindowMs; }),
                        videoReloads.end());
    if (videoPlayer->hasBrowser() && videoReloads.size() < maxVideoReloads)
    {
        videoReloads.push_back (now);
        debugLog ("pagina del video terminada: recarga en t=" + juce::String (videoTime, 2));
        reloadVideoAtPosition (videoPlaying);
        return;
    }

    debugLog ("pagina del video terminada: sin recarga");
    giveUpVideo (videoStoppedNotice(), videoStoppedDetail());
}

void DeckComponent::reloadVideoAtPosition (bool playing)
{
    awaitPlayer();
    videoPlayer->reloadVideo (videoTime, playing);
}

void DeckComponent::pageNeverReported()
{
    // The page is dropped: one that loads after all would play, unheard of.
    if (videoPlayer != nullptr)
        videoPlayer->dropPage();
    if (! videoStarted)
    {
        // A video whose player never spoke since it was loaded did not
        // start at all (no network, an embed the site refuses).
        debugLog ("pagina del video cargada: sin respuesta en t=" + juce::String (videoTime, 2));
        giveUpVideo (videoNotStartedNotice(), videoNotStartedDetail());
        return;
    }
    debugLog ("pagina del video recargada: sin respuesta");
    giveUpVideo (videoStoppedNotice(), videoNoAnswerDetail());
}

void DeckComponent::giveUpVideo (const juce::String& notice, const juce::String& detail)
{
    // Never a blank picture beside a running clock: the deck stops claiming
    // to play and says why.
    videoLost = true;
    videoAwaitingPlayer = false;
    videoPlaying = false;
    noticeText = notice;
    noticeDetail = detail;
    updateTransportDisplay();
    resized();
    repaint();
}

void DeckComponent::reloadLostVideo()
{
    if (videoPlayer == nullptr || ! videoPlayer->hasBrowser())
        return;
    resetVideoRecovery();
    noticeText.clear();
    noticeDetail.clear();
    videoPlaying = true;
    reloadVideoAtPosition (true);
    updateTransportDisplay();
    resized();
    repaint();
}

void DeckComponent::handlePlayerReport (int state, double time, double duration)
{
    // A given-up video's page is gone: what it said before it went is stale.
    if (! videoMode || videoPlayer == nullptr || videoLost)
        return;

    const auto now = juce::Time::getMillisecondCounter();
    lastReportMs = now;
    // The page's player speaks: the deck takes its times from here on, and
    // the wait for the page ends once it says whether it plays (a report
    // without a state, the unstarted player's included, ends nothing).
    if (state >= 0)
    {
        videoAwaitingPlayer = false;
        videoStarted = true;
    }
    frameDriver->wake();

    if (duration > 0.0 && std::abs (duration - videoDuration) > 0.25)
        videoDuration = duration;

    if (time >= 0.0)
    {
        videoTime = time;
        lastClockMs = now;
        overview.setVideoState (true, videoTime, videoDuration);
    }

    if (state >= 0)
    {
        // The embed player's states for playing and buffering.
        const bool playing = state == 1 || state == 3;
        if (playing != videoPlaying)
        {
            debugLog (juce::String ("player -> ") + (playing ? "playing" : "paused") + " t=" + juce::String (time, 2)
                      + " dur=" + juce::String (duration, 2));
            videoPlaying = playing;
        }
    }
}

void DeckComponent::advanceVideoClock()
{
    const auto now = juce::Time::getMillisecondCounter();
    const double dt = (double) (now - lastClockMs) / 1000.0;
    lastClockMs = now;
    // A page being loaded shows nothing yet: the position waits until its
    // player says whether it plays. While the deck says the video plays, it
    // waits a bounded time: a page that has not reported by then (no
    // network, an embed the site refuses, a web view that hangs) failed,
    // and the deck stops claiming to play. Only time spent claiming to play
    // counts, since a paused player need not report at all.
    if (videoAwaitingPlayer)
    {
        if (videoPlaying && dt > 0.0 && dt < 5.0)
        {
            const int ms = (int) (dt * 1000.0);
            videoWaitMs += ms;
            if (videoPlayer != nullptr && videoPlayer->hasPageLoaded())
                videoAnswerWaitMs += ms;
            if (videoAnswerWaitMs >= videoReloadAnswerMs || videoWaitMs >= videoReloadViewMs)
                pageNeverReported();
        }
        return;
    }

    // The player's own reports win; the clock only bridges a silent player.
    const bool reportsStale = lastReportMs == 0 || now - lastReportMs > 1499;
    if (! reportsStale || ! videoPlaying || dt <= 0.0 || dt >= 5.0)
        return;

    videoTime += dt;
    if (videoDuration > 0.0 && videoTime >= videoDuration)
    {
        videoTime = videoDuration;
        videoPlaying = false;
    }
    overview.setVideoState (true, videoTime, videoDuration);
}

void DeckComponent::seekVideo (double seconds)
{
    const double limit = videoDuration > 0.0 ? videoDuration : 1.0e9;
    const double target = seconds < 0.0 ? 0.0 : juce::jmin (seconds, limit);
    videoTime = target;
    lastClockMs = juce::Time::getMillisecondCounter();
    if (videoPlayer != nullptr)
        videoPlayer->seekTo (target);
    overview.setVideoState (videoMode, videoTime, videoDuration);
}

void DeckComponent::scrubVideo (double deltaSeconds)
{
    seekVideo (videoTime + deltaSeconds);
}

void DeckComponent::setVideoPlaying (bool play)
{
    debugLog (juce::String ("tap plato -> ") + (play ? "play" : "pause"));
    if (videoLost)
    {
        if (play)
            reloadLostVideo();
        return;
    }
    if (videoPlayer != nullptr)
    {
        if (play)
            videoPlayer->play();
        else
            videoPlayer->pause();
    }
    videoPlaying = play;
    frameDriver->wake();
}

void DeckComponent::setVideoVolume (float volume)
{
    videoVolume = volume;
    if (videoPlayer != nullptr)
        videoPlayer->setVolume (volume);
}

void DeckComponent::pauseVideoForVisibility (const juce::String& reason)
{
    if (! videoPlaying)
        return;
    debugLog ("guard visibilidad: pausa (" + reason + ")");
    if (videoPlayer != nullptr)
        videoPlayer->pause();
    videoPlaying = false;
}

juce::Rectangle<int> DeckComponent::getVideoScreenBounds() const
{
    if (videoPlayer != nullptr && videoPlayer->isVisible())
        return videoPlayer->getScreenBounds();
    return {};
}

void DeckComponent::setVideoDisplayMode (int mode)
{
    videoDisplayMode = juce::jlimit (0, 2, mode);
    if (videoPlayer != nullptr)
        videoPlayer->setMode (videoDisplayMode);
    resized();
    repaint();
}

//==============================================================================
DeckComponent::VideoLayout DeckComponent::videoLayoutFor (juce::Rectangle<int> area)
{
    const int x = area.getX(), y = area.getY(), w = area.getWidth(), h = area.getHeight();
    VideoLayout layout;
    if (h > 299 && w < (int) (h * 1.4))
    {
        const int jog = juce::jmin (h, juce::jlimit (120, 220, h * 45 / 100));
        layout.jog = { x, y + h - jog, w, jog };
        const int gap = juce::jmin (h - jog, 8);
        layout.zone = { x, y, w, h - jog - gap };
    }
    else
    {
        const int jog = juce::jmin (w, juce::jlimit (100, 240, juce::jmin (w * 35 / 100, h)));
        layout.jog = { x + w - jog, y, jog, h };
        const int gap = juce::jmin (w - jog, 8);
        layout.zone = { x, y, w - jog - gap, h };
    }

    const int zw = layout.zone.getWidth(), zh = layout.zone.getHeight();
    int vw, vh;
    if (zw < 1 || zh < 1)
    {
        vw = juce::jmax (zw, 16);
        vh = juce::jmax (zh, 9);
    }
    else
    {
        vw = juce::jmax (juce::jmin (zh * 16 / 9, zw), 16);
        vh = juce::jmax (juce::jmin (zw * 9 / 16, zh), 9);
    }
    layout.video = { layout.zone.getX() + (zw - vw) / 2, layout.zone.getY() + (zh - vh) / 2, vw, vh };
    return layout;
}

void DeckComponent::layoutVideoAndJog (juce::Rectangle<int> area)
{
    if (! videoMode || videoPlayer == nullptr)
    {
        if (videoPlayer != nullptr)
            videoPlayer->setVisible (false);
        jogWheel.setBounds (area);
        jogWheel.setVisible (true);
        return;
    }

    const auto layout = videoLayoutFor (area);
    jogWheel.setBounds (layout.jog);
    videoPlayer->setBounds (layout.video);
    videoPlayer->setVisible (true);
    jogWheel.setVisible (true);

    if (debugLogsOn())
    {
        const auto log = debugLogFile ("video-layout.log");
        log.getParentDirectory().createDirectory();
        log.appendText ("deck" + juce::String (deckIndex + 1) + " zona=" + rectText (area) + " video="
                            + rectText (layout.video) + " jog=" + rectText (layout.jog) + "\r\n",
                        false, false, nullptr);
    }
}

//==============================================================================
void DeckComponent::mouseDown (const juce::MouseEvent& e)
{
    // The tempo label lets clicks through: on a video deck it is a tap button.
    if (videoMode && bpmLabel.getBounds().contains (e.getEventRelativeTo (this).getPosition()))
        tapTempo();
}

void DeckComponent::tapTempo()
{
    const auto now = juce::Time::getMillisecondCounter();
    if (lastTapMs == 0 || now - lastTapMs > 2000)
    {
        tapIntervals.clear();
    }
    else if (now - lastTapMs > 200)
    {
        tapIntervals.push_back ((float) (now - lastTapMs));
        if (tapIntervals.size() > 8)
            tapIntervals.erase (tapIntervals.begin());
    }
    lastTapMs = now;

    if (tapIntervals.size() < 2)
        return;
    auto sorted = tapIntervals;
    std::sort (sorted.begin(), sorted.end());
    const float median = sorted[sorted.size() / 2];
    if (median <= 0.0f)
        return;

    const double bpm = juce::jlimit (60.0, 200.0, 60000.0 / median);
    tappedBpm = bpm;
    bpmLabel.setText (juce::String (bpm, 1), juce::dontSendNotification);
    tempoLabel.setText (juce::String (bpm, 1), juce::dontSendNotification);
    jogWheel.setTrackInfo (titleLabel.getText(), bpm, accent);
    debugLog ("tap tempo -> " + juce::String (bpm, 1) + " BPM (n=" + juce::String ((int) tapIntervals.size()) + ")");
}

void DeckComponent::resolveVideoMetadataAsync (const juce::String& id)
{
    if (id.isEmpty() || onlineServices == nullptr)
        return;

    juce::Component::SafePointer<DeckComponent> safe (this);
    auto* services = onlineServices;
    // The services outlive every deck view (the application owns them and
    // keeps them until the process ends), so the worker may use them.
    BackgroundWork::launch ([safe, services, id]
    {
        const auto info = services->getVideoInfo (id);
        juce::MessageManager::callAsync ([safe, id, info]
        {
            if (safe == nullptr || ! safe->videoMode || safe->videoId != id)
                return;
            juce::String title, artist;
            namesFor (id, info.title, info.channel, title, artist, false);
            if (title.isNotEmpty() && ! title.startsWith (placeholderPrefix))
                safe->titleLabel.setText (title, juce::dontSendNotification);
            if (artist.isNotEmpty())
                safe->artistLabel.setText (artist, juce::dontSendNotification);
            if (info.durationSeconds > 0.0)
            {
                safe->videoDuration = info.durationSeconds;
                safe->overview.setVideoState (true, safe->videoTime, safe->videoDuration);
            }
            safe->repaint();
        });
    });
}

void DeckComponent::debugLog (const juce::String& message)
{
    if (! debugLogsOn())
        return;

    const auto log = debugLogFile ("video-player.log");
    log.getParentDirectory().createDirectory();
    const auto now = juce::Time::getCurrentTime();
    const auto stamp = juce::String (now.getHours()) + ":" + juce::String (now.getMinutes()).paddedLeft ('0', 2) + ":"
                       + juce::String (now.getSeconds()).paddedLeft ('0', 2);
    log.appendText (stamp + " deck" + juce::String (deckIndex + 1) + " " + message + "\r\n", false, false, nullptr);
}
