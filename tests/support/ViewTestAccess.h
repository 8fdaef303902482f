/*
 * Gives tests reach into the private children and state of the program's views. Each struct below
 * defines the nested TestAccess that a view class declares. As a nested class it may name the
 * enclosing class's private members. It binds a reference to each member the tests use, and adds
 * forwarders to private methods. A matching inline testAccess overload builds one from a view
 * reference, so a test writes testAccess (deck).playButton and acts on the live object. The
 * accessor only aliases the view and must not outlive it.
 */
#pragma once

// What the tests reach inside the views. Each view keeps its children and
// state private and declares a nested TestAccess; this file defines it with
// exactly the members that tests check or drive, as references (data) and
// forwarders (operations). testAccess (view) gives a view's TestAccess.
// Product code never includes this.

#include "app/MainComponent.h"
#include "app/TopBarComponent.h"
#include "library/AutomixQueueView.h"
#include "library/DownloadsEmptyOverlay.h"
#include "library/FolderTreeComponent.h"
#include "library/LibraryComponent.h"
#include "library/UsbLibraryView.h"
#include "online/AIMatchView.h"
#include "online/RecommendationCardComponent.h"
#include "online/YouTubeVideoComponent.h"
#include "online/YouTubeLibraryView.h"
#include "ui/CenterColumnComponent.h"
#include "ui/ChannelStripComponent.h"
#include "ui/DeckComponent.h"
#include "ui/FxPanelComponent.h"
#include "ui/FxSlotComponent.h"
#include "ui/JogWheel.h"
#include "ui/MixerComponent.h"
#include "ui/OverviewWaveform.h"
#include "ui/SamplerPanelComponent.h"

#include <utility>

// Being nested in MainComponent, this struct may name the view's private members; every member
// after view is a reference bound through a default member initialiser, so the struct stays an
// aggregate and needs no constructor.
struct MainComponent::TestAccess
{
    // Must stay the first member: the initialisers of all later members read view, and members are
    // initialised in declaration order, so a reference declared above it would be bound through an
    // unbound view.
    MainComponent& view;

    // decltype on the qualified member name is unevaluated and yields the member's declared type,
    // so each reference keeps the exact type even when the view changes it; if the member is
    // itself a reference, the added & collapses to it.
    decltype (MainComponent::deckA)& deckA = view.deckA;
    decltype (MainComponent::deckB)& deckB = view.deckB;
    decltype (MainComponent::keysBackCall)& keysBackCall = view.keysBackCall;
    decltype (MainComponent::engine)& engine = view.engine;
    decltype (MainComponent::fxPanel)& fxPanel = view.fxPanel;
    decltype (MainComponent::fxPanelVisible)& fxPanelVisible = view.fxPanelVisible;
    // Dereferences the view's frameDriver pointer when the accessor is built, so testAccess must
    // only be called once that pointer is set.
    FrameDriver& frameDriver = *view.frameDriver;
    decltype (MainComponent::library)& library = view.library;
    decltype (MainComponent::maximisedDeck)& maximisedDeck = view.maximisedDeck;
    decltype (MainComponent::midiManager)& midiManager = view.midiManager;
    decltype (MainComponent::mixerView)& mixerView = view.mixerView;
    decltype (MainComponent::onboarding)& onboarding = view.onboarding;
    decltype (MainComponent::recordingNotice)& recordingNotice = view.recordingNotice;
    decltype (MainComponent::samplerPanel)& samplerPanel = view.samplerPanel;
    decltype (MainComponent::samplerVisible)& samplerVisible = view.samplerVisible;
    decltype (MainComponent::settingsWindow)& settingsWindow = view.settingsWindow;
    decltype (MainComponent::topBar)& topBar = view.topBar;
    decltype (MainComponent::videoDeck)& videoDeck = view.videoDeck;
    decltype (MainComponent::viewMode)& viewMode = view.viewMode;
    decltype (MainComponent::youTubeView)& youTubeView = view.youTubeView;
    decltype (MainComponent::automixQueue)& automixQueue = view.automixQueue;
    // Assigning through these automix references writes the view's fields directly; none of the
    // view's own methods run alongside the change.
    decltype (MainComponent::automixIndex)& automixIndex = view.automixIndex;
    decltype (MainComponent::automixActive)& automixActive = view.automixActive;
    decltype (MainComponent::automixIncomingIsA)& automixIncomingIsA = view.automixIncomingIsA;
    decltype (MainComponent::crossfadeActive)& crossfadeActive = view.crossfadeActive;
    decltype (MainComponent::smartAutomixPending)& smartAutomixPending = view.smartAutomixPending;

    // Offline runs drive the automix tick themselves, in step with the audio they render.
    void stopMainTimer()
    {
        // The cast picks the juce::Timer base explicitly, so the call reaches that base's
        // stopTimer on the view.
        static_cast<juce::Timer&> (view).stopTimer();
        // Also detaches the view from the frame driver, so neither the timer nor frames advance
        // the view until the test calls the forwarders below.
        view.frameDriver->removeClient (&view);
    }
    // Runs one automix step at once, on the calling thread.
    void automixTick() { view.automixTick(); }
    // A frame of the frame driver at a time of the test's choosing (ms).
    bool frameTickAt (double nowMs) { return view.frameTickAt (nowMs); }
    // Forwards to the private automixQueueEdited under a shorter name, passing the test's queue by
    // const reference.
    void queueEdited (const std::vector<TrackItem>& queue) { view.automixQueueEdited (queue); }
};

// Aggregate initialisation from the view alone; the remaining members take their default
// initialisers. Inline, because every test file that includes this header defines it again.
inline MainComponent::TestAccess testAccess (MainComponent& view) { return { view }; }

// Exposes the top bar's labels and buttons, so tests can read their text and state or click them
// directly.
struct TopBarComponent::TestAccess
{
    TopBarComponent& view;

    decltype (TopBarComponent::clockLabel)& clockLabel = view.clockLabel;
    decltype (TopBarComponent::deckBadge)& deckBadge = view.deckBadge;
    decltype (TopBarComponent::fullscreenButton)& fullscreenButton = view.fullscreenButton;
    decltype (TopBarComponent::fxButton)& fxButton = view.fxButton;
    decltype (TopBarComponent::memoryLabel)& memoryLabel = view.memoryLabel;
    decltype (TopBarComponent::recButton)& recButton = view.recButton;
    decltype (TopBarComponent::settingsButton)& settingsButton = view.settingsButton;
    decltype (TopBarComponent::smpButton)& smpButton = view.smpButton;
    decltype (TopBarComponent::titleLabel)& titleLabel = view.titleLabel;
    decltype (TopBarComponent::updateButton)& updateButton = view.updateButton;
};

inline TopBarComponent::TestAccess testAccess (TopBarComponent& view) { return { view }; }

// Exposes the deck's widgets together with its timing, tap-tempo, video and download state.
struct DeckComponent::TestAccess
{
    DeckComponent& view;

    decltype (DeckComponent::artistLabel)& artistLabel = view.artistLabel;
    decltype (DeckComponent::bpmLabel)& bpmLabel = view.bpmLabel;
    decltype (DeckComponent::coverImage)& coverImage = view.coverImage;
    decltype (DeckComponent::cueButton)& cueButton = view.cueButton;
    decltype (DeckComponent::dragOver)& dragOver = view.dragOver;
    decltype (DeckComponent::hotCueButtons)& hotCueButtons = view.hotCueButtons;
    decltype (DeckComponent::hotCueLabel)& hotCueLabel = view.hotCueLabel;
    decltype (DeckComponent::jogWheel)& jogWheel = view.jogWheel;
    decltype (DeckComponent::keyButton)& keyButton = view.keyButton;
    decltype (DeckComponent::keyLabel)& keyLabel = view.keyLabel;
    decltype (DeckComponent::loopBeats)& loopBeats = view.loopBeats;
    decltype (DeckComponent::loopButton)& loopButton = view.loopButton;
    decltype (DeckComponent::loopDoubleButton)& loopDoubleButton = view.loopDoubleButton;
    decltype (DeckComponent::loopHalveButton)& loopHalveButton = view.loopHalveButton;
    decltype (DeckComponent::nudgeDownButton)& nudgeDownButton = view.nudgeDownButton;
    decltype (DeckComponent::nudgeUpButton)& nudgeUpButton = view.nudgeUpButton;
    decltype (DeckComponent::noticeBounds)& noticeBounds = view.noticeBounds;
    decltype (DeckComponent::noticeDetail)& noticeDetail = view.noticeDetail;
    decltype (DeckComponent::noticeText)& noticeText = view.noticeText;
    decltype (DeckComponent::overview)& overview = view.overview;
    decltype (DeckComponent::pitchLabel)& pitchLabel = view.pitchLabel;
    decltype (DeckComponent::pitchSlider)& pitchSlider = view.pitchSlider;
    decltype (DeckComponent::playButton)& playButton = view.playButton;
    decltype (DeckComponent::syncButton)& syncButton = view.syncButton;
    decltype (DeckComponent::tempoLabel)& tempoLabel = view.tempoLabel;
    decltype (DeckComponent::timeLabel)& timeLabel = view.timeLabel;
    decltype (DeckComponent::titleLabel)& titleLabel = view.titleLabel;
    decltype (DeckComponent::videoPlayer)& videoPlayer = view.videoPlayer;
    decltype (DeckComponent::videoTime)& videoTime = view.videoTime;
    decltype (DeckComponent::videoDuration)& videoDuration = view.videoDuration;
    decltype (DeckComponent::videoPlaying)& videoPlaying = view.videoPlaying;
    // The stored timestamps and tap history are plain references, so a test can seed them before
    // calling tapTempo or advanceVideoClock.
    decltype (DeckComponent::lastClockMs)& lastClockMs = view.lastClockMs;
    decltype (DeckComponent::lastReportMs)& lastReportMs = view.lastReportMs;
    decltype (DeckComponent::lastTapMs)& lastTapMs = view.lastTapMs;
    decltype (DeckComponent::tapIntervals)& tapIntervals = view.tapIntervals;
    decltype (DeckComponent::tappedBpm)& tappedBpm = view.tappedBpm;
    decltype (DeckComponent::downloading)& downloading = view.downloading;
    decltype (DeckComponent::statusText)& statusText = view.statusText;

    // Each forwarder is a template taking any arguments and passing them on with perfect
    // forwarding; decltype (auto) returns exactly what the private method returns, references
    // included. A call with arguments the method does not accept fails only where a test uses it.
    template <typename... Args> decltype (auto) changeLoopBeats (Args&&... args) { return view.changeLoopBeats (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) hotCueClicked (Args&&... args) { return view.hotCueClicked (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) hotCueRightClicked (Args&&... args) { return view.hotCueRightClicked (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) nudge (Args&&... args) { return view.nudge (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) timerCallback (Args&&... args) { return view.timerCallback (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) toggleLoop (Args&&... args) { return view.toggleLoop (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) handlePlayerReport (Args&&... args) { return view.handlePlayerReport (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) advanceVideoClock (Args&&... args) { return view.advanceVideoClock (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) tapTempo (Args&&... args) { return view.tapTempo (std::forward<Args> (args)...); }
    template <typename... Args> decltype (auto) seekVideo (Args&&... args) { return view.seekVideo (std::forward<Args> (args)...); }
};

// Returns by value; the copy still aliases the same deck.
inline DeckComponent::TestAccess testAccess (DeckComponent& view) { return { view }; }

// The mixer's centre column and both channel strips; each of these can be passed to its own
// testAccess overload in turn.
struct MixerComponent::TestAccess
{
    MixerComponent& view;

    decltype (MixerComponent::centerColumn)& centerColumn = view.centerColumn;
    decltype (MixerComponent::strip1)& strip1 = view.strip1;
    decltype (MixerComponent::strip2)& strip2 = view.strip2;
};

inline MixerComponent::TestAccess testAccess (MixerComponent& view) { return { view }; }

struct ChannelStripComponent::TestAccess
{
    ChannelStripComponent& view;

    decltype (ChannelStripComponent::channelLabel)& channelLabel = view.channelLabel;
    decltype (ChannelStripComponent::cueButton)& cueButton = view.cueButton;
    decltype (ChannelStripComponent::fader)& fader = view.fader;
    decltype (ChannelStripComponent::filterKnob)& filterKnob = view.filterKnob;
    decltype (ChannelStripComponent::highKnob)& highKnob = view.highKnob;
    decltype (ChannelStripComponent::lowKnob)& lowKnob = view.lowKnob;
    decltype (ChannelStripComponent::midKnob)& midKnob = view.midKnob;
    decltype (ChannelStripComponent::separatorY)& separatorY = view.separatorY;
    decltype (ChannelStripComponent::vuMeter)& vuMeter = view.vuMeter;

    // Runs one timer tick at once, so a test need not wait for the view's timer.
    template <typename... Args> decltype (auto) timerCallback (Args&&... args) { return view.timerCallback (std::forward<Args> (args)...); }
};

inline ChannelStripComponent::TestAccess testAccess (ChannelStripComponent& view) { return { view }; }

// The crossfader, master and phones controls, meters and mode buttons of the centre column.
struct CenterColumnComponent::TestAccess
{
    CenterColumnComponent& view;

    decltype (CenterColumnComponent::crossfader)& crossfader = view.crossfader;
    decltype (CenterColumnComponent::deck1Label)& deck1Label = view.deck1Label;
    decltype (CenterColumnComponent::deck2Label)& deck2Label = view.deck2Label;
    decltype (CenterColumnComponent::masterKnob)& masterKnob = view.masterKnob;
    decltype (CenterColumnComponent::masterMeter)& masterMeter = view.masterMeter;
    decltype (CenterColumnComponent::phonesKnob)& phonesKnob = view.phonesKnob;
    decltype (CenterColumnComponent::smoothButton)& smoothButton = view.smoothButton;
    decltype (CenterColumnComponent::tempoBlendButton)& tempoBlendButton = view.tempoBlendButton;
    decltype (CenterColumnComponent::verticalWaveform)& verticalWaveform = view.verticalWaveform;

    // Same direct timer tick as the channel strip offers.
    template <typename... Args> decltype (auto) timerCallback (Args&&... args) { return view.timerCallback (std::forward<Args> (args)...); }
};

inline CenterColumnComponent::TestAccess testAccess (CenterColumnComponent& view) { return { view }; }

// The panel's mode, its mode buttons and its six effect slots, each of which has a TestAccess of
// its own.
struct FxPanelComponent::TestAccess
{
    FxPanelComponent& view;

    decltype (FxPanelComponent::fxPanelMode)& fxPanelMode = view.fxPanelMode;
    decltype (FxPanelComponent::instantButton)& instantButton = view.instantButton;
    decltype (FxPanelComponent::manualButton)& manualButton = view.manualButton;
    decltype (FxPanelComponent::slot1)& slot1 = view.slot1;
    decltype (FxPanelComponent::slot2)& slot2 = view.slot2;
    decltype (FxPanelComponent::slot3)& slot3 = view.slot3;
    decltype (FxPanelComponent::slot4)& slot4 = view.slot4;
    decltype (FxPanelComponent::slot5)& slot5 = view.slot5;
    decltype (FxPanelComponent::slot6)& slot6 = view.slot6;
    decltype (FxPanelComponent::titleLabel)& titleLabel = view.titleLabel;
};

inline FxPanelComponent::TestAccess testAccess (FxPanelComponent& view) { return { view }; }

// The controls of one effect slot and the slot field itself.
struct FxSlotComponent::TestAccess
{
    FxSlotComponent& view;

    decltype (FxSlotComponent::dryLabel)& dryLabel = view.dryLabel;
    decltype (FxSlotComponent::mixSlider)& mixSlider = view.mixSlider;
    decltype (FxSlotComponent::nextButton)& nextButton = view.nextButton;
    decltype (FxSlotComponent::onButton)& onButton = view.onButton;
    decltype (FxSlotComponent::prevButton)& prevButton = view.prevButton;
    decltype (FxSlotComponent::slot)& slot = view.slot;
    decltype (FxSlotComponent::typeButton)& typeButton = view.typeButton;
    decltype (FxSlotComponent::variantButton)& variantButton = view.variantButton;
    decltype (FxSlotComponent::wetLabel)& wetLabel = view.wetLabel;
};

inline FxSlotComponent::TestAccess testAccess (FxSlotComponent& view) { return { view }; }

// The pad buttons, stop button, volume knob and the pad numbers the panel keeps for menu and
// pending actions.
struct SamplerPanelComponent::TestAccess
{
    SamplerPanelComponent& view;

    decltype (SamplerPanelComponent::menuPressPad)& menuPressPad = view.menuPressPad;
    decltype (SamplerPanelComponent::padButtons)& padButtons = view.padButtons;
    decltype (SamplerPanelComponent::pendingPad)& pendingPad = view.pendingPad;
    decltype (SamplerPanelComponent::stopButton)& stopButton = view.stopButton;
    decltype (SamplerPanelComponent::titleLabel)& titleLabel = view.titleLabel;
    decltype (SamplerPanelComponent::volumeKnob)& volumeKnob = view.volumeKnob;

    // The box that tells why a chosen file was not loaded onto a pad.
    void showLoadRefusal (const juce::File& file, const juce::String& reason) { view.showLoadRefusal (file, reason); }
};

inline SamplerPanelComponent::TestAccess testAccess (SamplerPanelComponent& view) { return { view }; }

// The wheel's angle, tempo, clock, scratch and video state, plus the count kept in
// labelLayerDraws, so tests can check what a repaint drew.
struct JogWheel::TestAccess
{
    JogWheel& view;

    decltype (JogWheel::angle)& angle = view.angle;
    decltype (JogWheel::bpm)& bpm = view.bpm;
    decltype (JogWheel::clock)& clock = view.clock;
    decltype (JogWheel::scratchActive)& scratchActive = view.scratchActive;
    decltype (JogWheel::startedPlayback)& startedPlayback = view.startedPlayback;
    decltype (JogWheel::videoHost)& videoHost = view.videoHost;
    decltype (JogWheel::labelLayerDraws)& labelLayerDraws = view.labelLayerDraws;
};

inline JogWheel::TestAccess testAccess (JogWheel& view) { return { view }; }

// Only the video mode and duration of the overview waveform are exposed.
struct OverviewWaveform::TestAccess
{
    OverviewWaveform& view;

    decltype (OverviewWaveform::videoDuration)& videoDuration = view.videoDuration;
    decltype (OverviewWaveform::videoMode)& videoMode = view.videoMode;
};

inline OverviewWaveform::TestAccess testAccess (OverviewWaveform& view) { return { view }; }

// The tree's roots, expansion and selection state, the flattened rows and its viewport.
struct FolderTreeComponent::TestAccess
{
    FolderTreeComponent& view;

    decltype (FolderTreeComponent::expandedPaths)& expandedPaths = view.expandedPaths;
    decltype (FolderTreeComponent::flatRows)& flatRows = view.flatRows;
    decltype (FolderTreeComponent::importButton)& importButton = view.importButton;
    decltype (FolderTreeComponent::roots)& roots = view.roots;
    decltype (FolderTreeComponent::selectedPath)& selectedPath = view.selectedPath;
    decltype (FolderTreeComponent::titleLabel)& titleLabel = view.titleLabel;
    decltype (FolderTreeComponent::viewport)& viewport = view.viewport;

    // Dereferences the viewport's viewed component; JUCE returns null when none is set, so this is
    // valid only once the tree has placed its row list in the viewport.
    juce::Component& rowList() { return *view.viewport.getViewedComponent(); }
    // Lets tests read the menu text of the unsync entry without opening a popup menu.
    template <typename... Args> decltype (auto) unsyncMenuText (Args&&... args) { return view.unsyncMenuText (std::forward<Args> (args)...); }
};

inline FolderTreeComponent::TestAccess testAccess (FolderTreeComponent& view) { return { view }; }

// The drive and source buttons, scan state, search box, table and labels of the USB library view.
struct UsbLibraryView::TestAccess
{
    UsbLibraryView& view;

    decltype (UsbLibraryView::currentSource)& currentSource = view.currentSource;
    decltype (UsbLibraryView::driveButtons)& driveButtons = view.driveButtons;
    decltype (UsbLibraryView::drives)& drives = view.drives;
    decltype (UsbLibraryView::filteredTracks)& filteredTracks = view.filteredTracks;
    decltype (UsbLibraryView::headerLabel)& headerLabel = view.headerLabel;
    decltype (UsbLibraryView::manualButton)& manualButton = view.manualButton;
    decltype (UsbLibraryView::scanner)& scanner = view.scanner;
    decltype (UsbLibraryView::scanning)& scanning = view.scanning;
    decltype (UsbLibraryView::searchBox)& searchBox = view.searchBox;
    decltype (UsbLibraryView::selectedDrive)& selectedDrive = view.selectedDrive;
    decltype (UsbLibraryView::shownDrivePath)& shownDrivePath = view.shownDrivePath;
    decltype (UsbLibraryView::sourceButtons)& sourceButtons = view.sourceButtons;
    decltype (UsbLibraryView::sourceLabels)& sourceLabels = view.sourceLabels;
    decltype (UsbLibraryView::statusLabel)& statusLabel = view.statusLabel;
    decltype (UsbLibraryView::table)& table = view.table;
    decltype (UsbLibraryView::titleLabel)& titleLabel = view.titleLabel;

    // A direct timer tick, as for the strips and the centre column.
    template <typename... Args> decltype (auto) timerCallback (Args&&... args) { return view.timerCallback (std::forward<Args> (args)...); }
};

inline UsbLibraryView::TestAccess testAccess (UsbLibraryView& view) { return { view }; }
// The library's buttons, tabs, table, queue and tree, its embedded sub-views and its automix
// flags.
struct LibraryComponent::TestAccess
{
    LibraryComponent& view;

    decltype (LibraryComponent::addButton)& addButton = view.addButton;
    decltype (LibraryComponent::aiMatchView)& aiMatchView = view.aiMatchView;
    decltype (LibraryComponent::automixCurrentIndex)& automixCurrentIndex = view.automixCurrentIndex;
    decltype (LibraryComponent::automixHeaderButton)& automixHeaderButton = view.automixHeaderButton;
    decltype (LibraryComponent::automixRunning)& automixRunning = view.automixRunning;
    decltype (LibraryComponent::browserFocusOnTree)& browserFocusOnTree = view.browserFocusOnTree;
    decltype (LibraryComponent::clearQueueButton)& clearQueueButton = view.clearQueueButton;
    decltype (LibraryComponent::currentViewMode)& currentViewMode = view.currentViewMode;
    decltype (LibraryComponent::downloadsOverlay)& downloadsOverlay = view.downloadsOverlay;
    decltype (LibraryComponent::folderTree)& folderTree = view.folderTree;
    decltype (LibraryComponent::queueArea)& queueArea = view.queueArea;
    decltype (LibraryComponent::queueDropHighlight)& queueDropHighlight = view.queueDropHighlight;
    decltype (LibraryComponent::queueHeaderLabel)& queueHeaderLabel = view.queueHeaderLabel;
    decltype (LibraryComponent::queueView)& queueView = view.queueView;
    decltype (LibraryComponent::rowTexts)& rowTexts = view.rowTexts;
    decltype (LibraryComponent::searchBox)& searchBox = view.searchBox;
    decltype (LibraryComponent::smartAutomixBusy)& smartAutomixBusy = view.smartAutomixBusy;
    decltype (LibraryComponent::smartAutomixButton)& smartAutomixButton = view.smartAutomixButton;
    decltype (LibraryComponent::soundCloudView)& soundCloudView = view.soundCloudView;
    decltype (LibraryComponent::startAutomixButton)& startAutomixButton = view.startAutomixButton;
    decltype (LibraryComponent::statusLabel)& statusLabel = view.statusLabel;
    decltype (LibraryComponent::table)& table = view.table;
    decltype (LibraryComponent::usbView)& usbView = view.usbView;
    decltype (LibraryComponent::viewTabs)& viewTabs = view.viewTabs;
    decltype (LibraryComponent::youTubeView)& youTubeView = view.youTubeView;
    // The list the table and tree are built from; tests may fill it directly and then call
    // showTrackList.
    decltype (LibraryComponent::trackList)& trackList = view.trackList;

    // After tracks were put straight into the list: the table and the tree
    // show them as after an import.
    void showTrackList()
    {
        // The list is refreshed first, and the tree and table are rebuilt after it, in that order.
        view.trackList.refresh();
        view.rebuildFolderTree();
        view.refreshTable();
    }
};

inline LibraryComponent::TestAccess testAccess (LibraryComponent& view) { return { view }; }

// The search controls, buttons, labels and results table of the YouTube library view.
struct YouTubeLibraryView::TestAccess
{
    YouTubeLibraryView& view;

    decltype (YouTubeLibraryView::apiLabel)& apiLabel = view.apiLabel;
    decltype (YouTubeLibraryView::audioButton)& audioButton = view.audioButton;
    decltype (YouTubeLibraryView::pasteButton)& pasteButton = view.pasteButton;
    decltype (YouTubeLibraryView::searchBox)& searchBox = view.searchBox;
    decltype (YouTubeLibraryView::searchButton)& searchButton = view.searchButton;
    decltype (YouTubeLibraryView::statusLabel)& statusLabel = view.statusLabel;
    decltype (YouTubeLibraryView::table)& table = view.table;
    decltype (YouTubeLibraryView::titleLabel)& titleLabel = view.titleLabel;
    decltype (YouTubeLibraryView::videoButton)& videoButton = view.videoButton;
};

inline YouTubeLibraryView::TestAccess testAccess (YouTubeLibraryView& view) { return { view }; }

// Nested two levels deep. Inside this scope the unqualified name AutomixQueueView resolves to
// LibraryComponent::AutomixQueueView, whose private content, viewport and drag flag are reachable.
struct LibraryComponent::AutomixQueueView::TestAccess
{
    AutomixQueueView& view;

    decltype (AutomixQueueView::content)& content = view.content;
    decltype (AutomixQueueView::isFileDragOver)& isFileDragOver = view.isFileDragOver;
    decltype (AutomixQueueView::viewport)& viewport = view.viewport;
};

// The parameter spells out the full nested name, because the overload lives at namespace scope.
inline LibraryComponent::AutomixQueueView::TestAccess testAccess (LibraryComponent::AutomixQueueView& view) { return { view }; }

// The overlay's buttons, labels and saveEnabled flag.
struct LibraryComponent::DownloadsEmptyOverlay::TestAccess
{
    DownloadsEmptyOverlay& view;

    decltype (DownloadsEmptyOverlay::actionButton)& actionButton = view.actionButton;
    decltype (DownloadsEmptyOverlay::messageLabel)& messageLabel = view.messageLabel;
    decltype (DownloadsEmptyOverlay::saveEnabled)& saveEnabled = view.saveEnabled;
    decltype (DownloadsEmptyOverlay::titleLabel)& titleLabel = view.titleLabel;
};

inline LibraryComponent::DownloadsEmptyOverlay::TestAccess testAccess (LibraryComponent::DownloadsEmptyOverlay& view) { return { view }; }

// The recommendation state, card list, loading and error state, prefetch and library data of the
// matching view.
struct AIMatchView::TestAccess
{
    AIMatchView& view;

    decltype (AIMatchView::cardList)& cardList = view.cardList;
    decltype (AIMatchView::configureButton)& configureButton = view.configureButton;
    decltype (AIMatchView::currentContext)& currentContext = view.currentContext;
    decltype (AIMatchView::errorText)& errorText = view.errorText;
    decltype (AIMatchView::generateButton)& generateButton = view.generateButton;
    decltype (AIMatchView::isLoading)& isLoading = view.isLoading;
    decltype (AIMatchView::lastPrefetchedVideoId)& lastPrefetchedVideoId = view.lastPrefetchedVideoId;
    decltype (AIMatchView::lessKnownTrack)& lessKnownTrack = view.lessKnownTrack;
    decltype (AIMatchView::libraryFiles)& libraryFiles = view.libraryFiles;
    decltype (AIMatchView::recommendations)& recommendations = view.recommendations;
    decltype (AIMatchView::statusText)& statusText = view.statusText;
    decltype (AIMatchView::viewport)& viewport = view.viewport;

    // Marked const, but view is a reference, so the call reaches the view's own headerText
    // whatever that method's constness.
    juce::String headerText() const { return view.headerText(); }
};

inline AIMatchView::TestAccess testAccess (AIMatchView& view) { return { view }; }

// The card's action button, its deck index and the recommendation it shows.
struct RecommendationCardComponent::TestAccess
{
    RecommendationCardComponent& view;

    decltype (RecommendationCardComponent::actionButton)& actionButton = view.actionButton;
    decltype (RecommendationCardComponent::deckIndex)& deckIndex = view.deckIndex;
    decltype (RecommendationCardComponent::recommendation)& recommendation = view.recommendation;
};

inline RecommendationCardComponent::TestAccess testAccess (RecommendationCardComponent& view) { return { view }; }
// Besides the hide time, only calls: the web view host, the bar opacity, whether the timer is
// running, and one direct timer tick.
struct YouTubeVideoComponent::TestAccess
{
    YouTubeVideoComponent& view;

    decltype (YouTubeVideoComponent::overlayHideAt)& overlayHideAt = view.overlayHideAt;
    // Returns the host by reference, so a test acts on the component's own browser object.
    WebViewHost& browser() { return view.getWebViewHost(); }
    float barOpacity() const { return view.barOpacity(); }
    // A test can check whether the component's timer is running without waiting for it to fire.
    bool isTimerRunning() const { return view.isTimerRunning(); }
    void timerCallback() { view.timerCallback(); }
};

inline YouTubeVideoComponent::TestAccess testAccess (YouTubeVideoComponent& view) { return { view }; }

#include "preferences/DonateTab.h"
#include "preferences/VersionTab.h"

// The version tab's labels, buttons, release list and the state of its update check and download.
struct VersionTab::TestAccess
{
    VersionTab& view;

    decltype (VersionTab::sectionTitle)& sectionTitle = view.sectionTitle;
    decltype (VersionTab::currentVersionLabel)& currentVersionLabel = view.currentVersionLabel;
    decltype (VersionTab::versionStatusLabel)& versionStatusLabel = view.versionStatusLabel;
    decltype (VersionTab::checkUpdatesButton)& checkUpdatesButton = view.checkUpdatesButton;
    decltype (VersionTab::changeCaption)& changeCaption = view.changeCaption;
    decltype (VersionTab::hintMarker)& hintMarker = view.hintMarker;
    decltype (VersionTab::releaseCombo)& releaseCombo = view.releaseCombo;
    decltype (VersionTab::installButton)& installButton = view.installButton;
    decltype (VersionTab::installStatusLabel)& installStatusLabel = view.installStatusLabel;
    decltype (VersionTab::installProgressBar)& installProgressBar = view.installProgressBar;
    // Progress and busy flags are references, so a test can set them before checking the labels
    // and buttons that show them.
    decltype (VersionTab::downloadProgress)& downloadProgress = view.downloadProgress;
    decltype (VersionTab::isDownloading)& isDownloading = view.isDownloading;
    decltype (VersionTab::isCheckingUpdates)& isCheckingUpdates = view.isCheckingUpdates;
    decltype (VersionTab::releases)& releases = view.releases;
};

inline VersionTab::TestAccess testAccess (VersionTab& view) { return { view }; }

// The donate tab's title, texts, button and contribution list.
struct DonateTab::TestAccess
{
    DonateTab& view;

    decltype (DonateTab::title)& title = view.title;
    decltype (DonateTab::invitation)& invitation = view.invitation;
    decltype (DonateTab::donateButton)& donateButton = view.donateButton;
    decltype (DonateTab::note)& note = view.note;
    decltype (DonateTab::contributionList)& contributionList = view.contributionList;
};

// Defined last; like the others it aliases the tab and must not outlive it.
inline DonateTab::TestAccess testAccess (DonateTab& view) { return { view }; }
