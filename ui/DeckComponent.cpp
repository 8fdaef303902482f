/*
 * Runs one deck of the mixer view: track header, overview strip, jog wheel, pitch fader,
 * transport, loop and hot-cue buttons, all reading and writing a DeckPlayer. Loads go through
 * startLoad, which saves the old readouts, shows placeholders and asks the player to decode in the
 * background; the callback lands in showLoadedTrack, which either restores the saved readouts and
 * shows a refusal, or installs the new track's names, key, tempo and pitch. Between loads,
 * frameTick runs timerCallback on every other frame of the shared frame driver, and that refresh
 * keeps the time, PLAY button, loop look, BPM readouts, pitch fader and overview in step with the
 * player. In video mode the transport drives a video player and the readouts follow a video clock,
 * not the audio player. Files dragged from the desktop and items dragged inside the app (a file
 * path or a YouTube description) end in loadFile or loadYouTubeVideo.
 */
#include "ui/DeckComponent.h"

#include "common/DragDescription.h"
#include "common/YouTubeVideoId.h"
#include "engine/AudioEngine.h"
#include "engine/formats/AudioFileOpener.h"
#include "ui/DjPalette.h"
#include "ui/PlaceholderArtwork.h"
#include "ui/SafeDrawing.h"

#include <utility>

using Role = DjPalette::Role;

namespace
{
    using Icon = LucideIcons::IconType;

    // Shared colours for several looks and labels below, read from the palette once, when these
    // namespace-scope constants are built.
    const juce::Colour grey = DjPalette::get (Role::textSecondary);
    const juce::Colour border = DjPalette::get (Role::buttonBorder);

    // The four colours a DjButton takes from setColours, in the order background, text, icon,
    // border.
    struct Look
    {
        juce::Colour background, text, icon, border;
    };

    // Gives a button its colours, repainting it only when they change.
    void applyLook (DjButton& b, const Look& look)
    {
        // updateTransportDisplay calls this for PLAY and LOOP on every readout refresh, so the
        // four comparisons keep an unchanged look from being set again on each of those calls.
        if (b.getBackgroundColour() != look.background || b.getTextColour() != look.text
            || b.getIconColour() != look.icon || b.getBorderColour() != look.border)
            b.setColours (look.background, look.text, look.icon, look.border);
    }

    // The lit face shared by a toggled SYNC and an active loop.
    const Look onLook { DjPalette::get (Role::active), juce::Colours::white, juce::Colours::white, DjPalette::get (Role::activeEdge) };
    // LOOP while no loop plays.
    const Look loopOffLook { DjPalette::get (Role::buttonFace), juce::Colours::white, grey, border };
    // Also the face of an unlocked KEY button, through updateKeyButton.
    const Look syncOffLook { DjPalette::get (Role::buttonFaceToggle), grey, grey, border };
    // PLAY while the deck (or the video) plays.
    const Look playingLook { DjPalette::get (Role::play), juce::Colours::black, juce::Colours::black, DjPalette::get (Role::playEdge) };
    // PLAY while stopped: a plain face with the play colour only on the icon.
    const Look stoppedLook { DjPalette::get (Role::buttonFace), juce::Colours::white, DjPalette::get (Role::play), border };
    // PLAY pressed while the track loads: lit, not yet the playing face.
    const Look playPendingLook { DjPalette::get (Role::play).interpolatedWith (DjPalette::get (Role::buttonFace), 0.6f),
                                 juce::Colours::white, juce::Colours::white, DjPalette::get (Role::playEdge) };
    // A hot cue button whose cue is set; refreshHotCueButtons chooses between this and
    // cueUnsetLook.
    const Look cueSetLook { DjPalette::get (Role::attention), juce::Colours::black, juce::Colours::black,
                            DjPalette::get (Role::attentionEdge) };
    const Look cueUnsetLook { DjPalette::get (Role::buttonFaceFlat), DjPalette::get (Role::textCaption),
                              DjPalette::get (Role::textCaption), DjPalette::get (Role::buttonBorderFlat) };

    // Sets the text without a change notification, so no listener fires while the view is being
    // built.
    void setupLabel (juce::Label& label, const juce::String& text, float size, bool bold, juce::Colour colour,
                     juce::Justification justification)
    {
        label.setText (text, juce::dontSendNotification);
        label.setFont (juce::Font (size, bold ? juce::Font::bold : juce::Font::plain));
        label.setColour (juce::Label::textColourId, colour);
        label.setJustificationType (justification);
    }

    // Sets the look straight away rather than through applyLook, since nothing has been shown yet
    // to compare against.
    void setupButton (DjButton& b, const juce::String& text, float fontSize, float corner, const Look& look)
    {
        b.setText (text);
        b.setFontSize (fontSize);
        b.setCornerRadius (corner);
        b.setColours (look.background, look.text, look.icon, look.border);
    }

    // A dark box with an outline in the accent, centred on the deck.
    juce::Rectangle<float> drawCentredBox (juce::Graphics& g, juce::Rectangle<float> deck, float w, float h,
                                           float alpha, juce::Colour outline)
    {
        // Centres a w by h box on the deck; for a 400 by 300 deck at the origin and a 260 by 64
        // box, the box starts at (70, 118). The box is returned so that callers can place their
        // text inside it.
        const auto box = juce::Rectangle<float> (w, h).withCentre (deck.getCentre());
        g.setColour (DjPalette::get (Role::overlayBox).withAlpha (alpha));
        g.fillRoundedRectangle (box, 8.0f);
        g.setColour (outline);
        g.drawRoundedRectangle (box, 8.0f, 1.5f);
        return box;
    }

    // One decimal place: 127.46 shows as "127.5", 128 as "128.0".
    juce::String bpmText (double bpm) { return juce::String (bpm, 1); }

    // The remaining time while a load runs: neither the old track's nor yet the new one's.
    const juce::String loadingTimeText ("--:--.-");

    // An "Artist - Title" name split in two; false when either side is empty.
    bool splitArtistAndTitle (const juce::String& text, juce::String& artist, juce::String& title)
    {
        // The separators are tried in order and the first one found decides, at its first
        // occurrence: "A - B - C" gives artist "A" and title "B - C".
        const auto s = text.trim();
        for (const char* separator : { " - ", " \xe2\x80\x93 ", " \xe2\x80\x94 " })
        {
            const auto sep = juce::String::fromUTF8 (separator);
            const int at = s.indexOf (sep);
            if (at < 0)
                continue;
            if (at == 0)
                return false;
            artist = s.substring (0, at).trim();
            title = s.substring (at + sep.length()).trim();
            return artist.isNotEmpty() && title.isNotEmpty();
        }
        return false;
    }
}

//==============================================================================
DeckComponent::DeckComponent (int index, DeckPlayer& p, AudioEngine& e, juce::Colour accentColour)
    : deckIndex (index), deck (p), engine (e), accent (accentColour),
      overview (&p, accentColour), jogWheel (&p, accentColour)
{
    // An empty deck shows its own number as the title, e.g. "Deck 1" for index 0; languageChanged
    // redoes this text.
    setupLabel (titleLabel, emptyTitle(), 13.5f, true, juce::Colours::white, juce::Justification::centredLeft);
    setupLabel (artistLabel, LanguageManager::choose ("Sin pista cargada", "No track loaded", "Nenhuma faixa carregada"),
                11.0f, false, grey, juce::Justification::centredLeft);
    setupLabel (timeLabel, "00:00.0", 13.5f, true, juce::Colours::white, juce::Justification::centredRight);
    setupLabel (keyLabel, "--", 10.5f, true, grey, juce::Justification::centred);
    keyLabel.setColour (juce::Label::backgroundColourId, grey.withAlpha (0.12f));
    keyLabel.setColour (juce::Label::outlineColourId, grey.withAlpha (0.25f));
    setupLabel (bpmLabel, "--", 13.5f, true, juce::Colours::white, juce::Justification::centredRight);
    // A click on the BPM readout reaches the deck beneath it, not the label.
    bpmLabel.setInterceptsMouseClicks (false, false);
    for (auto* label : { &titleLabel, &artistLabel, &timeLabel, &keyLabel, &bpmLabel })
        addAndMakeVisible (label);

    addAndMakeVisible (overview);

    setupButton (syncButton, "SYNC", 10.0f, 4.0f, syncOffLook);
    // In the code here the SYNC toggle only changes its own colours on a click.
    syncButton.setClickingTogglesState (true);
    syncButton.onClick = [this] { applyLook (syncButton, syncButton.getToggleState() ? onLook : syncOffLook); };
    addAndMakeVisible (syncButton);

    setupButton (keyButton, "KEY", 10.0f, 4.0f, syncOffLook);
    keyButton.setClickingTogglesState (true);
    // KEY starts from the player's current key lock, so the button and the player agree from the
    // first frame.
    keyButton.setToggleState (deck.keyLock.load(), juce::dontSendNotification);
    keyButton.setTooltip (LanguageManager::choose ("Key Lock: el pitch no desafina", "Key Lock: pitch keeps key",
                                                   "Key Lock: o pitch mant\xc3\xa9m o tom"));
    keyButton.onClick = [this]
    {
        // The lock is stored before the ratio is recomputed, so updatePlaybackRatio sees the new
        // setting.
        deck.keyLock = keyButton.getToggleState();
        deck.updatePlaybackRatio();
        updateKeyButton();
    };
    addAndMakeVisible (keyButton);

    setupLabel (tempoLabel, "0.0", 12.0f, true, juce::Colours::white, juce::Justification::centred);
    setupLabel (pitchLabel, "0.0%", 10.0f, false, grey, juce::Justification::centred);
    addAndMakeVisible (tempoLabel);
    addAndMakeVisible (pitchLabel);

    pitchSlider.setSliderStyle (juce::Slider::LinearVertical);
    pitchSlider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // A starting range only: updateTransportDisplay replaces it with the deck's pitchRangePercent
    // on the first refresh.
    pitchSlider.setRange (-8.0, 8.0, 0.05);
    pitchSlider.setValue (0.0, juce::sendNotificationAsync);
    // A double click returns the fader to 0 %, which writes the player through onValueChange.
    pitchSlider.setDoubleClickReturnValue (true, 0.0);
    // The destructor takes this look-and-feel back off the slider before the lookAndFeel member is
    // destroyed.
    pitchSlider.setLookAndFeel (&lookAndFeel);
    pitchSlider.onValueChange = [this]
    {
        // A fader move writes the player first, then the label, so setPitchLabel reads the deck's
        // loading state as it now stands.
        const auto v = (float) pitchSlider.getValue();
        deck.setPitchPercent (v);
        setPitchLabel (v);
    };
    addAndMakeVisible (pitchSlider);

    // Each nudge button bends the pitch by 4 % for 150 ms through nudge.
    const Look nudgeLook { DjPalette::get (Role::buttonFaceDark), grey, grey, border };
    for (auto [button, icon, bend] : { std::tuple<DjButton*, Icon, float> { &nudgeDownButton, Icon::Minus, -0.04f },
                                       std::tuple<DjButton*, Icon, float> { &nudgeUpButton, Icon::Plus, 0.04f } })
    {
        setupButton (*button, {}, 11.5f, 4.0f, nudgeLook);
        button->setIcon (icon, 11.0f);
        // The bend is copied into the capture by name because a C++17 lambda cannot capture a
        // structured binding.
        button->onClick = [this, bend = bend] { nudge (bend); };
        addAndMakeVisible (button);
    }

    addAndMakeVisible (jogWheel);
    // Seeks from the overview go through seekVideo, in video mode and out of it.
    jogWheel.setVideoHost (this);
    overview.onSeek = [this] (double seconds) { seekVideo (seconds); };

    setupButton (playButton, "PLAY", 11.5f, 6.0f, stoppedLook);
    playButton.setIcon (Icon::Play, 13.0f);
    playButton.onClick = [this] { togglePlay(); };
    addAndMakeVisible (playButton);

    // Unlike PLAY, nothing in this file recolours CUE after this point: its attention-coloured
    // text and icon are fixed.
    setupButton (cueButton, "CUE", 11.5f, 6.0f, { DjPalette::get (Role::buttonFace), DjPalette::get (Role::attention), DjPalette::get (Role::attention), border });
    cueButton.setIcon (Icon::Disc, 13.0f);
    cueButton.onClick = [this] { cue(); };
    addAndMakeVisible (cueButton);

    setupLabel (hotCueLabel, "HOT CUE", 9.5f, true, grey, juce::Justification::centredLeft);
    addAndMakeVisible (hotCueLabel);

    // Four hot cues: a left click sets or jumps (hotCueClicked), a right click clears
    // (hotCueRightClicked).
    for (int i = 0; i < 4; ++i)
    {
        auto& b = hotCueButtons[(size_t) i];
        setupButton (b, juce::String (i + 1), 10.5f, 4.0f, cueUnsetLook);
        b.onClick = [this, i] { hotCueClicked (i); };
        b.onRightClick = [this, i] { hotCueRightClicked (i); };
        addAndMakeVisible (b);
    }

    const Look loopStepLook { DjPalette::get (Role::buttonFaceDarker), grey, grey, border };
    setupButton (loopHalveButton, {}, 11.5f, 4.0f, loopStepLook);
    loopHalveButton.setIcon (Icon::ChevronLeft, 11.0f);
    loopHalveButton.onClick = [this] { changeLoopBeats (false); };
    addAndMakeVisible (loopHalveButton);

    // The LOOP button's text is the loop length in beats; changeLoopBeats rewrites it.
    setupButton (loopButton, juce::String (loopBeats), 11.0f, 4.0f, loopOffLook);
    loopButton.setIcon (Icon::Repeat, 12.0f);
    loopButton.onClick = [this] { toggleLoop(); };
    addAndMakeVisible (loopButton);

    setupButton (loopDoubleButton, {}, 11.5f, 4.0f, loopStepLook);
    loopDoubleButton.setIcon (Icon::ChevronRight, 11.0f);
    loopDoubleButton.onClick = [this] { changeLoopBeats (true); };
    addAndMakeVisible (loopDoubleButton);

    // The empty deck gets the artwork for its own "Deck N" title, and the jog wheel shows the same
    // name with a BPM of 0.
    coverImage = getArtwork (emptyTitle(), 256);
    jogWheel.setTrackInfo (emptyTitle(), 0.0, accent);
    updateKeyButton();
    // Puts the hot cue buttons into the state that matches an empty deck.
    refreshHotCueButtons();

    // The destructor undoes the language listener and the frame driver client before the members
    // go.
    LanguageManager::getInstance().addListener (this);
    mouseWaker.attachTo (*this);
    frameDriver->addClient (this, *this);
}

DeckComponent::~DeckComponent()
{
    // Removed first, so that neither a language change nor a frame tick reaches a deck that is
    // being destroyed.
    LanguageManager::getInstance().removeListener (this);
    frameDriver->removeClient (this);
    pitchSlider.setLookAndFeel (nullptr);
}

juce::String DeckComponent::emptyTitle() const
{
    // Index 0 reads "Deck 1" (or "Bandeja 1").
    return LanguageManager::choose ("Bandeja ", "Deck ", "Deck ") + juce::String (deckIndex + 1);
}

//==============================================================================
void DeckComponent::togglePlay()
{
    // Wakes the shared frame driver, whose ticks refresh this deck's readouts, so the press is
    // shown even if frames had stopped.
    frameDriver->wake();
    // In video mode PLAY acts on the video player; videoPlaying records what was last asked of it,
    // and the readouts follow that flag.
    if (videoMode && videoPlayer != nullptr)
    {
        // The stopped audio track never plays under a video.
        pauseDeckAudio();
        // A lost video is reloaded instead of toggled, and videoPlaying is left as it was.
        if (videoLost)
        {
            reloadLostVideo();
            return;
        }
        if (videoPlaying)
            videoPlayer->pause();
        else
            videoPlayer->play();
        videoPlaying = ! videoPlaying;
        return;
    }

    // The player decides what the press means: a playing deck pauses (and
    // a track still loading will not start); during a load the press waits
    // for the new track, and a second one takes it back; else the deck plays.
    if (! deck.playing)
        engine.initialiseAudio();
    // The display is updated at once rather than waiting for the next readout frame, so PLAY
    // changes under the finger.
    deck.pressPlay();
    updateTransportDisplay();
}

void DeckComponent::cue()
{
    // Video mode: CUE stops the video and sends it back to the start, as CUE returns an audio
    // track to its cue point.
    frameDriver->wake();
    if (videoMode && videoPlayer != nullptr)
    {
        pauseDeckAudio();
        videoPlayer->pause();
        videoPlaying = false;
        seekVideo (0.0);
        return;
    }

    // Audio is brought up before the deck is asked to move, as in togglePlay and hotCueClicked.
    engine.initialiseAudio();
    // Also drops a press of PLAY (or an autoplay) waiting for a load.
    deck.returnToCue();
    updateTransportDisplay();
}

double DeckComponent::getContextBpm() const
{
    // Unlike getShownBpm, this reports the player's current BPM even while a load runs or the deck
    // is empty.
    return videoMode ? tappedBpm : deck.currentBpm.load();
}

double DeckComponent::getShownBpm() const
{
    if (videoMode)
        return tappedBpm;
    // 0 while a load runs or on an empty deck, so the tempo of the track being left is never
    // reported as shown.
    return (deck.loaded && ! deck.loading) ? deck.playedBpm() : 0.0;
}

juce::File DeckComponent::getContextFile() const
{
    // An empty File means there is no audio file to act on: in video mode or on an empty deck.
    return (videoMode || ! deck.loaded) ? juce::File() : deck.loadedFile;
}

bool DeckComponent::isPlaying() const
{
    // Video mode reads the flag togglePlay keeps, audio mode the player's atomic.
    return videoMode ? videoPlaying : deck.playing.load();
}

void DeckComponent::hotCueClicked (int i)
{
    // Hot cues work only on a loaded audio track; in video mode and on an empty deck a click does
    // nothing.
    if (videoMode || ! deck.loaded)
        return;

    // The first click on an empty slot stores the current position; every later click jumps to it
    // until a right click clears it.
    if (deck.isHotCueSet (i))
    {
        engine.initialiseAudio();
        deck.jumpToHotCue (i);
    }
    else
    {
        deck.setHotCue (i, deck.getCurrentPosition());
    }
    // Refreshed at once rather than on the next third readout frame, so the button lights under
    // the click.
    refreshHotCueButtons();
}

void DeckComponent::hotCueRightClicked (int i)
{
    // Nothing to clear on an unset cue, an empty deck or in video mode.
    if (videoMode || ! deck.loaded || ! deck.isHotCueSet (i))
        return;

    deck.clearHotCue (i);
    refreshHotCueButtons();
    repaint();
}

void DeckComponent::changeLoopBeats (bool doubleIt)
{
    // Doubling stops at maxLoopBeats and halving at minLoopBeats; at a limit the count stays, e.g.
    // 4 doubles to 8, then 16, and so on up to the maximum.
    if (doubleIt && loopBeats < maxLoopBeats)
        loopBeats *= 2;
    else if (! doubleIt && loopBeats > minLoopBeats)
        loopBeats /= 2;

    // The label is rewritten even at a limit, where it shows the same count.
    loopButton.setText (juce::String (loopBeats));

    // An empty deck (no tempo) has no loop to restart.
    const double beat = deck.gridBeatSeconds();
    // A running loop restarts at the current position with the new length: a grid beat of 0.5 s
    // and 8 beats give a loop of 4.0 s.
    if (deck.loopEnabled && beat > 0.0)
        deck.setLoop (deck.getCurrentPosition(), loopBeats * beat, true);
}

void DeckComponent::toggleLoop()
{
    // Leaving a loop needs no tempo; only entering one does.
    if (deck.loopEnabled)
    {
        deck.exitLoop();
        applyLook (loopButton, loopOffLook);
    }
    else
    {
        // No tempo, no loop length: the button does nothing on an empty deck.
        // The loop is a whole number of the track's own beats, in seconds of
        // the file like every position: at any pitch, and for a track whose
        // tempo is no whole BPM, every pass ends on the beat it began on.
        const double beat = deck.gridBeatSeconds();
        if (beat <= 0.0)
            return;
        // E.g. 4 beats at a 0.5 s grid beat loop 2.0 s of the file from the current position.
        deck.setLoop (deck.getCurrentPosition(), loopBeats * beat, true);
        applyLook (loopButton, onLook);
    }
    loopButton.repaint();
}

void DeckComponent::nudge (float bend)
{
    // The bend returns to 0 after 150 ms; the SafePointer keeps that delayed call from touching a
    // deck view that has been deleted meanwhile.
    deck.setPitchBend (bend);
    juce::Timer::callAfterDelay (150, [safe = juce::Component::SafePointer<DeckComponent> (this)]
    {
        if (safe != nullptr)
            safe->deck.setPitchBend (0.0f);
    });
}

void DeckComponent::setPitchLabel (float v)
{
    // The pitch of the track a load leaves is not shown while the load runs.
    pitchLabel.setText (deck.loading ? juce::String ("--") : pitchText (v), juce::dontSendNotification);
}

juce::String DeckComponent::pitchText (float v)
{
    // A sign is always shown for zero and up: 2.34 gives "+2.3%", 0 gives "+0.0%", -1.5 gives
    // "-1.5%".
    return (v >= 0.0f ? "+" : "") + juce::String (v, 1) + "%";
}

juce::String DeckComponent::remainingTimeText (double length, double position)
{
    // Counts down in tenths, truncating: a 200 s track at 65.27 s leaves 134.73 s, t = 1347, which
    // prints "-02:14.7". A position past the end prints "-00:00.0".
    const double r = juce::jmax (length - position, 0.0);
    const int t = (int) (r * 10.0);
    return "-" + juce::String::formatted ("%02d:%02d.%1d", t / 600, (t / 10) % 60, t % 10);
}

void DeckComponent::displayNames (juce::String title, juce::String artist, juce::String& titleOut, juce::String& artistOut)
{
    // Underscores become spaces, so "Artist_-_Title" can still split on " - ".
    title = title.replace ("_", " ");
    // The title is split into artist and title only when the tags give no artist or one of the two
    // placeholder artists; a real artist tag is kept as it is.
    if (artist.isEmpty() || artist == "Artista Local" || artist == "Local Artist")
    {
        juce::String a, t;
        if (splitArtistAndTitle (title, a, t))
        {
            artist = a;
            title = t;
        }
    }
    titleOut = title;
    artistOut = artist;
}

//==============================================================================
bool DeckComponent::loadFile (const juce::File& file)
{
    // A plain file load: the intent is empty, so no autoplay, no video id and names taken from the
    // file's tags.
    return startLoad (file, {});
}

bool DeckComponent::startLoad (const juce::File& file, LoadIntent intent)
{
    // The decode and analysis run on the deck's loader thread: the window
    // stays live, the deck shows the file's name until the track is in, and
    // a later load supersedes this one. A file that cannot be loaded leaves
    // the deck as it was.
    if (! file.existsAsFile())
        return false;

    frameDriver->wake();
    // The snapshot is taken only when no load is running: during a load the labels already hold
    // placeholders, and a second load's snapshot would save "--". A failed load then brings back
    // the track actually on the deck.
    if (! deck.loading)
    {
        previousTitle = titleLabel.getText();
        previousArtist = artistLabel.getText();
        previousFigures.key = keyLabel.getText();
        previousFigures.keyText = keyLabel.findColour (juce::Label::textColourId);
        previousFigures.keyBackground = keyLabel.findColour (juce::Label::backgroundColourId);
        previousFigures.keyOutline = keyLabel.findColour (juce::Label::outlineColourId);
        previousFigures.bpm = bpmLabel.getText();
        previousFigures.tempo = tempoLabel.getText();
        previousFigures.pitch = pitchLabel.getText();
        previousFigures.time = timeLabel.getText();
        previousFigures.jogBpm = jogWheel.getBpm();
    }
    // A refusal shown for an earlier file is no longer news.
    clearLoadRefusal();
    // This load supersedes any earlier one, and what that one was to do.
    loadIntent = std::move (intent);
    // While the load runs the title is the file name with underscores as spaces, and the artist
    // reads "...".
    titleLabel.setText (file.getFileNameWithoutExtension().replace ("_", " "), juce::dontSendNotification);
    artistLabel.setText ("...", juce::dontSendNotification);
    // The file is captured by value and handed back to showLoadedTrack with the result; the
    // SafePointer drops the result if this view has gone.
    deck.loadFileInBackground (file, [safe = juce::Component::SafePointer<DeckComponent> (this), file] (bool ok)
    {
        if (safe != nullptr)
            safe->showLoadedTrack (file, ok);
    });
    // An autoplay waits for this load like a press of PLAY during it.
    if (loadIntent.playWhenLoaded)
        deck.playWhenLoaded();
    // The figures are hidden after the load has been started, replacing the old track's readouts
    // with placeholders.
    hideTrackFigures();
    updateTransportDisplay();
    return true;
}

void DeckComponent::hideTrackFigures()
{
    // The new track's name beside the old one's key and tempo would tell the
    // DJ a key and a tempo the new track does not have.
    keyLabel.setText ("--", juce::dontSendNotification);
    // The same grey look the key label has on an empty deck, set in the constructor.
    keyLabel.setColour (juce::Label::textColourId, grey);
    keyLabel.setColour (juce::Label::backgroundColourId, grey.withAlpha (0.12f));
    keyLabel.setColour (juce::Label::outlineColourId, grey.withAlpha (0.25f));
    bpmLabel.setText ("--", juce::dontSendNotification);
    tempoLabel.setText ("--", juce::dontSendNotification);
    pitchLabel.setText ("--", juce::dontSendNotification);
    timeLabel.setText (loadingTimeText, juce::dontSendNotification);
    // The jog wheel's BPM reads 0 while the load runs.
    jogWheel.setBpm (0.0);
}

void DeckComponent::showPreviousFigures()
{
    // Puts back exactly what startLoad saved, key colours included.
    keyLabel.setText (previousFigures.key, juce::dontSendNotification);
    keyLabel.setColour (juce::Label::textColourId, previousFigures.keyText);
    keyLabel.setColour (juce::Label::backgroundColourId, previousFigures.keyBackground);
    keyLabel.setColour (juce::Label::outlineColourId, previousFigures.keyOutline);
    bpmLabel.setText (previousFigures.bpm, juce::dontSendNotification);
    tempoLabel.setText (previousFigures.tempo, juce::dontSendNotification);
    pitchLabel.setText (previousFigures.pitch, juce::dontSendNotification);
    timeLabel.setText (previousFigures.time, juce::dontSendNotification);
    jogWheel.setBpm (previousFigures.jogBpm);
}

void DeckComponent::showLoadedTrack (const juce::File& file, bool ok)
{
    frameDriver->wake();
    // The intent is taken and reset in one step, so a later load never inherits this one's
    // autoplay, names or video id.
    const auto intent = std::exchange (loadIntent, {});
    if (! ok)
    {
        // On failure the previous names and figures come back and a refusal notice is shown.
        titleLabel.setText (previousTitle, juce::dontSendNotification);
        artistLabel.setText (previousArtist, juce::dontSendNotification);
        showPreviousFigures();
        showLoadRefusal (file, deck.getLoadError());
        updateTransportDisplay();   // a press that waited for the load is dropped
        return;
    }

    // A loaded audio track ends video mode and clears the download, notice and video state, so
    // none of it outlives the track it belonged to.
    leaveVideoMode();
    downloading = false;
    downloadProgress = 0.0;
    noticeText.clear();
    noticeDetail.clear();
    noticeBounds = {};
    videoId.clear();
    videoTime = videoDuration = 0.0;
    overview.setVideoState (false, 0.0, 0.0);
    jogWheel.setVisible (true);

    engine.initialiseAudio();

    juce::String title, artist;
    // A load with a video id takes its names from the intent, not from the decoded file's tags.
    if (intent.videoId.isNotEmpty())
    {
        title = intent.title;
        artist = intent.artist;
    }
    else
    {
        displayNames (deck.getTitle(), deck.getArtist(), title, artist);
    }
    titleLabel.setText (title, juce::dontSendNotification);
    artistLabel.setText (artist, juce::dontSendNotification);

    // A new track starts at pitch 0. Set on the player itself: a notification
    // from the fader would arrive after the 30 Hz refresh has put the old
    // pitch back on the fader, and would write that back to the player.
    deck.setPitchPercent (0.0f);
    pitchSlider.setValue (0.0, juce::dontSendNotification);
    setPitchLabel (0.0f);

    // The readouts tell the tempo played (the track's grid); the platter's
    // label, like the library, the track's whole BPM.
    const double bpm = deck.baseBpm;
    bpmLabel.setText (bpmText (deck.playedBpm()), juce::dontSendNotification);
    tempoLabel.setText (bpmText (deck.playedBpm()), juce::dontSendNotification);

    // The key's colour tints the whole label: full on the text, 15 % on the fill, 35 % on the
    // outline.
    const auto keyColour = deck.getKeyColour();
    keyLabel.setText (deck.getKeyText(), juce::dontSendNotification);
    keyLabel.setColour (juce::Label::textColourId, keyColour);
    keyLabel.setColour (juce::Label::backgroundColourId, keyColour.withAlpha (0.15f));
    keyLabel.setColour (juce::Label::outlineColourId, keyColour.withAlpha (0.35f));

    overview.repaint();
    coverImage = getArtwork (title, 256);
    jogWheel.setTrackInfo (title, bpm, accent);
    // The audio of a video keeps the video's id and shows its thumbnail.
    trackVideoId = intent.videoId;
    if (trackVideoId.isNotEmpty())
        showVideoThumbnail (trackVideoId, intent.thumbnailUrl);
    refreshHotCueButtons();
    repaint();

    // A press of PLAY during the load (or an autoplay) has started the new
    // track as the player installed it.
    updateTransportDisplay();

    // The library keeps the track's own tempo, not the pitched one.
    if (onTrackLoaded)
        onTrackLoaded (file, deck.baseBpm.load());
}

void DeckComponent::showLoadRefusal (const juce::File& file, const juce::String& reason)
{
    // Shown in the deck's notice box, not in a dialog: the other deck stays
    // in the user's hands. It stays until the next load on this deck.
    refusedFile = file;
    // resized is needed because the notice takes a 40-px band off the top of the body, which moves
    // the controls below it.
    noticeText = loadRefusalTitle (file);
    // An empty reason falls back to the opener's generic message.
    noticeDetail = reason.isNotEmpty() ? reason : AudioFileOpener::unreadableMessage();
    resized();
    repaint();
}

void DeckComponent::clearLoadRefusal()
{
    // No refusal is shown: no relayout or repaint is needed.
    if (refusedFile == juce::File())
        return;
    refusedFile = juce::File();
    noticeText.clear();
    noticeDetail.clear();
    // The notice's band goes back to the body.
    resized();
    repaint();
}

juce::String DeckComponent::loadRefusalTitle (const juce::File& file)
{
    // languageChanged rebuilds this title, so the file name is kept in refusedFile, not only in
    // the text.
    return LanguageManager::choose ("No se pudo cargar ", "Could not load ", "N\xc3\xa3o foi poss\xc3\xadvel carregar ")
           + file.getFileName();
}

//==============================================================================
bool DeckComponent::frameTick()
{
    // The deck's readouts move at 30 Hz: every other frame.
    oddFrame = ! oddFrame;
    // The flag is flipped before it is read, so readouts run on alternate frames. If the deck
    // stops on a frame without a readout, oddFrame is false and the return is true; on the next
    // frame oddFrame becomes true, the readout shows it stopped, and the return can be false.
    if (oddFrame)
        timerCallback();
    // A deck that stopped by itself (its track ended) on a frame without
    // readouts asks for one more frame, the one that shows it stopped.
    return isPlaying() || deck.scratching.load() || deck.loading.load() || ! oddFrame;
}

void DeckComponent::timerCallback()
{
    // The video clock advances first, so the time label built below uses the new video time.
    if (videoMode)
        advanceVideoClock();
    jogWheel.updateAngle();
    updateTransportDisplay();
    if (! videoMode)
        repaintOverviewIfChanged();
    else
        overview.repaint();

    // Hot cue buttons are refreshed every third readout, ten times a second at the 30 Hz readout
    // rate.
    if (++timerTicks >= 3)
    {
        timerTicks = 0;
        refreshHotCueButtons();
    }
}

void DeckComponent::repaintOverviewIfChanged()
{
    // Positions are reduced to the pixels the overview draws, so the comparison below skips a
    // repaint when nothing on screen would change.
    OverviewState now;
    now.loaded = deck.loaded && deck.durationSeconds > 0.0;
    if (now.loaded)
    {
        const double length = deck.durationSeconds;
        const double w = overview.getWidth();
        // Pixels as the overview draws them: within its reach whatever the figures.
        const auto pixel = [w, length] (double seconds, double scale)
        {
            // Clamped to 16 px beyond either end. E.g. width 300, length 200 s, position 61 s at
            // scale 2: 61 / 200 * 300 * 2 = 183, a playhead at 91.5 px.
            return (int) std::floor (SafeDrawing::within (seconds / length * w * scale, -16.0f, (float) (w * scale) + 16.0f));
        };
        now.playheadX = pixel (deck.getCurrentPosition(), 2.0);   // half-pixel steps
        now.loop = deck.loopEnabled;
        now.loopX = pixel (deck.loopStartSeconds, 1.0);
        now.loopW = pixel (deck.loopLengthSeconds, 1.0);
        // Each set cue folds in 1 plus its pixel, so an unset cue and a cue at pixel 0 differ.
        // Cues 0 and 1 at pixels 10 and 20 give 11, then 11 * 4099 + 21 = 45110.
        now.cues = 0;
        for (int i = 0; i < 4; ++i)
            if (deck.isHotCueSet (i))
                now.cues = now.cues * 4099 + 1 + pixel (deck.getHotCuePosition (i), 1.0);
    }

    // Nothing drawn has moved; the overview keeps its last picture.
    if (now == shownOverview)
        return;
    shownOverview = now;
    overview.repaint();
}

void DeckComponent::updateTransportDisplay()
{
    // While a load runs, the time shows the loading placeholder, whichever track or video the deck
    // held before.
    const bool leaving = deck.loading.load();
    if (leaving)
    {
        timeLabel.setText (loadingTimeText, juce::dontSendNotification);
    }
    else if (! deck.loaded && ! videoMode)
    {
        // An empty audio deck shows a zero time, not a countdown.
        timeLabel.setText ("00:00.0", juce::dontSendNotification);
    }
    else
    {
        // Video mode counts down the video's own clock and duration.
        const double p = videoMode ? videoTime : deck.getCurrentPosition();
        const double length = videoMode ? videoDuration : deck.durationSeconds.load();
        timeLabel.setText (remainingTimeText (length, p), juce::dontSendNotification);
    }

    const bool playingNow = videoMode ? videoPlaying : deck.playing.load();
    const auto playText = playingNow ? "PAUSE" : "PLAY";
    const auto playIcon = playingNow ? Icon::Pause : Icon::Play;
    // The icon and text are set again only when one of them differs, the icon is hidden, or its
    // size is not 13.
    if (playButton.getText() != playText || playButton.getIcon() != playIcon || ! playButton.isIconShown() || playButton.getIconSize() != 13.0f)
    {
        playButton.setIcon (playIcon, 13.0f);
        playButton.setText (playText);
    }
    // A press taken during a load lights the button until the track starts.
    const bool pendingNow = ! videoMode && ! playingNow && deck.isPlayPending();
    applyLook (playButton, playingNow ? playingLook : (pendingNow ? playPendingLook : stoppedLook));

    // The loop look follows loopEnabled on every refresh, whatever set or cleared the loop.
    applyLook (loopButton, deck.loopEnabled ? onLook : loopOffLook);

    // The tempo played: the track's grid tempo times the pitch, so that two
    // decks the tempo blend or a sync matched read the same figure.
    if (leaving || ! videoMode)
    {
        // During a load, or on an empty deck, both readouts show "--"; in video mode outside a
        // load they are left as they are.
        const auto text = (deck.loaded && ! leaving) ? bpmText (deck.playedBpm()) : juce::String ("--");
        bpmLabel.setText (text, juce::dontSendNotification);
        tempoLabel.setText (text, juce::dontSendNotification);
    }

    // The fader's range follows the deck's pitch range; the 0.01 tolerance keeps an equal range
    // from being set again on every refresh. A range of 16 gives a fader from -16 to +16.
    const double range = deck.pitchRangePercent.load();
    if (std::abs (pitchSlider.getMaximum() - range) > 0.01)
        pitchSlider.setRange (-range, range, 0.05);

    // Skipped while the fader is held, so the refresh never pulls it away from the mouse.
    if (! pitchSlider.isMouseButtonDown())
    {
        // The label tells the pitch the deck plays at, also where the tempo
        // blend has taken it beyond the fader's range (the fader then rests
        // at its end) or asks more than the deck's speed limit allows, so
        // that it agrees with the tempo readout.
        const float pitch = deck.pitchPercent.load();
        pitchSlider.setValue (pitch, juce::dontSendNotification);
        // The fader shows the stored pitch; the label shows the pitch after appliedPitchPercent.
        setPitchLabel (DeckPlayer::appliedPitchPercent (pitch));
    }
}

void DeckComponent::refreshHotCueButtons()
{
    // Each button's state packs into one byte, 2 for enabled plus 1 for set (3 = enabled and set),
    // and only a button whose byte changed is touched.
    for (int i = 0; i < 4; ++i)
    {
        const bool enabled = ! videoMode && deck.loaded;
        const bool set = ! videoMode && deck.isHotCueSet (i);
        const auto state = (juce::uint8) ((enabled ? 2 : 0) + (set ? 1 : 0));
        if (state == hotCueState[(size_t) i])
            continue;

        hotCueState[(size_t) i] = state;
        auto& b = hotCueButtons[(size_t) i];
        b.setEnabled (enabled);
        const auto& look = set ? cueSetLook : cueUnsetLook;
        b.setColours (look.background, look.text, look.icon, look.border);
    }
}

void DeckComponent::updateKeyButton()
{
    // A locked KEY takes the key-lock colours; an unlocked one the SYNC-off look.
    if (keyButton.getToggleState())
        keyButton.setColours (DjPalette::get (Role::keyLockFace), DjPalette::get (Role::keyLockText), DjPalette::get (Role::keyLockText),
                              DjPalette::get (Role::keyLockEdge).withAlpha (0.5f));
    else
        keyButton.setColours (syncOffLook.background, syncOffLook.text, syncOffLook.icon, syncOffLook.border);
}

void DeckComponent::languageChanged()
{
    // Only an empty deck's texts follow the language; a loaded track's names are the track's own.
    if (! deck.loaded && ! videoMode)
    {
        titleLabel.setText (emptyTitle(), juce::dontSendNotification);
        artistLabel.setText (LanguageManager::choose ("Sin pista cargada", "No track loaded", "Nenhuma faixa carregada"),
                             juce::dontSendNotification);
        jogWheel.setTrackInfo (emptyTitle(), 0.0, accent);
    }
    // A shown refusal is rebuilt in the new language: the title from the file, the detail through
    // AudioFileOpener.
    if (refusedFile != juce::File())
    {
        noticeText = loadRefusalTitle (refusedFile);
        noticeDetail = AudioFileOpener::inCurrentLanguage (noticeDetail);
    }
    repaint();
}

//==============================================================================
void DeckComponent::resized()
{
    // The layout cuts from the top: a 44-px header and a 28-px overview; then from the bottom: a
    // 28-px hot cue row and a 36-px transport row; the body is what remains.
    auto inner = getLocalBounds().reduced (8, 6);

    auto header = inner.removeFromTop (44);
    // 52 px are kept on the left for the cover tile that paint draws at x 12, 40 px wide.
    header.removeFromLeft (52);
    // The right 186 px hold the BPM (46 px), the key (68 px) and the time (the 72 px left over).
    auto right = header.removeFromRight (186);
    bpmLabel.setBounds (right.removeFromRight (46));
    keyLabel.setBounds (right.removeFromRight (68).reduced (2, 9));
    timeLabel.setBounds (right);
    titleLabel.setBounds (header.removeFromTop (22));
    artistLabel.setBounds (header);

    inner.removeFromTop (6);
    overview.setBounds (inner.removeFromTop (28));
    inner.removeFromTop (6);

    auto hotCueRow = inner.removeFromBottom (28);
    hotCueLabel.setBounds (hotCueRow.removeFromLeft (62).reduced (2, 0));
    hotCueRow.removeFromLeft (4);
    // Four slots after three 6-px gaps: e.g. a 318-px row gives (318 - 18) / 4 = 75 px per button.
    const int slot = juce::jmax (0, (hotCueRow.getWidth() - 18) / 4);
    for (auto& b : hotCueButtons)
    {
        b.setBounds (hotCueRow.removeFromLeft (slot).reduced (2, 0));
        hotCueRow.removeFromLeft (6);
    }

    inner.removeFromBottom (6);
    auto transport = inner.removeFromBottom (36);
    // PLAY and CUE each take a third of the component's width less 32; e.g. width 400 gives 122 px
    // each, and the loop group takes the rest.
    const int s = juce::jmax (0, (getWidth() - 32) / 3);
    playButton.setBounds (transport.removeFromLeft (s).reduced (2, 0));
    transport.removeFromLeft (8);
    cueButton.setBounds (transport.removeFromLeft (s).reduced (2, 0));
    transport.removeFromLeft (8);
    transport = transport.reduced (2, 0);
    // The halve and double arrows are 28 px each, and LOOP fills the space between them.
    loopHalveButton.setBounds (transport.removeFromLeft (28));
    loopDoubleButton.setBounds (transport.removeFromRight (28));
    loopButton.setBounds (transport);

    inner.removeFromBottom (8);
    auto body = inner;

    // The notice's band exists only while there is notice text; paintOverChildren draws the notice
    // only inside these bounds.
    noticeBounds = {};
    if (noticeText.isNotEmpty())
    {
        noticeBounds = body.removeFromTop (40);
        body.removeFromTop (4);
    }

    // Every piece of deck chrome that the full video mode hides and the other modes show.
    juce::Component* controls[] = { &titleLabel, &artistLabel, &timeLabel, &keyLabel, &bpmLabel, &tempoLabel,
                                    &pitchLabel, &pitchSlider, &overview, &jogWheel, &syncButton, &keyButton,
                                    &playButton, &cueButton, &loopHalveButton, &loopButton, &loopDoubleButton,
                                    &nudgeDownButton, &nudgeUpButton, &hotCueLabel,
                                    &hotCueButtons[0], &hotCueButtons[1], &hotCueButtons[2], &hotCueButtons[3] };

    // In display mode 2 the video covers the whole deck and every control is hidden.
    if (videoDisplayMode == 2)
    {
        for (auto* c : controls)
            c->setVisible (false);
        if (videoPlayer != nullptr)
        {
            videoPlayer->setBounds (getLocalBounds());
            videoPlayer->setVisible (true);
            const auto r = getLocalBounds();
            debugLog ("karaoke: video=" + juce::String (r.getX()) + " " + juce::String (r.getY()) + " "
                      + juce::String (r.getWidth()) + " " + juce::String (r.getHeight()) + " (chrome del deck oculto)");
        }
        return;
    }

    // Showing every control would bring back a jog wheel that a drag in progress had hidden, so
    // the drag's hiding is applied again.
    for (auto* c : controls)
        c->setVisible (true);
    if (dragOver && ! videoMode)
        jogWheel.setVisible (false);

    // A short deck (a small window, the sampler shown) stands the pitch
    // fader beside its buttons and readouts rather than between them, so
    // that the fader keeps its travel: such a deck has width to spare, not
    // height.
    const bool besideFader = body.getHeight() < columnHeightAbove + columnHeightBelow + shortestPitchFader;
    // The side column is 58 px wide, widened by 4 px and the fader's width when the fader stands
    // beside it.
    const int columnWidth = besideFader ? 58 + 4 + besideFaderWidth : 58;
    // Deck 0 keeps its column on the left, other decks on the right, with a 12-px gap toward the
    // body.
    auto column = deckIndex == 0 ? body.removeFromLeft (columnWidth) : body.removeFromRight (columnWidth);
    if (deckIndex == 0)
        body.removeFromLeft (12);
    else
        body.removeFromRight (12);

    if (besideFader)
    {
        // The fader on the deck's outer edge, as on a controller.
        pitchSlider.setBounds (deckIndex == 0 ? column.removeFromLeft (besideFaderWidth) : column.removeFromRight (besideFaderWidth));
        if (deckIndex == 0)
            column.removeFromLeft (4);
        else
            column.removeFromRight (4);
    }

    syncButton.setBounds (column.removeFromTop (22).reduced (4, 0));
    column.removeFromTop (4);
    keyButton.setBounds (column.removeFromTop (22).reduced (4, 0));
    column.removeFromTop (4);
    tempoLabel.setBounds (column.removeFromTop (16));
    pitchLabel.setBounds (column.removeFromTop (14));
    column.removeFromTop (4);
    // Beside the fader the nudge row sits under the readouts; otherwise it sits at the column's
    // foot, below the fader.
    auto nudgeRow = (besideFader ? column.removeFromTop (22) : column.removeFromBottom (22)).reduced (2, 0);
    nudgeDownButton.setBounds (nudgeRow.removeFromLeft (24));
    nudgeUpButton.setBounds (nudgeRow.removeFromRight (24));
    column.removeFromBottom (4);
    if (! besideFader)
        pitchSlider.setBounds (column);

    // The rest of the body goes to the video and the jog wheel.
    layoutVideoAndJog (body);
}

void DeckComponent::paint (juce::Graphics& g)
{
    // The panel is inset 2 px from the component's edge.
    const auto panel = getLocalBounds().toFloat().reduced (2.0f);
    g.setColour (DjPalette::get (Role::deckPanel));
    // The turning jog wheel repaints the middle of the panel 30 times a
    // second: there a plain rectangle is the same picture as the rounded
    // panel, and its edge is not reached.
    const auto clip = g.getClipBounds().toFloat();
    // The rounded corners (radius 8) lie inside 10 px of two sides, so a clip inside the panel
    // reduced by 2 by 10 or by 10 by 2 meets no corner and no edge line; a plain fill gives the
    // same pixels.
    if (panel.reduced (2.0f, 10.0f).contains (clip) || panel.reduced (10.0f, 2.0f).contains (clip))
    {
        g.fillRect (clip);
    }
    else
    {
        g.fillRoundedRectangle (panel, 8.0f);
        g.setColour (DjPalette::get (Role::deckPanelEdge));
        g.drawRoundedRectangle (panel, 8.0f, 1.2f);
    }

    // The tile sits in the 52-px gap that resized leaves left of the title.
    const juce::Rectangle<float> tile (12.0f, 10.0f, 40.0f, 40.0f);
    if (coverImage.isValid())
    {
        // The saved state removes the rounded clip again once the image is drawn.
        juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (tile, 6.0f);
        g.reduceClipRegion (clip);
        g.drawImage (coverImage, tile, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
    }
    else
    {
        // Without artwork the tile is a diagonal gradient from the accent to a shade.
        g.setGradientFill (juce::ColourGradient (accent, 12.0f, 10.0f, DjPalette::get (Role::coverTileShade), 52.0f, 50.0f, false));
        g.fillRoundedRectangle (tile, 6.0f);
    }
    // The tile's edge is drawn whether or not there is artwork.
    g.setColour (DjPalette::get (Role::coverTileEdge));
    g.drawRoundedRectangle (tile, 6.0f, 1.0f);
}

void DeckComponent::paintOverChildren (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();

    // During a drag the whole deck is veiled in the accent with a centred hint.
    if (dragOver)
    {
        const auto veil = bounds.reduced (2.0f);
        g.setColour (accent.withAlpha (0.18f));
        g.fillRoundedRectangle (veil, 8.0f);
        g.setColour (accent);
        g.drawRoundedRectangle (veil, 8.0f, 2.5f);

        // The box's top 36 px hold the drop title, the bottom 28 px the kinds of item accepted.
        const auto box = drawCentredBox (g, bounds, 260.0f, 64.0f, 0.96f, accent);

        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (13.0f, juce::Font::bold));
        g.drawText (LanguageManager::choose ("SOLTAR EN DECK ", "DROP ON DECK ", "SOLTE NO DECK ") + juce::String (deckIndex + 1),
                    box.withHeight (36.0f), juce::Justification::centred, false);
        g.setColour (accent);
        g.setFont (juce::Font (10.5f));
        g.drawText (LanguageManager::choose ("Pista de Biblioteca o Archivo MP3/WAV", "Library Track or MP3/WAV File",
                                             "Faixa da Biblioteca ou Arquivo MP3/WAV"),
                    box.withTrimmedTop (36.0f).withHeight (28.0f), juce::Justification::centred, false);
    }

    // The progress bar is 242 px, the box width of 290 less 24 on each side.
    if (downloading)
    {
        const auto box = drawCentredBox (g, bounds, 290.0f, 72.0f, 0.95f, accent);
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (12.5f, juce::Font::bold));
        g.drawText (statusText, box.withHeight (38.0f), juce::Justification::centred, true);

        const juce::Rectangle<float> track (box.getX() + 24.0f, box.getY() + 46.0f, 242.0f, 18.0f);
        g.setColour (DjPalette::get (Role::progressTrack));
        g.fillRoundedRectangle (track, 3.0f);
        if (downloadProgress > 0.0)
        {
            g.setColour (accent);
            // Progress is capped at 1; e.g. 0.5 fills 121 px.
            g.fillRoundedRectangle (track.withWidth (242.0f * (float) juce::jmin (downloadProgress, 1.0)), 3.0f);
        }
    }

    // Drawn only when resized has given the notice an area.
    if (noticeText.isNotEmpty() && noticeBounds.getWidth() > 0 && noticeBounds.getHeight() > 0)
    {
        const auto box = noticeBounds.toFloat();
        g.setColour (DjPalette::get (Role::noticeFace).withAlpha (0.96f));
        g.fillRoundedRectangle (box, 6.0f);
        g.setColour (DjPalette::get (Role::attention));
        g.drawRoundedRectangle (box, 6.0f, 1.2f);

        const auto innerArea = noticeBounds.reduced (8, 3);
        // The title takes a first line of up to 14 px; the detail fills the rest on one line,
        // shrunk to 75 % at most.
        const auto firstLine = innerArea.withHeight (juce::jmin (noticeBounds.getHeight() - 6, 14));
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (10.5f, juce::Font::bold));
        g.drawText (noticeText, firstLine, juce::Justification::centredLeft, true);
        if (noticeDetail.isNotEmpty())
        {
            g.setColour (DjPalette::get (Role::attentionDetail));
            g.setFont (juce::Font (9.5f));
            g.drawFittedText (noticeDetail, innerArea.withTrimmedTop (firstLine.getHeight()), juce::Justification::centredLeft, 1, 0.75f);
        }
    }
}

//==============================================================================
bool DeckComponent::isAcceptedAudioPath (const juce::String& path)
{
    // The extension is lowercased, so "Song.MP3" counts as ".mp3".
    const auto extension = juce::File (path).getFileExtension().toLowerCase();
    return juce::StringArray { ".wav", ".mp3", ".flac", ".aiff", ".aif", ".m4a", ".ogg", ".aac" }.contains (extension);
}

juce::File DeckComponent::firstExistingFile (const juce::StringArray& paths)
{
    // The first path that is absolute and names an existing file wins; later paths are not looked
    // at.
    for (const auto& path : paths)
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            return juce::File (path);
    return {};
}

YouTubeSearchResult DeckComponent::parseYouTubeDescription (const juce::String& text)
{
    // Tab-separated fields, each with a default: "id\tTitle" alone gives channel "YouTube",
    // duration 180 and the text "3:00".
    juce::StringArray fields;
    fields.addTokens (text, "\t", {});
    YouTubeSearchResult r;
    const auto field = [&] (int i) { return i < fields.size() ? fields[i] : juce::String(); };

    r.videoId = field (0);
    r.title = field (1).isNotEmpty() ? field (1) : "YouTube (" + r.videoId + ")";
    r.channel = field (2).isNotEmpty() ? field (2) : juce::String ("YouTube");
    r.thumbnailUrl = field (3);
    r.durationSeconds = fields.size() > 4 ? fields[4].getIntValue() : 180;
    r.durationText = fields.size() > 5 ? fields[5] : juce::String ("3:00");
    return r;
}

bool DeckComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    for (const auto& path : files)
        if (isAcceptedAudioPath (path))
            return true;
    return false;
}

void DeckComponent::dragEntered()
{
    // The flag drives the veil in paintOverChildren; the jog wheel hides only in audio mode.
    dragOver = true;
    if (! videoMode)
        jogWheel.setVisible (false);
    repaint();
}

void DeckComponent::dragEnded()
{
    dragOver = false;
    if (! videoMode)
        jogWheel.setVisible (true);
    repaint();
}

void DeckComponent::fileDragEnter (const juce::StringArray&, int, int) { dragEntered(); }
void DeckComponent::fileDragExit (const juce::StringArray&)            { dragEnded(); }

void DeckComponent::filesDropped (const juce::StringArray& files, int, int)
{
    dragEnded();
    // Loads only when some dropped path names an existing file.
    const auto file = firstExistingFile (files);
    if (file != juce::File())
        loadFile (file);
    repaint();
}

// A "yt:" description whose id is not a well-formed video id ("/", "..",
// quotes, the wrong length) is refused here and again on the drop: ids become
// file names and addresses further on.
YouTubeSearchResult DeckComponent::youTubeDropFor (const juce::String& description, bool& accepted)
{
    YouTubeSearchResult r;
    // Accepted only when the description parses as a YouTube item and its id passes
    // YouTubeVideoId::isValid.
    accepted = DragDescription::toYouTube (description, r) && YouTubeVideoId::isValid (r.videoId);
    return r;
}

bool DeckComponent::isInterestedInDragSource (const SourceDetails& details)
{
    const auto text = details.description.toString();
    // At hover only YouTube items are checked; any other non-empty description is taken, and its
    // path is checked on the drop.
    if (DragDescription::kindOf (text) == DragDescription::Kind::youTube)
    {
        bool accepted = false;
        youTubeDropFor (text, accepted);
        return accepted;
    }
    return text.isNotEmpty();
}

void DeckComponent::itemDragEnter (const SourceDetails&) { dragEntered(); }
void DeckComponent::itemDragExit (const SourceDetails&)  { dragEnded(); }

void DeckComponent::itemDropped (const SourceDetails& details)
{
    dragEnded();
    const auto text = details.description.toString();
    if (DragDescription::kindOf (text) == DragDescription::Kind::youTube)
    {
        bool accepted = false;
        const auto video = youTubeDropFor (text, accepted);
        if (accepted)
            loadYouTubeVideo (video);
    }
    else
    {
        // Only the first line of the description is used as the path.
        const auto path = text.upToFirstOccurrenceOf ("\n", false, false).trim();
        if (juce::File::isAbsolutePath (path) && juce::File (path).existsAsFile())
            loadFile (juce::File (path));
    }
    repaint();
}
