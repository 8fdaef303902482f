#include "app/MainComponent.h"
#include "app/AppDeckServices.h"
#include "app/DravikApplication.h"
#include "app/SettingsDialogWindow.h"
#include "app/OnlineKeyLink.h"
#include "app/RecordingMessage.h"
#include "engine/formats/EngineAudioFormats.h"

#include "online/AIMatchView.h"
#include "online/SoundCloudLibraryView.h"
#include "online/UpdateService.h"
#include "online/YouTubeAudioDownloader.h"
#include "online/YouTubeLibraryView.h"
#include "platform/DisplayInputFocus.h"
#include "platform/WindowManagerFrame.h"
#include "preferences/SettingsModalComponent.h"
#include "common/SaveFailures.h"
#include "ui/DjPalette.h"
#include "ui/KeysStayTraverser.h"
#include "ui/PlaceholderArtwork.h"

using Role = DjPalette::Role;

namespace
{
    const juce::Colour windowBackground = DjPalette::get (Role::windowBackground);

}

//==============================================================================
std::shared_ptr<juce::AudioFormatManager> MainComponent::makeLibraryFormats()
{
    auto formats = std::make_shared<juce::AudioFormatManager>();
    registerEngineAudioFormats (*formats);
    return formats;
}

MainComponent::MainComponent()
{
    if (LanguageManager::getInstance().needsOnboarding())
    {
        onboarding = std::make_unique<OnboardingComponent>();
        addAndMakeVisible (*onboarding);
        onboarding->onFinished = [this] { finishOnboarding(); };
    }

    deckA.setOnlineServices (&AppDeckServices::getInstance());
    deckB.setOnlineServices (&AppDeckServices::getInstance());
    deckA.onVideoClicked = [this] (int deck) { cycleViewMode (deck); };
    deckB.onVideoClicked = [this] (int deck) { cycleViewMode (deck); };

    scheduleTestHooks();

    engine.start();
    midiManager.start();

    topBar.onRecordClicked = [this] { toggleRecording(); };
    topBar.onFxClicked = [this]
    {
        fxPanelVisible = ! fxPanelVisible;
        topBar.setFxActive (fxPanelVisible);
        fxPanel.setVisible (fxPanelVisible);
        resized();
    };
    topBar.onSamplerClicked = [this]
    {
        samplerVisible = ! samplerVisible;
        topBar.setSamplerActive (samplerVisible);
        samplerPanel.setVisible (samplerVisible);
        resized();
    };
    topBar.onSettingsClicked = [this] { openSettings (SettingsModalComponent::generalTab); };
    topBar.onFullscreenClicked = [this]
    {
        if (auto* main = dynamic_cast<DravikApplication::MainWindow*> (getTopLevelComponent()))
            main->toggleFullScreen();
        else if (auto* window = dynamic_cast<juce::DocumentWindow*> (getTopLevelComponent()))
            window->setFullScreen (! window->isFullScreen());
    };
    topBar.onUpdateClicked = [this] { openSettings (SettingsModalComponent::versionTab); };

    addChildComponent (fxPanel);
    fxPanel.setVisible (fxPanelVisible);
    topBar.setFxActive (true);
    addChildComponent (samplerPanel);
    samplerPanel.setVisible (samplerVisible);
    topBar.setSamplerActive (false);

    addAndMakeVisible (topBar);
    addAndMakeVisible (deckA);
    addAndMakeVisible (mixerView);
    addAndMakeVisible (deckB);

    library.onLoadTrack = [this] (int deck, const juce::File& file) { deckView (deck).loadFile (file); };
    library.onLoadYouTube = [this] (int deck, const YouTubeSearchResult& result) { deckView (deck).loadYouTubeVideo (result); };

    // The SoundCloud tab: its loads go where the library's own loads go.
    auto soundCloud = std::make_unique<SoundCloudLibraryView>();
    soundCloud->onTrackLoaded = [this] (int deck, const juce::File& file, const juce::String&, const juce::String&) {
        if (library.onLoadTrack)
            library.onLoadTrack (deck, file);
    };
    library.setSoundCloudView (std::move (soundCloud));
    // The YouTube tab: the library hosts the view, the decks take its rows.
    {
        auto view = std::make_unique<YouTubeLibraryView>();
        youTubeView = view.get();
        youTubeView->onLoadToDeck = [this] (int deck, const YouTubeSearchResult& result)
        {
            if (library.onLoadYouTube)
                library.onLoadYouTube (deck, result);
        };
        library.setHostedView (LibraryComponent::youTube, std::move (view));

        // Copies the downloader saves into the downloads folder join the
        // library's "Descargas" list. The downloader outlives this window.
        YouTubeAudioDownloader::getInstance().trackSavedHook
            = [safe = juce::Component::SafePointer<MainComponent> (this)] (const juce::File& file, const juce::String&,
                                                                         const juce::String&, const juce::String&)
        {
            if (safe != nullptr)
                safe->library.addSavedDownload (file);
        };
        library.onHostedViewShown = [this] (int mode)
        {
            if (mode == LibraryComponent::youTube && youTubeView != nullptr)
                youTubeView->updateApiStatus();
        };
    }

    for (auto* deck : { &deckA, &deckB })
    {
        deck->onTrackLoaded = [this, deck] (const juce::File& file, double bpm)
        {
            library.setTrackBpm (file, bpm);
            library.setTrackKey (file, deck->getKeyText());
            updateNowPlaying();
        };
    }

    library.onStartAutomix = [this] (const std::vector<TrackItem>& queue) { startAutomix (queue); };
    library.onStopAutomix = [this] { stopAutomix(); };
    library.onSmartAutomix = [this] { startSmartAutomix(); };
    library.onQueueChanged = [this] (const std::vector<TrackItem>& queue) { automixQueueEdited (queue); };
    library.onOpenSettings = [this] (int tab) { openSettings (tab); };
    installAIMatchView();

    midiManager.onBrowserRotate = [this] (int delta) { library.browserRotate (delta); };
    midiManager.onBrowserPush = [this] { library.browserPush(); };
    midiManager.onLoadToDeck = [this] (int deck) { library.loadSelectedToDeck (deck); };
    midiManager.onPlayPause = [this] (int deck)
    {
        auto& view = deckView (deck);
        view.togglePlay();
        // Lit while playing, and while a press waits for the deck's load.
        const bool lit = view.isPlaying() || deckPlayer (deck).isPlayPending();
        midiManager.sendToOutput (juce::MidiMessage::noteOn (deck == 0 ? 1 : 2, 11, (juce::uint8) (lit ? 127 : 0)));
    };
    // The controller moves the engine from its own thread: the views show
    // it on the next frames, also when the window was at rest.
    midiManager.onEngineChanged = [this] { frameDriver->wake(); };
    midiManager.onCue = [this] (int deck)
    {
        deckView (deck).cue();
        midiManager.sendToOutput (juce::MidiMessage::noteOn (deck == 0 ? 1 : 2, 11, (juce::uint8) 0));
    };

    addAndMakeVisible (library);
    addChildComponent (recordingNotice);
    // A save that failed anywhere (settings, the MIDI mapping, the library
    // cache) says so here, with what, where and why.
    SaveFailures::setListener ([this] (const juce::String& text)
    {
        recordingNotice.show (LanguageManager::choose ("No se pudo guardar", "Could not save", "Não foi possível salvar"),
                              text, true);
    });

    setWantsKeyboardFocus (true);
    if (onboarding != nullptr)
        startTimerHz (30);
    // Any press, drag or wheel turn in the window may set something moving.
    mouseWaker.attachTo (*this);
    frameDriver->addClient (this, *this);
    setSize (1360, 860);
    juce::Desktop::getInstance().addFocusChangeListener (this);

    scheduleUpdateCheck();
}

MainComponent::~MainComponent()
{
    SaveFailures::setListener (nullptr);
    stopTimer();
    juce::Desktop::getInstance().removeFocusChangeListener (this);
    keysBackCall.stopTimer();
    frameDriver->removeClient (this);
    updateCheckCall.stopTimer();
    automixClearCall.stopTimer();
    // A load still running on a deck ends at its next decoded block instead
    // of holding the quit for the rest of a long track's analysis; it ends
    // while the rest is taken down.
    engine.deck1.cancelLoad();
    engine.deck2.cancelLoad();
    // The library's last save runs on the cache's own thread while the audio
    // device closes (a JACK client's close waits for the server's cycles).
    library.stopBackgroundWork();
    engine.stop();
    clearArtworkCache();
}

//==============================================================================
void MainComponent::paint (juce::Graphics& g)
{
    g.fillAll (windowBackground);
}

void MainComponent::resized()
{
    auto area = getLocalBounds();

    recordingNotice.placeIn (area.withTrimmedTop (40));
    if (onboarding != nullptr)
    {
        onboarding->setBounds (area);
        onboarding->toFront (false);
    }

    if (maximisedDeck >= 0)
    {
        for (juce::Component* c : std::initializer_list<juce::Component*> { &topBar, &library, &mixerView, &fxPanel, &samplerPanel })
            c->setVisible (false);

        auto& shown = deckView (maximisedDeck);
        auto& hidden = deckView (maximisedDeck == 0 ? 1 : 0);
        hidden.setVisible (false);
        shown.setVisible (true);
        shown.setBounds (area);
        return;
    }

    for (juce::Component* c : std::initializer_list<juce::Component*> { &topBar, &library, &mixerView, &deckA, &deckB })
        c->setVisible (true);
    fxPanel.setVisible (fxPanelVisible);
    samplerPanel.setVisible (samplerVisible);

    topBar.setBounds (area.removeFromTop (40));

    const float share = fxPanelVisible ? 0.35f : 0.41f;
    int libraryHeight = (int) ((float) area.getHeight() * share);
    libraryHeight = juce::jmin (juce::jlimit (leastLibraryHeight, 480, libraryHeight), area.getHeight());
    const int strips = (fxPanelVisible ? 54 : 0) + (samplerVisible ? 76 : 0);
    const int decksAndLibrary = area.getHeight() - strips - 8;
    // With the sampler closed the library shows at least six rows of tracks
    // (the decks lay themselves out lower for it, down to their least
    // height); with the sampler open, which takes its height from the decks,
    // the decks come first.
    int least = leastLibraryHeight;
    if (! samplerVisible)
        least = juce::jlimit (leastLibraryHeight, juce::jmax (leastLibraryHeight, decksAndLibrary - leastDeckHeight),
                              LibraryComponent::heightShowingRows (LibraryComponent::rowsShownAtLeast));
    libraryHeight = juce::jmin (juce::jmax (libraryHeight, least), area.getHeight());
    // On a small screen the decks come next: the library gives up the rest
    // of its share, down to its least height, until the decks have their
    // comfortable height.
    const int shortfall = comfortableDeckHeight - (decksAndLibrary - libraryHeight);
    if (shortfall > 0)
        libraryHeight = juce::jmax (juce::jmin (least, libraryHeight), libraryHeight - shortfall);
    library.setBounds (area.removeFromBottom (libraryHeight));

    if (fxPanelVisible)
        fxPanel.setBounds (area.removeFromBottom (54).reduced (6, 2));
    if (samplerVisible)
        samplerPanel.setBounds (area.removeFromBottom (76).reduced (6, 2));

    area = area.reduced (6, 4);
    deckA.setBounds (area.removeFromLeft ((area.getWidth() - 442) / 2));
    area.removeFromLeft (6);
    mixerView.setBounds (area.removeFromLeft (430));
    area.removeFromLeft (6);
    deckB.setBounds (area);
}

//==============================================================================
void MainComponent::finishOnboarding()
{
    // Called from inside the chooser's own click or key handler: delete it
    // once that handler has returned.
    juce::MessageManager::callAsync ([safe = juce::Component::SafePointer<MainComponent> (this)]
    {
        if (safe == nullptr)
            return;
        safe->onboarding.reset();
        safe->resized();
        if (safe->isShowing())
            safe->grabKeyboardFocus();
    });
}

void MainComponent::focusGained (FocusChangeType)
{
    // While the chooser is up, focus given to the window goes on to it.
    if (onboarding != nullptr && onboarding->isShowing())
        onboarding->grabKeyboardFocus();
}

std::unique_ptr<juce::ComponentTraverser> MainComponent::createKeyboardFocusTraverser()
{
    return std::make_unique<KeysStayTraverser>();
}

void MainComponent::focusOnboardingOnceShowing()
{
    if (onboarding == nullptr || onboardingFocused || ! onboarding->isShowing())
        return;

    // Only while the window has the system's focus: taking it from another
    // window would steal the user's keys. A grab that did not take (the
    // window is not focused yet) is tried again at the next tick.
    auto* peer = getPeer();
    if (peer == nullptr || ! peer->isFocused())
        return;
    onboarding->grabKeyboardFocus();
    onboardingFocused = onboarding->hasKeyboardFocus (true);
}

//==============================================================================
// Drags. The framework draws the picture of a dragged table row in a window of
// its own and gives that window the keyboard focus (so that Escape can cancel
// the drag): the X server moves its input focus there, and when the picture
// goes after the drop the focus falls back to the root window. The main
// window was then left without the keys until the DJ clicked into it. The
// picture is moved into this component instead, as the framework does for
// drags that stay inside one window: it follows the pointer and draws the
// same, Escape still cancels, the other keys reach the shortcuts during the
// drag, and at the drop the framework hands the focus to this component.
void MainComponent::dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&)
{
    auto* picture = findDragPictureWindow();
    if (picture == nullptr)
        return;

    const bool tookTheKeys = picture->hasKeyboardFocus (false);
    const auto topLeft = getLocalPoint (nullptr, picture->getScreenPosition());
    picture->removeFromDesktop();
    addChildComponent (picture);
    picture->setTopLeftPosition (topLeft);
    picture->toFront (false);

    // Only when the picture's window had taken the keys from this one: a
    // window that did not have them is not made to take them now.
    if (tookTheKeys)
        if (auto* peer = getPeer())
            peer->grabFocus();
}

void MainComponent::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // Whatever the drag ended on (a deck, the queue, nothing, Escape): when
    // the window has the keys but no control of it holds them, this does.
    if (auto* peer = getPeer())
        if (isShowing() && peer->isFocused() && juce::Component::getCurrentlyFocusedComponent() == nullptr)
            grabKeyboardFocus();
}

void MainComponent::globalFocusChanged (juce::Component* focusedComponent)
{
    // A dialog of ours takes the keys: they were ours when the main window
    // had them; a dialog the keys come back to was given them by the DJ.
    const auto enterDialog = [this] (juce::Component* dialog)
    {
        if (focusWasInADialog)
            return;
        dialogHasOurKeys = keysWereOurs || (dialog != nullptr && dialog == keysDialog.getComponent());
        keysDialog = dialog;
        focusWasInADialog = true;
    };

    if (focusedComponent != nullptr)
    {
        auto* top = focusedComponent->getTopLevelComponent();
        if (top != getTopLevelComponent())
        {
            enterDialog (top);
            return;
        }
        // The framework gives a window of ours the keys only when the
        // display's focus is on it, never while the focus follows the pointer.
        keysWereOurs = true;
        focusWasInADialog = false;
        return;
    }

    // No control of ours has the keys: the display tells where they are.
    using Holder = DisplayInputFocus::Holder;
    const auto holder = DisplayInputFocus::whoHolds (getPeer());
    if (holder == Holder::thisWindow)
    {
        keysWereOurs = true;
        focusWasInADialog = false;
        return;
    }
    if (holder == Holder::anotherWindowOfOurs && ! focusWasInADialog)
    {
        // A dialog without a control that takes the keys (the preferences).
        enterDialog (nullptr);
        return;
    }
    if (holder == Holder::root && ! focusWasInADialog)
    {
        // The keys left this window and nobody has taken them since: the
        // window that had them went away. That may be a dialog of ours that
        // opened and closed before the framework told us it had the keys (a
        // quick Escape, a busy machine). Keys that were ours come back as
        // from a closed dialog; a dialog of ours that takes them meanwhile
        // keeps them.
        if (keysWereOurs)
            takeBackTheKeysOnceFree();
        return;
    }

    // The focus left a dialog of ours (or is leaving it: the window that had
    // it may still be unmapping, and the X server may not have handed the
    // display's focus on yet): look a moment later.
    keysWereOurs = false;
    if (std::exchange (focusWasInADialog, false) && dialogHasOurKeys)
        takeBackTheKeysOnceFree();
}

void MainComponent::takeBackTheKeysOnceFree()
{
    // The dialog may still be leaving its modal state, and the X server may
    // not have handed the display's focus on yet: a busy machine takes
    // longer than one look. Look again for up to two seconds while nothing
    // of ours has the keys; focus that went to another program's window, or
    // to a window of ours, stays there (takeBackTheKeys takes only free keys).
    const auto lookUntil = juce::Time::getMillisecondCounterHiRes() + 2000.0;
    keysBackCall.start (150, [this, lookUntil]
    {
        auto* peer = getPeer();
        const bool settled = juce::Component::getCurrentlyModalComponent() == nullptr && DisplayInputFocus::isUnowned();
        if (! settled && peer != nullptr && ! peer->isFocused() && juce::Component::getCurrentlyFocusedComponent() == nullptr
            && juce::Time::getMillisecondCounterHiRes() < lookUntil)
        {
            keysBackCall.startTimer (100);
            return;
        }
        takeBackTheKeys();
    });
}

void MainComponent::takeBackTheKeys()
{
    auto* peer = getPeer();
    if (peer == nullptr || ! isShowing() || peer->isMinimised() || peer->isFocused()
        || juce::Component::getCurrentlyModalComponent() != nullptr
        || juce::Component::getCurrentlyFocusedComponent() != nullptr
        || ! DisplayInputFocus::isUnowned())
        return;
    peer->grabFocus();
    grabKeyboardFocus();
}

juce::Component* MainComponent::findDragPictureWindow() const
{
    // The picture's window is the newest temporary desktop window that lets
    // clicks through and wants the keys (a tooltip, the only other such
    // window, never wants them).
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
    {
        auto* c = desktop.getComponent (i);
        auto* peer = c != nullptr ? c->getPeer() : nullptr;
        if (peer == nullptr || c == getTopLevelComponent())
            continue;
        const auto style = peer->getStyleFlags();
        bool clicks = true, childClicks = true;
        c->getInterceptsMouseClicks (clicks, childClicks);
        if ((style & juce::ComponentPeer::windowIsTemporary) != 0 && (style & juce::ComponentPeer::windowIgnoresMouseClicks) != 0
            && c->getWantsKeyboardFocus() && ! clicks && c->isAlwaysOnTop())
            return c;
    }
    return nullptr;
}

//==============================================================================
void MainComponent::installAIMatchView()
{
    auto view = std::make_unique<AIMatchView>();
    view->onLoadTrack = [this] (const juce::File& file, int deck)
    {
        if (library.onLoadTrack)
            library.onLoadTrack (deck, file);
    };
    // The YouTube tab takes over the search for a track found nowhere local.
    view->onSearchYouTube = [this] (const juce::String&, int) { library.setViewMode (LibraryComponent::youTube); };
    view->onConfigureAI = [this] { openSettings (6); };

    auto* ai = view.get();
    library.onAIMatchContext = [ai] (const CurrentTrackContext& context) { ai->setCurrentTrack (context); };
    library.onAIMatchFiles = [ai] (const juce::Array<juce::File>& files) { ai->setLibraryFiles (files); };
    library.setAIMatchView (std::move (view));
}

void MainComponent::openSettings (int tab)
{
    if (settingsWindow != nullptr)
    {
        if (auto* settings = dynamic_cast<SettingsModalComponent*> (settingsWindow->getContentComponent()))
            settings->selectTab (tab);
        settingsWindow->toFront (true);
        return;
    }

    auto* settings = new SettingsModalComponent (engine, midiPreferences, tab, UpdateService::actions(), OnlineKeyLink::actions());

    auto* dialog = new SettingsDialogWindow (SettingsModalComponent::windowTitle(), DjPalette::get (Role::dialogBackground), settings,
                                             getTopLevelComponent(), SettingsModalComponent::minimumWidth,
                                             SettingsModalComponent::minimumHeight);
    dialog->show();
    settingsWindow = dialog;
    if (settingsWindow != nullptr)
    {
        // The keys go to the preferences, not to the frame around them (from
        // which Tab would lead nowhere).
        settingsWindow->setWantsKeyboardFocus (false);
        if (settings->isShowing())
            settings->grabKeyboardFocus();
    }
    // Preferences change the engine (pitch range, jog mode): the views follow
    // on the frames a click there starts.
    settingsMouseWaker = std::make_unique<FrameDriver::MouseWaker>();
    settingsMouseWaker->attachTo (*settings);

    settings->onDownloadsFolderChanged = [this] { library.reloadDownloadsFolder(); };
    settings->onUpdateAvailabilityChanged = [this] (bool available) { topBar.setUpdateAvailable (available); };
    settings->onClose = [this]
    {
        if (settingsWindow != nullptr)
            settingsWindow->closeButtonPressed();
    };
}

void MainComponent::closeSettings()
{
    if (settingsWindow == nullptr)
        return;
    // Deleted here rather than when the dialog's modal state ends: at quit
    // the message loop that would delete it has stopped.
    std::unique_ptr<juce::DialogWindow> dialog (settingsWindow.getComponent());
    settingsWindow = nullptr;
    dialog->setVisible (false);
    settingsMouseWaker.reset();
}

void MainComponent::keepSettingsInsideScreen()
{
    if (settingsWindow != nullptr)
        WindowManagerFrame::keepInside (*settingsWindow, SettingsModalComponent::minimumWidth, SettingsModalComponent::minimumHeight);
}

void MainComponent::toggleRecording()
{
    frameDriver->wake();
    juce::File file;
    if (engine.toggleRecording (file))
    {
        topBar.setRecording (true, 0.0);
        return;
    }

    // Stopped (saved, or cut short by a full disk) or could not start.
    topBar.setRecording (false, 0.0);
    RecordingMessage::show (engine.recorder.takeLastOutcome(), recordingNotice);
}

void MainComponent::scheduleUpdateCheck()
{
    updateCheckCall.start (3000, [this]
    {
        UpdateService::checkForUpdatesAsync ([safe = juce::Component::SafePointer<MainComponent> (this)] (const UpdateInfo& info)
        {
            if (safe != nullptr && info.updateAvailable)
                safe->topBar.setUpdateAvailable (true);
        });
    });
}

