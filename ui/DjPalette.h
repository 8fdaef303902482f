#pragma once

#include <juce_graphics/juce_graphics.h>

// Every colour of the interface, named once by what it is for and looked up
// by the views, so that a colour is changed in one place and a new view
// reuses the roles that exist instead of writing its own RGB values. The
// waveform band colours are not here: they are a user setting
// (common/WaveformColours.h). Message thread, like every view.
class DjPalette
{
public:
    enum class Role
    {
        // Surfaces shared by several views
        windowBackground,       // the main window and the faders' slot colour id
        dialogBackground,       // the preferences dialog
        barBackground,          // the top bar and the library panel
        barEdge,
        mixerBackground,        // the mixer view and the centre column

        // The two decks
        deckAAccent,
        deckBAccent,

        // Texts
        textSecondary,          // idle button captions and icons, small labels, knob names
        textCaption,            // panel titles, idle hot cues, the FX step arrows
        textDim,                // empty pads, idle tabs, the FX dry/wet marks
        textBright,             // the FX type name
        textHeadline,           // the first-run chooser's heading
        textHint,               // the first-run chooser's choice subtitles

        // Buttons
        buttonFace,             // PLAY, CUE and loop at rest; the centre column's buttons; the channel badge
        buttonFaceDefault,      // a DjButton before it is styled; the channel CUE at rest
        buttonFaceToggle,       // SYNC and KEY at rest
        buttonFaceFlat,         // idle hot cues and the top bar's buttons
        buttonFaceDark,         // nudge; the top bar's readouts
        buttonFaceDarker,       // loop halve and double
        buttonBorder,
        buttonBorderFlat,       // idle hot cues and the top bar's buttons
        buttonIconDefault,      // a DjButton's icon before it is styled
        buttonKeyboardFocus,    // the ring of the button the keys are on (reached with Tab)

        // States
        active,                 // a switched-on loop, SYNC or effect; the loop region; the effect mix track
        activeEdge,
        activeLight,            // the top bar's idle toggles, an active effect's border, the loop region's edge
        activePale,             // TEMPO BLEND on, the effect variant
        selected,               // the top bar's toggles when on, the chosen FX mode, loaded pads
        selectedFace,
        tabFace,                // idle FX mode tab, the sampler's STOP and empty pads
        play,                   // PLAY while playing, the PLAY icon
        playEdge,
        attention,              // CUE, set hot cues, the channel cue on, the update button, notices
        attentionEdge,
        attentionDetail,        // the second line of a notice
        noticeFace,
        keyLockFace,
        keyLockText,
        keyLockEdge,
        recordFace,
        recordRed,
        cueIdleText,            // the channel CUE at rest

        // Deck view
        deckPanel,
        deckPanelEdge,
        coverTileShade,         // the end of the cover tile's gradient when there is no cover
        coverTileEdge,
        overlayBox,             // the drop and download boxes
        progressTrack,

        // Embedded video player and its bar
        videoFace,              // the player's rounded panel in the deck
        videoEdge,
        videoOnlyFace,          // the bar's strip when the video fills the deck
        videoBadge,             // the "YOUTUBE" badge
        videoBadgeIcon,         // the badge's icon; the "MUTED" readout
        videoBarButton,         // the mode button and the volume readout
        videoVolumeText,

        // Overview waveform
        overviewBackground,
        overviewEdge,
        overviewCentreLine,
        playhead,
        hotCue1, hotCue2, hotCue3, hotCue4,

        // Scrolling waveform
        scrollingBackground,
        scrollingDivider,
        scrollingPlayhead,
        scrollingDeckNumber,
        scrollingIdleLine,

        // Level meters
        meterBackground,
        meterBar,
        meterLow, meterLowOff,
        meterMid, meterMidOff,
        meterHigh, meterHighOff,

        // Centre column
        centreEdge,
        centreHeader,
        centreHeaderLine,
        centreDeck1Label,
        centreDeck2Label,

        // Channel strip
        stripBackground,
        stripEdge,
        stripSeparator,

        // FX panel and slots
        fxPanelBackground,
        fxPanelEdge,
        fxSlotBackground,       // also the first-run chooser's buttons
        fxSlotEdge,
        fxRowFace,
        fxRowBorder,
        fxVariantFace,
        fxMixBackground,

        // Knobs
        knobArc,                // EQ, filter, master and phones value arc
        samplerVolumeArc,
        knobRing,
        knobRingEdge,
        knobTrack,
        knobCapTop,
        knobCapBottom,
        knobCapEdge,

        // Faders and the crossfader (DjLookAndFeel)
        faderThumb,
        faderTrack,
        faderSlot,
        faderSlotEdge,
        faderCentreMark,
        faderCapTop,
        faderCapMiddle,
        faderCapBottom,
        faderCapEdge,
        crossfaderSlot,
        crossfaderSlotEdge,
        crossfaderCentreMark,
        crossfaderCapTop,
        crossfaderCapMiddle,
        crossfaderCapBottom,
        crossfaderCapEdge,
        rotaryBodyTop,
        rotaryBodyBottom,
        rotaryEdge,
        rotaryHub,
        rotaryHubEdge,

        // Jog wheel
        jogPlatter,
        jogPlatterEdge,
        jogTicks,
        jogLabelRing,
        jogSpindleHole,
        jogSpindleEdge,
        jogSpindle,
        jogRecordCentre,
        jogRecordRim,
        jogRecordGroove1, jogRecordGroove2, jogRecordGroove3, jogRecordGroove4,
        jogRecordGroove5, jogRecordGroove6, jogRecordGroove7,
        jogGrooveLines,
        jogLabelTop,
        jogLabelBottom,

        // Top bar
        topBarLogo,
        topBarReadoutEdge,

        // Library panel
        libraryBackground,      // the panel and the table's empty area
        libraryDivider,         // the top line and the column separators
        libraryHeaderFace,      // the table header and the search box
        librarySearchEdge,
        librarySearchHint,
        libraryButtonFace,      // the Add button
        libraryAccent,          // the Add button's caption, the status line while syncing
        libraryText,            // titles, BPM, the search text, the status line at rest
        libraryRowEven,
        libraryRowOdd,
        libraryRowLead,         // the first two rows (drawn at 60 %)
        libraryRowSelected,
        libraryTabFace,   // an idle view tab
        libraryTabText,   // an idle view tab's icon; the overlay's message
        libraryTabEdge,
        libraryLocalTab,   // the local tab when active, deck 1's load button, the row-0 mark
        libraryDrivesTab,   // the drives tab when active; the saved-downloads icon
        libraryDrivesTabText,
        libraryAiTab,
        libraryAiTabText,
        libraryYouTubeTab,   // the YouTube tab; the running automix button
        libraryYouTubeTabText,   // also the go-to-YouTube button
        librarySoundCloudTab,
        librarySoundCloudTabText,
        // The SoundCloud view (its accent is librarySoundCloudTab)
        soundCloudBackground,   // the view and its even rows
        soundCloudRowOdd,
        soundCloudRowSelected,
        soundCloudHeaderBand,   // the header band and the table's header
        soundCloudHeaderLine,
        soundCloudSearchFace,
        soundCloudSearchEdge,
        soundCloudPlaceholder,   // the search field's text when empty
        soundCloudTile,   // a row's icon tile
        soundCloudArtist,   // the artist column and the load buttons' captions
        libraryLoadDeck1Text,   // deck 1's load button caption
        libraryCoverEdge,
        libraryOverlayYouTubeFace,
        libraryOverlayYouTubeEdge,
        libraryOverlaySaved,   // the overlay's circle with saving enabled
        // Automix queue column
        queueHeader,   // the Automix caption, the on-air row, a drop over the queue
        queueStopText,   // the start button while automix runs
        queueStartText,   // the start button, and the ON AIR badge
        queueStartEdge,
        queueStartFace,   // also the drop highlight
        queueIdleFace,   // start with an empty queue, smart
        queueCaption,   // the queue header, the row numbers, the empty hint
        queueDelete,   // the clear icon and a hovered delete cross
        queueDeleteIdle,
        queueBackground,
        queueEdge,
        queueEmptyCircle,
        queueEmptyTitle,
        queueRowEven,
        queueRowOdd,
        queueOnAirTitle,

        // Folder tree (left column of the local library)
        treeHeaderLine,         // the line under the header
        treeImportFace,         // the import button
        treeRowSelected,
        treeExpanderFace,
        treeExpanderEdge,
        treeDownloadsIcon,
        treeFolderIcon,
        treeName,
        treeCount,
        treeCountSelected,

        // Removable-drive view
        driveHighlight,         // selected drive and source, key badges, load buttons, the manual button (with alpha)
        driveTitle,             // the sidebar title and the search text
        driveToolFace,          // refresh and open
        driveToolText,          // refresh and open; idle source buttons
        driveToolEdge,
        driveSearchFace,        // the search box; idle drive buttons
        driveButtonText,        // idle drive buttons
        driveButtonEdge,
        driveSourceFace,        // idle source buttons
        driveSourceEdge,
        driveStatus,            // the status line at rest
        driveTableEdge,
        driveSidebarLine,
        driveRowNumber,
        driveArtist,
        driveEmptyIcon,         // the sidebar's drive icon with no drive
        driveEmptyHeading,      // "Connect USB Drive"
        driveEmptyPanel,
        driveEmptyPanelEdge,
        driveEmptyIconBox,
        driveEmptyText,         // the empty panel's text

        // YouTube view
        youTubeMuted,           // the table header's text, the status line, idle mode buttons
        youTubeHint,            // the search box's empty text, row numbers
        youTubeChannel,
        youTubeSearchFace,
        youTubeEdge,            // the search box's outline, the idle download button's border
        youTubeModeFace,        // an idle mode button
        youTubeModeEdge,        // idle mode buttons, the search and paste buttons
        youTubeButtonFace,      // the search and paste buttons
        youTubeVideoText,       // the Video mode button when chosen
        youTubeApiKey,          // the API line with a key set
        youTubeThumbFace,       // a thumbnail's frame before its image arrives
        youTubeThumbIcon,
        youTubeThumbEdge,
        youTubeDownloadFace,    // an idle download button
        youTubeBusy,            // a running download; the paste button's caption
        youTubeBusyText,

        // MIDI mapping table
        midiPanel,      // the mapping table's panel, odd rows and the category list
        midiPanelEdge,      // its outline and the binding boxes' edges
        midiComboEdge,
        midiButtonFace,      // reset, export, import and clear
        midiButtonEdge,
        midiCaption,      // reset's caption and the table header
        midiDeck1,      // deck 1 badges, export, Learn, the selected row
        midiDeck2,      // deck 2 badges, import
        midiMixer,
        midiGlobal,      // global badges and the learning row
        midiRowEven,
        midiTableEdge,
        midiHeaderFace,
        midiBound,      // a bound control, the Learn caption
        midiBoundFace,
        midiUnboundFace,
        midiUnbound,
        midiWarning,      // clear and Cancel
        midiWarningText,      // Cancel's caption and a failed export or import
        midiText,

        // Preferences window
        prefsEdge,   // the window's outline
        prefsDivider,   // the line under the tab row, the footer's top line, editor outlines
        prefsFooter,
        prefsCard,   // cards behind a text
        prefsCardEdge,   // their outline and the MIDI device card's
        prefsAccent,   // section titles, the selected tab, folder and preset icons
        prefsTabSelected,
        prefsMuted,   // idle tabs, the Default buttons' caption
        prefsUndoFace,
        prefsText,   // Undo's caption, the folder editors' text
        prefsApplyFace,
        prefsCaption,   // captions of controls, the Design description
        prefsLabel,   // the sample-rate line, the colour rows and preset caption
        prefsEditor,   // read-only folder editors
        prefsButtonFace,   // Browse, Open Folder, presets
        prefsButtonText,
        prefsButtonEdge,
        prefsDefaultFace,
        prefsDefaultEdge,
        prefsGood,   // Open Folder's icon, the four-output status
        prefsPlain,   // the stereo status
        prefsFailure,   // a refused buffer size
        prefsMidiTitle,   // MIDI titles and the device marks
        prefsMidiText,   // the MIDI description
        prefsScanFace,
        prefsMonitorTitle,
        prefsMonitorText,
        prefsMidiCard,
        prefsNoDevice,
        prefsNoDeviceHint,
        prefsShortcutGroup,
        prefsShortcutEdge,
        prefsKeyPill,
        prefsShortcutText,
        prefsAiTitle,   // the AI Match section title
        prefsAiTick,   // the AI switch's tick
        prefsKeyPlaceholder,   // the key editors' empty text
        prefsScrapingStatus,   // YouTube without a key: public scraping
        prefsKeyIdleStatus,   // an AI key while AI is off
        prefsClearKey,   // Clear Key's caption and icon
        prefsClearKeyEdge,

        // First-run chooser
        onboardingBackground,
        onboardingCard,
        onboardingCardEdge,
        onboardingChoiceEdge,
        onboardingBadge,
        onboardingSubtitle,     // the line under the heading and the idle badges
        onboardingLogoStart,
        onboardingLogoEnd,
        onboardingFooter,
        languageSpanish,
        languageEnglish,
        languagePortuguese,
        onboardingContinue,

        // Preferences: Version tab
        versionTitle,           // the section title
        versionStatusIdle,      // the status line at set-up and while checking
        versionStatusNewer,     // a newer release exists
        versionStatusGood,      // up to date; a finished download
        versionStatusError,     // a failed download; a check that could not be made
        versionStatusBusy,      // a download starting or running
        versionHint,            // the "(?)" marker
        versionCheckFace,
        versionCheckEdge,
        versionComboFace,
        versionComboEdge,
        versionInstallFace,     // the Install button and the progress bar
        versionInstallEdge,
        versionProgressTrack,

        // Preferences: Donate tab
        donateTitle,            // the title, the button's icon and edge
        donateText,
        donateNote,             // the note under the button and the list
        donateButtonFace,
        donateCard,
        donateCardEdge,

        // The AI match tab and its recommendation cards
        aiViewBackground,
        aiHeaderBand,
        aiHeaderLine,
        aiAccent,               // the sparkles icon, the busy text, the genre badge's text
        aiError,                // an error in the status line
        aiGenerateFace,         // the generate button
        aiGenerateEdge,
        aiConfigureFace,        // the button that opens the AI settings
        aiConfigureEdge,
        aiCardFace,
        aiCardEdge,
        aiCardTile,             // the card's cover tile
        aiCardIcon,             // the tile's icon of a track that is not in the library
        aiLocalAction,          // load a local match: button, tile icon, card edge
        aiLocalActionEdge,
        aiSearchAction,         // search the track on YouTube
        aiSearchActionEdge,
        aiBadgeTempoFace,
        aiBadgeTempoText,
        aiBadgeKeyFace,         // key and harmony badges
        aiBadgeKeyText,
        aiBadgeGenreFace,       // genre badges
        aiBadgeLocalFace,
        aiBadgeLocalText,
        aiBadgeCrowdFace,
        aiBadgeCrowdText,

        numRoles
    };

    // The colour of a role (opaque; callers add their own alpha).
    static juce::Colour get (Role role) noexcept;
};
