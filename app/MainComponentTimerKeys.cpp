// MainComponent's timer, keyboard, deck view modes and start-up test hooks.
#include "app/MainComponent.h"
#include "app/RecordingMessage.h"
#include "engine/DemoTrackGenerator.h"
#include <algorithm>

namespace
{
    // With stepsPerSecond at 30 (the step length below is 1000 / stepsPerSecond), this is 15
    // steps. stepAt30Hz uses it so that the video visibility check and the now-playing update each
    // run twice a second instead of every step.
    constexpr int ticksPerHalfSecond = MainComponent::stepsPerSecond / 2;

    // Passing {} as the default makes an unset variable come back as an empty string, so each test
    // hook checks isNotEmpty before doing anything.
    juce::String environment (const char* name)
    {
        return juce::SystemStats::getEnvironmentVariable (name, {});
    }
}

// Retries focusing the onboarding overlay on each timer callback until it has taken focus or no
// longer exists, then stops the timer for good.
void MainComponent::timerCallback()
{
    focusOnboardingOnceShowing();
    if (onboarding == nullptr || onboardingFocused)
        stopTimer();
}

bool MainComponent::frameTick()
{
    return frameTickAt (juce::Time::getMillisecondCounterHiRes());
}

// Returns whether frames must keep coming even when nothing else asks for them. A gap longer than
// three steps (100 ms), a clock that went backwards, or a first frame resets the owed time to
// exactly one step. Example at 60 Hz: owed 16.7 ms runs nothing, and the next frame brings it to
// 33.3 ms, which runs one step. An 80 ms frame adds 80, runs two steps and carries 13.3 ms over.
bool MainComponent::frameTickAt (double nowMs)
{
    // This work runs at 30 Hz of elapsed time, whatever the display's rate:
    // a step is due every 1/30 s, counted from the frames' own times. The
    // first frame after a pause does one step at once and starts the count
    // afresh; a frame that comes late catches up by a few steps at most.
    constexpr double stepMs = 1000.0 / stepsPerSecond;
    constexpr int mostStepsPerFrame = 3;
    if (lastFrameMs <= 0.0 || nowMs - lastFrameMs > stepMs * mostStepsPerFrame || nowMs < lastFrameMs)
        stepTimeOwed = stepMs;
    else
        stepTimeOwed += nowMs - lastFrameMs;
    lastFrameMs = nowMs;

    // A frame a hair early (the display's clock against ours) still counts.
    constexpr double earlyWithinMs = 1.0;
    // The three-step cap keeps one slow frame from running a burst of work. The 1 ms slack lets
    // 32.5 ms of owed time still count as a full step.
    for (int steps = 0; steps < mostStepsPerFrame && stepTimeOwed >= stepMs - earlyWithinMs; ++steps)
    {
        stepTimeOwed -= stepMs;
        stepAt30Hz();
    }

    // The recording clock counts and automix runs on their own; a video deck's
    // volume and visibility are followed while it is shown.
    return engine.recorder.recording || topBar.isRecording() || automixActive
           || deckA.isVideoMode() || deckB.isVideoMode();
}

// Runs in a fixed order: the recording clock and video volumes every step, the visibility and
// now-playing work on their own 15-step counters, and automix last, only while it runs.
void MainComponent::stepAt30Hz()
{
    updateRecordingClock();
    updateVideoVolumes();

    if (++visibilityTicks >= ticksPerHalfSecond)
    {
        visibilityTicks = 0;
        guardVideoVisibility();
    }

    if (++nowPlayingTicks >= ticksPerHalfSecond)
    {
        nowPlayingTicks = 0;
        updateNowPlaying();
    }

    if (automixActive)
        automixTick();
}

// If the recorder reports a failed write, toggleRecording finishes the take. If the recorder
// stopped while the top bar still shows recording, the bar is cleared, and a message is shown only
// when the outcome is a full disk.
void MainComponent::updateRecordingClock()
{
    if (engine.recorder.recording)
    {
        // The disk stopped taking the take: finish it and say so now.
        if (engine.recorder.writeFailed.load())
            toggleRecording();
        else
            topBar.setRecording (true, engine.recorder.elapsedSeconds.load());
    }
    else if (topBar.isRecording())
    {
        topBar.setRecording (false, 0.0);   // the recorder stopped by itself (the device went away)
        const auto outcome = engine.recorder.takeLastOutcome();
        if (outcome.status == AudioRecorder::Take::Status::stoppedDiskFull)
            RecordingMessage::show (outcome, recordingNotice);
    }
}

// The crossfader x runs from -1 to 1. A deck is at full level on its own half and falls linearly
// to 0 at the far end. Example: deck 0 at x = 0.5 with fader 0.8 and master 1 gives 0.5 × 0.8 =
// 0.4. The result is clamped to 0..1.
float MainComponent::videoVolume (int deck, float x, float channelFader, float master)
{
    const float side = deck == 0 ? (x <= 0.0f ? 1.0f : 1.0f - x)
                                 : (x >= 0.0f ? 1.0f : 1.0f + x);
    return juce::jlimit (0.0f, 1.0f, side * channelFader * master);
}

void MainComponent::updateVideoVolumes()
{
    const float x = engine.mixer.crossfader.load();
    const float m = engine.mixer.masterVolume.load();

    if (deckA.isVideoMode())
        deckA.setVideoVolume (videoVolume (0, x, engine.mixer.channel1.volume.load(), m));
    if (deckB.isVideoMode())
        deckB.setVideoVolume (videoVolume (1, x, engine.mixer.channel2.volume.load(), m));
}

// Pauses a playing video when the window or its deck is not showing, or when the visible FX or
// sampler panel overlaps the video's screen rectangle. Decks whose video rectangle has no area are
// skipped.
void MainComponent::guardVideoVisibility()
{
    const bool showing = isShowing();

    for (auto* deck : { &deckA, &deckB })
    {
        if (! deck->isVideoMode() || ! deck->isVideoPlaying())
            continue;

        const auto r = deck->getVideoScreenBounds();
        if (r.getWidth() <= 0 || r.getHeight() <= 0)
            continue;

        if (! showing || ! deck->isShowing())
        {
            deck->pauseVideoForVisibility ("ventana minimizada u oculta");
            continue;
        }

        for (auto* panel : { static_cast<juce::Component*> (&fxPanel), static_cast<juce::Component*> (&samplerPanel) })
        {
            const auto overlap = panel->getScreenBounds().getIntersection (r);
            if (panel->isVisible() && overlap.getWidth() > 0 && overlap.getHeight() > 0)
            {
                deck->pauseVideoForVisibility ("panel encima del player");
                break;
            }
        }
    }
}

// When both decks play, B wins only for x > 0, so a centred fader (x = 0) picks A. When one deck
// plays, that deck wins. When neither plays, the crossfader side decides.
int MainComponent::dominantDeck (bool activeA, bool activeB, float x)
{
    if (activeB)
        return (! activeA || x > 0.0f) ? 1 : 0;
    return activeA ? 0 : (x > 0.0f ? 1 : 0);
}

// Hands the library the AI-match context of the dominant deck. It gives up when that deck has
// nothing loaded and is not in video mode.
void MainComponent::updateNowPlaying()
{
    const float x = engine.mixer.crossfader.load();
    const bool activeA = deckA.isPlaying() || deckA.isVideoPlaying();
    const bool activeB = deckB.isPlaying() || deckB.isVideoPlaying();

    const int master = dominantDeck (activeA, activeB, x);

    auto& view = deckView (master);
    auto& player = master == 0 ? engine.deck1 : engine.deck2;
    if (! player.loaded && ! view.isVideoMode())
        return;

    CurrentTrackContext context;
    context.title = view.getTitleText();
    context.artist = view.getArtistText();
    context.key = view.getKeyText();
    // The header of the AI match view shows the tempo the deck's readouts show.
    context.bpm = view.getShownBpm();
    context.isYouTube = view.isVideoMode();
    context.deckIndex = master;
    context.videoId = view.getVideoId();
    library.setAIMatchContext (context);
}

//==============================================================================
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    // Waking first means any key starts frames again. The onboarding overlay and the recording
    // notice then get first claim on the key, before any shortcut.
    frameDriver->wake();
    if (onboarding != nullptr && onboarding->keyPressed (key))
        return true;
    if (recordingNotice.dismissOnKey (key))
        return true;

    // Escape is only handled while a deck is maximised. It then returns every view to normal.
    // Otherwise it returns false so Escape goes on to others.
    if (key == juce::KeyPress::escapeKey)
    {
        if (maximisedDeck < 0)
            return false;
        viewMode = 0;
        videoDeck = -1;
        maximisedDeck = -1;
        deckA.setVideoDisplayMode (0);
        deckB.setVideoDisplayMode (0);
        resized();
        if (isShowing())
            grabKeyboardFocus();
        return true;
    }

    const int code = key.getKeyCode();
    // Ctrl+R goes through the top bar's record callback, the same path as clicking its button.
    if (key.getModifiers().isCtrlDown() && (code == 'r' || code == 'R'))
    {
        if (topBar.onRecordClicked)
            topBar.onRecordClicked();
        return true;
    }

    // Only single-character descriptions reach the switch. Lowercasing lets upper and lower case
    // letters match alike.
    const auto description = key.getTextDescription().toLowerCase();
    if (description.length() != 1)
        return false;

    // Q/W play and cue deck A, P/O do the same for deck B, and X/C/V put the crossfader full left,
    // centre and full right.
    switch (description[0])
    {
        case 'q': deckA.togglePlay(); return true;
        case 'w': deckA.cue(); return true;
        case 'p': deckB.togglePlay(); return true;
        case 'o': deckB.cue(); return true;
        case 'x': engine.setCrossfader (-1.0f); return true;
        case 'c': engine.setCrossfader (0.0f); return true;
        case 'v': engine.setCrossfader (1.0f); return true;
        default:  return false;
    }
}

// Pressing on the deck already in video view cycles its mode 0 → 1 → 2 → 0, and mode 0 releases
// the video and the maximised deck. Pressing on another deck moves the view there at mode 1. Only
// the video deck ever gets a non-zero display mode.
void MainComponent::cycleViewMode (int deck)
{
    if (deck == videoDeck)
    {
        viewMode = (viewMode + 1) % 3;
        if (viewMode != 0)
            maximisedDeck = deck;
        else
            videoDeck = maximisedDeck = -1;
    }
    else
    {
        videoDeck = deck;
        viewMode = 1;
        maximisedDeck = deck;
    }

    deckA.setVideoDisplayMode (videoDeck == 0 ? viewMode : 0);
    deckB.setVideoDisplayMode (videoDeck == 1 ? viewMode : 0);

    // The modulo keeps viewMode within 0..2, which matches these three names.
    static const char* const names[] = { " (normal)", " (deck grande)", " (solo video)" };
    deckA.debugLog ("vista -> modo " + juce::String (viewMode) + names[viewMode]);

    resized();
    if (isShowing())
        grabKeyboardFocus();
}

//==============================================================================
void MainComponent::scheduleTestHooks()
{
    using Safe = juce::Component::SafePointer<MainComponent>;

    // A value below 1, including text that is not a number (0), falls back to a 12 s delay. The
    // SafePointer drops the call if the component is gone by then.
    if (const auto value = environment ("DRAVIK_TEST_VIDEO_THEN_AUDIO"); value.isNotEmpty())
    {
        int delay = value.getIntValue();
        if (delay < 1)
            delay = 12000;
        juce::Timer::callAfterDelay (delay, [safe = Safe (this)]
        {
            if (safe != nullptr)
                safe->loadDemoTracksIntoDeckA();
        });
    }

    if (const auto value = environment ("DRAVIK_TEST_VIEW"); value.isNotEmpty())
    {
        // Setting viewMode to mode − 1 on deck 0 before cycleViewMode(0) makes the cycle land on
        // the requested mode. Example: value 2 sets 1, which then cycles to 2.
        const int mode = juce::jlimit (1, 2, value.getIntValue());
        juce::Timer::callAfterDelay (2500, [safe = Safe (this), mode]
        {
            if (safe == nullptr)
                return;
            safe->viewMode = mode - 1;
            safe->videoDeck = 0;
            safe->cycleViewMode (0);
        });
    }

    if (const auto id = environment ("DRAVIK_TEST_VIDEO_ID"); id.isNotEmpty())
    {
        // Deck A gets the first video. Deck B gets one only when the second variable is set as
        // well.
        juce::Timer::callAfterDelay (1500, [safe = Safe (this), id]
        {
            if (safe == nullptr)
                return;

            auto resultFor = [] (const juce::String& videoId)
            {
                YouTubeSearchResult result;
                result.videoId = videoId;
                result.title = "YouTube Video (" + videoId + ")";
                result.channel = "Dravik Test";
                result.durationSeconds = 180;
                result.durationText = "3:00";
                return result;
            };

            safe->deckA.loadYouTubeVideo (resultFor (id));
            if (const auto second = environment ("DRAVIK_TEST_VIDEO_ID2"); second.isNotEmpty())
                safe->deckB.loadYouTubeVideo (resultFor (second));
        });
    }
}

// Generates demo WAVs in a temp folder and loads one into deck A. If the folder cannot be created
// or no .wav is found there, nothing is loaded. The folder is listed without recursion, so any WAV
// already left in it takes part too.
void MainComponent::loadDemoTracksIntoDeckA()
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-test-audio");
    if (! folder.createDirectory())
        return;

    std::vector<juce::File> generated;
    createDemoTracks (folder, generated);

    auto tracks = folder.findChildFiles (juce::File::findFiles, false, "*.wav");
    if (tracks.isEmpty())
        return;

    // Sorted by name so the first demo track is the one loaded whatever
    // order the file system lists them in.
    std::sort (tracks.begin(), tracks.end(),
               [] (const juce::File& a, const juce::File& b) { return a.getFileName() < b.getFileName(); });
    deckA.loadFile (tracks.getFirst());
}
