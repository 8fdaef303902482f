#pragma once

#include "app/OnboardingComponent.h"
#include "app/RecordingNotice.h"
#include "app/SmartAutomixRanking.h"
#include "common/AIRecommendation.h"
#include "app/TopBarComponent.h"
#include "engine/AudioEngine.h"
#include "library/LibraryComponent.h"
#include "app/MidiPreferencesLink.h"
#include "midi/MidiManager.h"
#include "ui/DeckComponent.h"
#include "ui/DefaultLookAndFeel.h"
#include "ui/DjPalette.h"
#include "ui/FrameDriver.h"
#include "ui/FxPanelComponent.h"
#include "ui/MixerComponent.h"
#include "ui/SamplerPanelComponent.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <vector>

class YouTubeLibraryView;

// The root component of the main window: owns the engine, the MIDI manager,
// the top bar, the performance views and the library, lays them out, wires
// them together, and handles the keyboard, the deck view modes, recording,
// the update check and the first-run chooser.
class MainComponent : public juce::Component,
                      public juce::DragAndDropContainer,
                      private juce::Timer,
                      private juce::FocusChangeListener,
                      private FrameDriver::Client
{
public:
    MainComponent();
    ~MainComponent() override;

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress& key) override;
    void focusGained (FocusChangeType) override;
    // A click on a control that takes no keys leaves them where they were
    // (ui/KeysStayTraverser); Tab skips what has no room on screen.
    std::unique_ptr<juce::ComponentTraverser> createKeyboardFocusTraverser() override;

    void openSettings (int tab);
    // Takes the preferences window off the screen and deletes it, with what
    // it was editing left as it is (as its close button does); at quit it goes
    // before the main window, whose engine it refers to. Nothing when closed.
    void closeSettings();
    // Puts an open preferences window back inside the screen after a change
    // of the screen.
    void keepSettingsInsideScreen();
    void toggleRecording();
    void scheduleUpdateCheck();
    void cycleViewMode (int deck);

    void startAutomix (const std::vector<TrackItem>& queue);
    void stopAutomix();
    void startSmartAutomix();
    // Builds the library's AI match tab and wires it to the decks, the
    // settings and the YouTube tab.
    void installAIMatchView();
    void automixAdvance();
    // The AI service's answer to a smart automix request (message thread).
    void onSmartAutomixResult (const std::vector<AIRecommendation>& recommendations, const juce::String& error);

    DeckComponent& deckView (int deck) { return deck == 0 ? deckA : deckB; }

    // The volume of a deck's embedded video: a linear crossfade (x from -1
    // full A to +1 full B) times the deck's channel fader and the master,
    // clamped to 0..1.
    static float videoVolume (int deck, float crossfader, float channelFader, float master);
    // The deck that dominates the mix for the now-playing record.
    static int dominantDeck (bool activeA, bool activeB, float crossfader);

    // The rate of the work on the frames (the recording clock, automix steps).
    static constexpr int stepsPerSecond = 30;
    // A deck of this height lays out its pitch column in full; one of the
    // least height still keeps a usable jog wheel and pitch fader (its
    // compact layout). The library is never made lower than its least height.
    static constexpr int comfortableDeckHeight = 370, leastDeckHeight = 280, leastLibraryHeight = 190;

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    static std::shared_ptr<juce::AudioFormatManager> makeLibraryFormats();

    // Members in construction order (destroyed in reverse).
    // First in, last out: every text of the window, and of the windows it
    // opens, is drawn through it (emoji and symbols from a fallback face).
    juce::SharedResourcePointer<DefaultLookAndFeel> defaultLookAndFeel;
    AudioEngine engine;
    MidiManager midiManager { engine };
    MidiPreferencesLink midiPreferences { midiManager };
    TopBarComponent topBar;
    FxPanelComponent fxPanel { engine.mixer };
    SamplerPanelComponent samplerPanel { engine.sampler, engine.formatManager, [this] { return engine.sampleRate.load(); } };
    DeckComponent deckA { 0, engine.deck1, engine, DjPalette::get (DjPalette::Role::deckAAccent) };
    DeckComponent deckB { 1, engine.deck2, engine, DjPalette::get (DjPalette::Role::deckBAccent) };
    MixerComponent mixerView { engine };
    // The library's formats (the engine's set, a manager of their own): its
    // scanning and analysis threads hold them jointly, since one let go of at
    // the library's stop may still be inside a file after the window is gone.
    std::shared_ptr<juce::AudioFormatManager> libraryFormats = makeLibraryFormats();
    LibraryComponent library { libraryFormats };
    // The library's YouTube tab (owned by the library).
    YouTubeLibraryView* youTubeView = nullptr;
    std::unique_ptr<OnboardingComponent> onboarding;
    // How the last take ended, over the decks, without taking them away.
    RecordingNotice recordingNotice;

    int maximisedDeck = -1;
    int viewMode = 0;
    int videoDeck = -1;
    bool fxPanelVisible = true;
    bool samplerVisible = false;
    juce::Component::SafePointer<juce::DialogWindow> settingsWindow;

    std::vector<TrackItem> automixQueue;
    int automixIndex = -1;
    bool automixActive = false;
    bool automixIncomingIsA = false;
    bool crossfadeActive = false;
    bool smartAutomixPending = false;
    float crossfadeTarget = 0.0f;
    float crossfadeStep = 0.0f;

    // juce::DragAndDropContainer: a dragged row's picture is kept inside
    // this window, so that the keys stay with it during and after the drag.
    void dragOperationStarted (const juce::DragAndDropTarget::SourceDetails&) override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;
    juce::Component* findDragPictureWindow() const;

    // A dialog of ours that closes (a pad's or the library's file chooser, a
    // message box) leaves the display's keys on the root window: the main
    // window takes them back, but only when the keys were ours when the
    // dialog took them, and no other program has them now. Keys that
    // followed the pointer, or sat with another program, when the dialog
    // opened are not ours to take.
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void takeBackTheKeys();
    void takeBackTheKeysOnceFree();
    bool focusWasInADialog = false;
    // Whether a window of ours had the keys at the last focus change; the
    // dialog that has them, and whether they were ours when it took them
    // (keys given to it later, when the DJ comes back to it, are).
    bool keysWereOurs = false, dialogHasOurKeys = false;
    juce::Component::SafePointer<juce::Component> keysDialog;

    // Focuses the first-run chooser once it shows, then stops.
    void timerCallback() override;
    // Recording clock, video volumes and visibility, the now-playing record
    // and automix, at 30 Hz while something needs them.
    bool frameTick() override;
    // The same for a frame at a time in milliseconds (the hi-res counter's).
    bool frameTickAt (double nowMs);
    void stepAt30Hz();
    void updateRecordingClock();
    void updateVideoVolumes();
    void guardVideoVisibility();
    void updateNowPlaying();
    void automixTick();
    void automixQueueEdited (const std::vector<TrackItem>& queue);
    void automixLoad (int deck, int entry, bool startWhenLoaded);
    void serviceAutomixLoads();
    void automixStartFailed (int deck);
    void automixFinished();
    void setAutomixStatus (const char* es, const char* en, const char* pt, int count = -1);
    bool deckBusy (int deck) const;
    bool deckActive (int deck) const;
    DeckPlayer& deckPlayer (int deck) { return deck == 0 ? engine.deck1 : engine.deck2; }
    void focusOnboardingOnceShowing();
    void finishOnboarding();
    void scheduleTestHooks();
    void loadDemoTracksIntoDeckA();

    // A call made once after a delay and dropped with this component (a
    // pending juce::Timer::callAfterDelay would outlive it until it fires).
    class DelayedCall : public juce::Timer
    {
    public:
        void start (int milliseconds, std::function<void()> newAction)
        {
            action = std::move (newAction);
            startTimer (milliseconds);
        }

        void timerCallback() override
        {
            stopTimer();
            if (action)
                action();
        }

    private:
        std::function<void()> action;
    };

    juce::SharedResourcePointer<FrameDriver> frameDriver;
    FrameDriver::MouseWaker mouseWaker;
    std::unique_ptr<FrameDriver::MouseWaker> settingsMouseWaker;
    // When the last frame came and how much of a 30 Hz step it left owed.
    double lastFrameMs = 0.0, stepTimeOwed = 0.0;

    DelayedCall updateCheckCall;
    DelayedCall keysBackCall;

    // What automix gave each deck: the queue entry, its file, whether the
    // deck starts as soon as the track is in, and whether the load was seen
    // to arrive. Loads run on the deck's loader thread, so the 30 Hz tick
    // looks at them: an entry that cannot be loaded is skipped.
    struct AutomixSlot
    {
        int entry = -1;
        juce::File file;
        bool startWhenLoaded = false;
        bool arrived = false;
        bool failed = false;
    };
    AutomixSlot automixSlots[2];
    DelayedCall automixClearCall;
    // Candidates (library order) and the local ranking's top ten of the
    // pending smart automix request.
    std::vector<TrackItem> smartCandidates, smartLocalTop;
    int visibilityTicks = 0;
    int nowPlayingTicks = 0;
    bool onboardingFocused = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainComponent)
};
