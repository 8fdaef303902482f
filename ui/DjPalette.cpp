/*
 * Maps each palette role to a fixed, opaque RGB colour through one switch. The colour is built
 * fresh on every call, not read from a stored table, so there is no shared state and no
 * initialisation order to respect. Views call get with a role and apply any alpha themselves. A
 * role with no case, or the numRoles sentinel, leaves the switch, trips a debug assertion and
 * comes back as magenta, so the gap is easy to see on screen.
 */
#include "ui/DjPalette.h"

// A pure lookup with no side effects: the same role always yields the same colour. Each path only
// builds a juce::Colour from constants, so nothing here throws. The cost is one switch per call,
// so painting code can call it repeatedly without any cache needing to be kept in step with these
// values.
juce::Colour DjPalette::get (Role role) noexcept
{
    // The casts narrow to juce::uint8, so every channel literal must stay within 0 to 255; a value
    // such as 256 would wrap to 0 rather than clamp. The three-channel Colour constructor sets
    // alpha to 255, so rgb (12, 13, 16) becomes the ARGB value 0xff0c0d10.
    const auto rgb = [] (int r, int g, int b) { return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b); };

    // No default: the compiler names a role that has no colour.
    switch (role)
    {
        // The shared surfaces sit near black with blue a few steps above red. windowBackground
        // (12, 13, 16) and mixerBackground (12, 13, 18) differ only in blue, so small edits here
        // move the tint of large areas of the window.
        case Role::windowBackground:     return rgb (12, 13, 16);
        case Role::dialogBackground:     return rgb (26, 29, 38);
        case Role::barBackground:        return rgb (15, 17, 21);
        case Role::barEdge:              return rgb (32, 35, 44);
        case Role::mixerBackground:      return rgb (12, 13, 18);

        // Each case holds its own literal, even where two roles share a value. deckBAccent (148,
        // 163, 184) equals textCaption, so editing one leaves its twin unchanged.
        case Role::deckAAccent:          return rgb (0, 180, 216);
        case Role::deckBAccent:          return rgb (148, 163, 184);

        // The text roles form brightness tiers. textDim (100, 116, 139) is the darkest, and
        // textHeadline and textBright are near white. textSecondary, textHint and textCaption sit
        // close together between 140 and 184, so a change of a few units can reverse their order.
        case Role::textSecondary:        return rgb (142, 149, 165);
        case Role::textCaption:          return rgb (148, 163, 184);
        case Role::textDim:              return rgb (100, 116, 139);
        case Role::textBright:           return rgb (241, 245, 249);
        case Role::textHeadline:         return rgb (235, 240, 248);
        case Role::textHint:             return rgb (140, 150, 170);

        // The button faces differ by only one or two units per channel, for example buttonFace
        // (24, 27, 35) against buttonFaceDefault (24, 26, 34). Keeping them as separate roles lets
        // one be tuned without moving the others.
        case Role::buttonFace:           return rgb (24, 27, 35);
        case Role::buttonFaceDefault:    return rgb (24, 26, 34);
        case Role::buttonFaceToggle:     return rgb (24, 27, 36);
        case Role::buttonFaceFlat:       return rgb (24, 26, 32);
        case Role::buttonFaceDark:       return rgb (22, 24, 32);
        case Role::buttonFaceDarker:     return rgb (20, 23, 30);
        case Role::buttonBorder:         return rgb (38, 43, 56);
        case Role::buttonBorderFlat:     return rgb (45, 50, 65);
        case Role::buttonIconDefault:    return rgb (156, 163, 175);

        // The four active roles climb in brightness within one blue family: (37, 99, 235), (59,
        // 130, 246), (96, 165, 250) and (147, 197, 253). Several later roles, such as
        // queueStartFace and prefsApplyFace, repeat these numbers as their own literals.
        case Role::active:               return rgb (37, 99, 235);
        case Role::activeEdge:           return rgb (59, 130, 246);
        case Role::activeLight:          return rgb (96, 165, 250);
        case Role::activePale:           return rgb (147, 197, 253);
        case Role::selected:             return rgb (56, 189, 248);
        case Role::selectedFace:         return rgb (30, 41, 59);
        case Role::tabFace:              return rgb (18, 20, 28);
        // playEdge is 8 to 15 units brighter per channel than play, so the edge of a playing
        // button reads lighter than its face.
        case Role::play:                 return rgb (30, 215, 96);
        case Role::playEdge:             return rgb (38, 230, 108);
        // The attention trio brightens from (245, 158, 11) to (252, 211, 77). noticeFace is a
        // near-black brown of the same warm hue, which keeps amber text readable on it.
        case Role::attention:            return rgb (245, 158, 11);
        case Role::attentionEdge:        return rgb (251, 191, 36);
        case Role::attentionDetail:      return rgb (252, 211, 77);
        case Role::noticeFace:           return rgb (28, 20, 10);
        case Role::keyLockFace:          return rgb (20, 60, 45);
        case Role::keyLockText:          return rgb (74, 222, 128);
        case Role::keyLockEdge:          return rgb (34, 197, 94);
        // recordFace and recordRed have the same values as videoBadge and videoBadgeIcon, and as
        // the YouTube tab pair further down. Each is still a separate case.
        case Role::recordFace:           return rgb (220, 38, 38);
        case Role::recordRed:            return rgb (239, 68, 68);
        case Role::cueIdleText:          return rgb (113, 118, 132);

        // The deck panel surfaces stay in the same near-black range as the shared backgrounds. The
        // edges are about double the face values, for example deckPanel (15, 17, 22) against
        // deckPanelEdge (30, 34, 44).
        case Role::deckPanel:            return rgb (15, 17, 22);
        case Role::deckPanelEdge:        return rgb (30, 34, 44);
        case Role::coverTileShade:       return rgb (20, 24, 34);
        case Role::coverTileEdge:        return rgb (48, 54, 70);
        case Role::overlayBox:           return rgb (12, 14, 18);
        case Role::progressTrack:        return rgb (32, 36, 48);

        // videoOnlyFace (8, 9, 12) is darker than videoFace (11, 12, 16), so the bar's strip
        // separates from the player panel behind it.
        case Role::videoFace:            return rgb (11, 12, 16);
        case Role::videoEdge:            return rgb (36, 39, 48);
        case Role::videoOnlyFace:        return rgb (8, 9, 12);
        case Role::videoBadge:           return rgb (220, 38, 38);
        case Role::videoBadgeIcon:       return rgb (239, 68, 68);
        case Role::videoBarButton:       return rgb (20, 24, 32);
        case Role::videoVolumeText:      return rgb (74, 222, 128);

        // The overview surfaces differ from each other by only a few units. overviewCentreLine
        // (35, 39, 48) sits just below overviewEdge (36, 40, 50).
        case Role::overviewBackground:   return rgb (17, 19, 23);
        case Role::overviewEdge:         return rgb (36, 40, 50);
        case Role::overviewCentreLine:   return rgb (35, 39, 48);
        // playhead and hotCue1 share (255, 51, 75), and meterHigh repeats it as well.
        // scrollingPlayhead is a separate value, (255, 42, 75), so the two waveforms' playheads
        // can be changed apart.
        case Role::playhead:             return rgb (255, 51, 75);
        case Role::hotCue1:              return rgb (255, 51, 75);
        // The hot cue values recur elsewhere as literals: hotCue2 equals meterMid, hotCue3 equals
        // meterLow, and hotCue4 equals samplerVolumeArc.
        case Role::hotCue2:              return rgb (255, 159, 28);
        case Role::hotCue3:              return rgb (46, 196, 182);
        case Role::hotCue4:              return rgb (0, 210, 255);

        // scrollingBackground (9, 10, 14) is darker than overviewBackground (17, 19, 23), so the
        // scrolling view reads as the deeper of the two waveform surfaces.
        case Role::scrollingBackground:  return rgb (9, 10, 14);
        case Role::scrollingDivider:     return rgb (26, 29, 38);
        case Role::scrollingPlayhead:    return rgb (255, 42, 75);
        case Role::scrollingDeckNumber:  return rgb (0, 229, 255);
        case Role::scrollingIdleLine:    return rgb (20, 22, 31);

        // meterBackground and meterBar sit in the same dark range as the strips around the meters.
        case Role::meterBackground:      return rgb (16, 17, 21);
        case Role::meterBar:             return rgb (24, 27, 34);
        // Each meter band pairs a lit colour with a dim "Off" colour of the same hue, at roughly a
        // quarter of its brightness. For example, meterLow (46, 196, 182) pairs with meterLowOff
        // (15, 45, 40). Changing a lit colour without its Off partner breaks that pairing.
        case Role::meterLow:             return rgb (46, 196, 182);
        case Role::meterLowOff:          return rgb (15, 45, 40);
        case Role::meterMid:             return rgb (255, 159, 28);
        case Role::meterMidOff:          return rgb (65, 45, 15);
        case Role::meterHigh:            return rgb (255, 51, 75);
        case Role::meterHighOff:         return rgb (60, 20, 25);

        // centreDeck1Label equals activeEdge (59, 130, 246), and centreDeck2Label equals treeName
        // and queueEmptyTitle (203, 213, 225).
        case Role::centreEdge:           return rgb (28, 32, 42);
        case Role::centreHeader:         return rgb (18, 20, 26);
        case Role::centreHeaderLine:     return rgb (31, 35, 46);
        case Role::centreDeck1Label:     return rgb (59, 130, 246);
        case Role::centreDeck2Label:     return rgb (203, 213, 225);

        // stripSeparator (36, 42, 56) is brighter than stripEdge (30, 34, 45), so the separators
        // stay visible against the strip's own outline.
        case Role::stripBackground:      return rgb (17, 19, 24);
        case Role::stripEdge:            return rgb (30, 34, 45);
        case Role::stripSeparator:       return rgb (36, 42, 56);

        // The FX surfaces step up from the panel through the slot to the rows, fxPanelBackground
        // (12, 14, 19) to fxRowFace (22, 25, 34). Each edge sits above its face.
        case Role::fxPanelBackground:    return rgb (12, 14, 19);
        case Role::fxPanelEdge:          return rgb (26, 30, 42);
        case Role::fxSlotBackground:     return rgb (17, 20, 27);
        case Role::fxSlotEdge:           return rgb (32, 36, 48);
        case Role::fxRowFace:            return rgb (22, 25, 34);
        case Role::fxRowBorder:          return rgb (36, 41, 54);
        case Role::fxVariantFace:        return rgb (20, 23, 31);
        case Role::fxMixBackground:      return rgb (30, 34, 46);

        // knobArc has the same value as buttonIconDefault (156, 163, 175). samplerVolumeArc
        // repeats hotCue4 (0, 210, 255).
        case Role::knobArc:              return rgb (156, 163, 175);
        case Role::samplerVolumeArc:     return rgb (0, 210, 255);
        case Role::knobRing:             return rgb (23, 25, 30);
        case Role::knobRingEdge:         return rgb (42, 45, 54);
        case Role::knobTrack:            return rgb (32, 36, 44);
        // knobCapTop (28, 30, 36) is lighter than knobCapBottom (15, 16, 20), and knobCapEdge (50,
        // 54, 65) is brighter than both.
        case Role::knobCapTop:           return rgb (28, 30, 36);
        case Role::knobCapBottom:        return rgb (15, 16, 20);
        case Role::knobCapEdge:          return rgb (50, 54, 65);

        // The fader cap values darken from top through middle to bottom, 58 to 36 to 22 in red.
        // faderCapEdge (75, 82, 100) is the brightest of the group. faderThumb (220, 225, 235) is
        // the only near-white value among the fader roles.
        case Role::faderThumb:           return rgb (220, 225, 235);
        case Role::faderTrack:           return rgb (30, 34, 44);
        case Role::faderSlot:            return rgb (12, 14, 18);
        case Role::faderSlotEdge:        return rgb (36, 42, 54);
        case Role::faderCentreMark:      return rgb (75, 85, 105);
        case Role::faderCapTop:          return rgb (58, 63, 78);
        case Role::faderCapMiddle:       return rgb (36, 40, 50);
        case Role::faderCapBottom:       return rgb (22, 24, 31);
        case Role::faderCapEdge:         return rgb (75, 82, 100);
        // The crossfader follows the fader pattern with a brighter top and edge: crossfaderCapTop
        // (70, 76, 93) and crossfaderCapEdge (90, 98, 119). Its slot (9, 10, 13) is darker than
        // faderSlot.
        case Role::crossfaderSlot:       return rgb (9, 10, 13);
        case Role::crossfaderSlotEdge:   return rgb (38, 42, 54);
        case Role::crossfaderCentreMark: return rgb (58, 64, 80);
        case Role::crossfaderCapTop:     return rgb (70, 76, 93);
        case Role::crossfaderCapMiddle:  return rgb (36, 39, 50);
        case Role::crossfaderCapBottom:  return rgb (19, 21, 28);
        case Role::crossfaderCapEdge:    return rgb (90, 98, 119);
        // The rotary body darkens from top (35, 38, 48) to bottom (14, 15, 19). The hub edge (65,
        // 72, 88) is the brightest value of the rotary group.
        case Role::rotaryBodyTop:        return rgb (35, 38, 48);
        case Role::rotaryBodyBottom:     return rgb (14, 15, 19);
        case Role::rotaryEdge:           return rgb (50, 56, 70);
        case Role::rotaryHub:            return rgb (20, 22, 28);
        case Role::rotaryHubEdge:        return rgb (65, 72, 88);

        // The jog platter roles stay near black, apart from jogSpindle (190, 195, 205), which is
        // the only light value in this group.
        case Role::jogPlatter:           return rgb (17, 18, 21);
        case Role::jogPlatterEdge:       return rgb (36, 39, 48);
        case Role::jogTicks:             return rgb (56, 61, 76);
        case Role::jogLabelRing:         return rgb (51, 56, 70);
        case Role::jogSpindleHole:       return rgb (10, 11, 13);
        case Role::jogSpindleEdge:       return rgb (75, 82, 99);
        case Role::jogSpindle:           return rgb (190, 195, 205);
        case Role::jogRecordCentre:      return rgb (27, 28, 32);
        case Role::jogRecordRim:         return rgb (22, 23, 27);
        // The grooves alternate dark and light by number. Odd grooves have red values of 15, 19,
        // 18 and 14, and even grooves have 35, 37 and 31. Swapping two entries changes that
        // alternating contrast.
        case Role::jogRecordGroove1:     return rgb (15, 16, 19);
        case Role::jogRecordGroove2:     return rgb (35, 38, 44);
        case Role::jogRecordGroove3:     return rgb (19, 20, 23);
        case Role::jogRecordGroove4:     return rgb (37, 40, 48);
        case Role::jogRecordGroove5:     return rgb (18, 19, 22);
        case Role::jogRecordGroove6:     return rgb (31, 33, 39);
        case Role::jogRecordGroove7:     return rgb (14, 15, 18);
        case Role::jogGrooveLines:       return rgb (45, 48, 58);
        case Role::jogLabelTop:          return rgb (27, 30, 39);
        case Role::jogLabelBottom:       return rgb (13, 14, 18);

        // topBarLogo (200, 205, 215) equals treeCountSelected and prefsShortcutText.
        case Role::topBarLogo:           return rgb (200, 205, 215);
        case Role::topBarReadoutEdge:    return rgb (37, 40, 51);

        // libraryBackground and libraryRowEven are both (12, 13, 18), so even rows blend into the
        // table's empty area and only odd rows stand out.
        case Role::libraryBackground:    return rgb (12, 13, 18);
        case Role::libraryDivider:       return rgb (28, 32, 42);
        case Role::libraryHeaderFace:    return rgb (16, 18, 24);
        case Role::librarySearchEdge:    return rgb (36, 40, 54);
        case Role::librarySearchHint:    return rgb (100, 108, 125);
        case Role::libraryButtonFace:    return rgb (22, 26, 35);
        case Role::libraryAccent:        return rgb (0, 229, 255);
        case Role::libraryText:          return rgb (255, 255, 255);
        case Role::libraryRowEven:       return rgb (12, 13, 18);
        case Role::libraryRowOdd:        return rgb (15, 17, 23);
        // libraryRowLead (20, 24, 34) is brighter than both row colours. libraryRowSelected (45,
        // 50, 65) is brighter still.
        case Role::libraryRowLead:       return rgb (20, 24, 34);
        case Role::libraryRowSelected:   return rgb (45, 50, 65);
        // Each idle tab uses the same muted face, text and edge values. The active tabs follow.
        case Role::libraryTabFace:        return rgb (18, 20, 26);
        case Role::libraryTabText:        return rgb (148, 163, 184);
        case Role::libraryTabEdge:        return rgb (30, 34, 44);
        // Each source tab pairs a base colour with a lighter text colour of the same hue, for
        // example libraryDrivesTab (52, 211, 153) and libraryDrivesTabText (110, 231, 183).
        // libraryLocalTab repeats deckAAccent.
        case Role::libraryLocalTab:       return rgb (0, 180, 216);
        case Role::libraryDrivesTab:      return rgb (52, 211, 153);
        case Role::libraryDrivesTabText:  return rgb (110, 231, 183);
        case Role::libraryAiTab:          return rgb (147, 51, 234);
        case Role::libraryAiTabText:      return rgb (192, 132, 252);
        case Role::libraryYouTubeTab:     return rgb (220, 38, 38);
        case Role::libraryYouTubeTabText:  return rgb (239, 68, 68);
        case Role::librarySoundCloudTab:  return rgb (255, 85, 0);
        case Role::librarySoundCloudTabText:  return rgb (255, 120, 40);
        // soundCloudBackground (12, 13, 16) equals windowBackground rather than libraryBackground
        // (12, 13, 18).
        case Role::soundCloudBackground:  return rgb (12, 13, 16);
        case Role::soundCloudRowOdd:      return rgb (15, 17, 23);
        // soundCloudRowSelected (45, 30, 20) and soundCloudTile (28, 20, 16) lean warm, with red
        // above blue. The other row and tile colours in the file lean blue.
        case Role::soundCloudRowSelected: return rgb (45, 30, 20);
        case Role::soundCloudHeaderBand:  return rgb (16, 18, 23);
        case Role::soundCloudHeaderLine:  return rgb (28, 31, 40);
        case Role::soundCloudSearchFace:  return rgb (16, 18, 24);
        case Role::soundCloudSearchEdge:  return rgb (36, 40, 56);
        case Role::soundCloudPlaceholder: return rgb (100, 108, 125);
        case Role::soundCloudTile:        return rgb (28, 20, 16);
        case Role::soundCloudArtist:      return rgb (255, 140, 60);
        // libraryLoadDeck1Text repeats hotCue4 (0, 210, 255) as its own literal.
        case Role::libraryLoadDeck1Text:  return rgb (0, 210, 255);
        case Role::libraryCoverEdge:      return rgb (45, 52, 68);
        case Role::libraryOverlayYouTubeFace:  return rgb (26, 20, 24);
        case Role::libraryOverlayYouTubeEdge:  return rgb (48, 30, 36);
        case Role::libraryOverlaySaved:   return rgb (16, 185, 129);

        // The queue roles repeat blue values from the States group: queueHeader equals
        // activeLight, queueStartEdge equals activeEdge, queueStartFace equals active, and
        // queueStartText equals activePale.
        case Role::queueHeader:           return rgb (96, 165, 250);
        case Role::queueStopText:         return rgb (252, 165, 165);
        case Role::queueStartText:        return rgb (147, 197, 253);
        case Role::queueStartEdge:        return rgb (59, 130, 246);
        case Role::queueStartFace:        return rgb (37, 99, 235);
        case Role::queueIdleFace:         return rgb (22, 25, 34);
        case Role::queueCaption:          return rgb (100, 108, 125);
        case Role::queueDelete:           return rgb (244, 63, 94);
        case Role::queueDeleteIdle:       return rgb (110, 118, 135);
        case Role::queueBackground:       return rgb (16, 18, 25);
        case Role::queueEdge:             return rgb (36, 42, 56);
        case Role::queueEmptyCircle:      return rgb (24, 28, 38);
        case Role::queueEmptyTitle:       return rgb (203, 213, 225);
        // queueRowEven (18, 20, 28) is brighter than queueRowOdd (14, 16, 22), the reverse of the
        // library, where the odd rows are the brighter ones.
        case Role::queueRowEven:          return rgb (18, 20, 28);
        case Role::queueRowOdd:           return rgb (14, 16, 22);
        case Role::queueOnAirTitle:       return rgb (224, 242, 254);

        // treeRowSelected (59, 62, 71) is brighter than libraryRowSelected. treeDownloadsIcon
        // equals libraryDrivesTab (52, 211, 153).
        case Role::treeHeaderLine:       return rgb (27, 30, 38);
        case Role::treeImportFace:       return rgb (20, 24, 32);
        case Role::treeRowSelected:      return rgb (59, 62, 71);
        case Role::treeExpanderFace:     return rgb (24, 27, 36);
        case Role::treeExpanderEdge:     return rgb (45, 50, 68);
        case Role::treeDownloadsIcon:    return rgb (52, 211, 153);
        case Role::treeFolderIcon:       return rgb (148, 163, 184);
        case Role::treeName:             return rgb (203, 213, 225);
        case Role::treeCount:            return rgb (100, 108, 125);
        case Role::treeCountSelected:    return rgb (200, 205, 215);

        // driveHighlight (0, 180, 216) has the same value as deckAAccent, libraryLocalTab,
        // midiDeck1 and prefsAccent.
        case Role::driveHighlight:       return rgb (0, 180, 216);
        case Role::driveTitle:           return rgb (220, 225, 238);
        case Role::driveToolFace:        return rgb (24, 27, 36);
        case Role::driveToolText:        return rgb (160, 165, 180);
        case Role::driveToolEdge:        return rgb (36, 40, 52);
        case Role::driveSearchFace:      return rgb (18, 20, 28);
        case Role::driveButtonText:      return rgb (200, 205, 220);
        case Role::driveButtonEdge:      return rgb (28, 32, 44);
        case Role::driveSourceFace:      return rgb (14, 16, 22);
        case Role::driveSourceEdge:      return rgb (22, 25, 34);
        case Role::driveStatus:          return rgb (140, 146, 160);
        case Role::driveTableEdge:       return rgb (24, 28, 38);
        case Role::driveSidebarLine:     return rgb (28, 32, 44);
        case Role::driveRowNumber:       return rgb (110, 118, 135);
        case Role::driveArtist:          return rgb (150, 158, 175);
        case Role::driveEmptyIcon:       return rgb (70, 76, 92);
        case Role::driveEmptyHeading:    return rgb (150, 158, 175);
        case Role::driveEmptyPanel:      return rgb (16, 18, 25);
        case Role::driveEmptyPanelEdge:  return rgb (32, 36, 48);
        case Role::driveEmptyIconBox:    return rgb (24, 28, 38);
        case Role::driveEmptyText:       return rgb (140, 146, 162);

        // youTubeMuted equals textSecondary (142, 149, 165). youTubeChannel equals driveArtist
        // (150, 158, 175).
        case Role::youTubeMuted:         return rgb (142, 149, 165);
        case Role::youTubeHint:          return rgb (110, 118, 135);
        case Role::youTubeChannel:       return rgb (150, 158, 175);
        case Role::youTubeSearchFace:    return rgb (16, 18, 25);
        case Role::youTubeEdge:          return rgb (38, 43, 58);
        case Role::youTubeModeFace:      return rgb (20, 23, 30);
        case Role::youTubeModeEdge:      return rgb (38, 43, 56);
        case Role::youTubeButtonFace:    return rgb (22, 26, 36);
        case Role::youTubeVideoText:     return rgb (248, 113, 113);
        case Role::youTubeApiKey:        return rgb (74, 222, 128);
        case Role::youTubeThumbFace:     return rgb (22, 25, 34);
        case Role::youTubeThumbIcon:     return rgb (75, 82, 100);
        case Role::youTubeThumbEdge:     return rgb (42, 47, 62);
        case Role::youTubeDownloadFace:  return rgb (20, 24, 34);
        // youTubeBusy and youTubeBusyText repeat attention and attentionEdge as separate literals.
        case Role::youTubeBusy:          return rgb (245, 158, 11);
        case Role::youTubeBusyText:      return rgb (251, 191, 36);

        // The four MIDI category colours use distinct hues, cyan, green, purple and amber, so each
        // category's badge can be told apart.
        case Role::midiPanel:             return rgb (18, 20, 28);
        case Role::midiPanelEdge:         return rgb (36, 40, 56);
        case Role::midiComboEdge:         return rgb (38, 43, 58);
        case Role::midiButtonFace:        return rgb (24, 27, 36);
        case Role::midiButtonEdge:        return rgb (36, 40, 54);
        case Role::midiCaption:           return rgb (148, 163, 184);
        case Role::midiDeck1:             return rgb (0, 180, 216);
        case Role::midiDeck2:             return rgb (52, 211, 153);
        case Role::midiMixer:             return rgb (168, 85, 247);
        case Role::midiGlobal:            return rgb (245, 158, 11);
        case Role::midiRowEven:           return rgb (14, 16, 22);
        case Role::midiTableEdge:         return rgb (32, 36, 48);
        case Role::midiHeaderFace:        return rgb (20, 23, 32);
        case Role::midiBound:             return rgb (0, 229, 255);
        case Role::midiBoundFace:         return rgb (24, 28, 40);
        case Role::midiUnboundFace:       return rgb (18, 20, 26);
        case Role::midiUnbound:           return rgb (100, 108, 125);
        // midiWarning and midiWarningText repeat recordRed (239, 68, 68) and youTubeVideoText
        // (248, 113, 113).
        case Role::midiWarning:           return rgb (239, 68, 68);
        case Role::midiWarningText:       return rgb (248, 113, 113);
        case Role::midiText:              return rgb (255, 255, 255);

        // prefsCard and prefsCardEdge (18, 20, 27) and (40, 44, 60) are repeated by donateCard and
        // donateCardEdge.
        case Role::prefsEdge:             return rgb (45, 50, 66);
        case Role::prefsDivider:          return rgb (38, 43, 58);
        case Role::prefsFooter:           return rgb (20, 22, 31);
        case Role::prefsCard:             return rgb (18, 20, 27);
        case Role::prefsCardEdge:         return rgb (40, 44, 60);
        case Role::prefsAccent:           return rgb (0, 180, 216);
        case Role::prefsTabSelected:      return rgb (34, 40, 56);
        case Role::prefsMuted:            return rgb (140, 145, 160);
        case Role::prefsUndoFace:         return rgb (37, 41, 56);
        case Role::prefsText:             return rgb (220, 225, 235);
        case Role::prefsApplyFace:        return rgb (37, 99, 235);
        case Role::prefsCaption:          return rgb (160, 165, 180);
        case Role::prefsLabel:            return rgb (180, 185, 200);
        case Role::prefsEditor:           return rgb (17, 19, 26);
        case Role::prefsButtonFace:       return rgb (32, 35, 48);
        case Role::prefsButtonText:       return rgb (200, 205, 220);
        case Role::prefsButtonEdge:       return rgb (45, 50, 68);
        case Role::prefsDefaultFace:      return rgb (26, 28, 36);
        case Role::prefsDefaultEdge:      return rgb (40, 44, 58);
        // The three status roles use green, slate and light red: prefsGood (74, 222, 128),
        // prefsPlain (148, 163, 184) and prefsFailure (248, 113, 113).
        case Role::prefsGood:             return rgb (74, 222, 128);
        case Role::prefsPlain:            return rgb (148, 163, 184);
        case Role::prefsFailure:          return rgb (248, 113, 113);
        case Role::prefsMidiTitle:        return rgb (46, 196, 182);
        case Role::prefsMidiText:         return rgb (142, 149, 165);
        case Role::prefsScanFace:         return rgb (24, 28, 36);
        case Role::prefsMonitorTitle:     return rgb (100, 108, 125);
        case Role::prefsMonitorText:      return rgb (0, 229, 255);
        case Role::prefsMidiCard:         return rgb (17, 18, 25);
        // prefsNoDevice repeats hotCue2 (255, 159, 28), which is warmer than prefsKeyIdleStatus
        // (251, 191, 36).
        case Role::prefsNoDevice:         return rgb (255, 159, 28);
        case Role::prefsNoDeviceHint:     return rgb (120, 125, 140);
        case Role::prefsShortcutGroup:    return rgb (18, 20, 26);
        case Role::prefsShortcutEdge:     return rgb (37, 40, 52);
        case Role::prefsKeyPill:          return rgb (36, 39, 53);
        case Role::prefsShortcutText:     return rgb (200, 205, 215);
        case Role::prefsAiTitle:          return rgb (192, 132, 252);
        case Role::prefsAiTick:           return rgb (168, 85, 247);
        case Role::prefsKeyPlaceholder:   return rgb (100, 108, 125);
        case Role::prefsScrapingStatus:   return rgb (0, 229, 255);
        case Role::prefsKeyIdleStatus:    return rgb (251, 191, 36);
        case Role::prefsClearKey:         return rgb (244, 63, 94);
        case Role::prefsClearKeyEdge:     return rgb (45, 50, 65);

        // onboardingBackground (6, 7, 10) is the darkest value in the table.
        case Role::onboardingBackground: return rgb (6, 7, 10);
        case Role::onboardingCard:       return rgb (11, 13, 18);
        case Role::onboardingCardEdge:   return rgb (30, 35, 46);
        case Role::onboardingChoiceEdge: return rgb (40, 45, 58);
        case Role::onboardingBadge:      return rgb (26, 30, 39);
        case Role::onboardingSubtitle:   return rgb (150, 160, 180);
        // The logo gradient ends match languageSpanish and languageEnglish: (0, 180, 216) and
        // (139, 92, 246).
        case Role::onboardingLogoStart:  return rgb (0, 180, 216);
        case Role::onboardingLogoEnd:    return rgb (139, 92, 246);
        case Role::onboardingFooter:     return rgb (105, 116, 138);
        case Role::languageSpanish:      return rgb (0, 180, 216);
        case Role::languageEnglish:      return rgb (139, 92, 246);
        case Role::languagePortuguese:   return rgb (250, 204, 21);
        case Role::onboardingContinue:   return rgb (74, 222, 128);

        // The status colours reuse values from other groups: versionStatusNewer equals attention,
        // versionStatusGood equals keyLockText, versionStatusError equals queueDelete, and
        // versionStatusBusy equals selected.
        case Role::versionTitle:         return rgb (142, 149, 165);
        case Role::versionStatusIdle:    return rgb (148, 163, 184);
        case Role::versionStatusNewer:   return rgb (245, 158, 11);
        case Role::versionStatusGood:    return rgb (74, 222, 128);
        case Role::versionStatusError:   return rgb (244, 63, 94);
        case Role::versionStatusBusy:    return rgb (56, 189, 248);
        case Role::versionHint:          return rgb (140, 145, 160);
        case Role::versionCheckFace:     return rgb (32, 35, 48);
        case Role::versionCheckEdge:     return rgb (55, 60, 78);
        case Role::versionComboFace:     return rgb (22, 25, 34);
        case Role::versionComboEdge:     return rgb (45, 50, 68);
        // versionInstallEdge (2, 132, 199) is darker than versionInstallFace (14, 165, 233),
        // unlike most edges here, which are lighter than their faces.
        case Role::versionInstallFace:   return rgb (14, 165, 233);
        case Role::versionInstallEdge:   return rgb (2, 132, 199);
        case Role::versionProgressTrack: return rgb (26, 29, 38);

        // donateTitle equals attentionEdge (251, 191, 36). donateButtonFace (120, 53, 15) is a
        // dark amber beneath it.
        case Role::donateTitle:          return rgb (251, 191, 36);
        case Role::donateText:           return rgb (200, 205, 215);
        case Role::donateNote:           return rgb (140, 145, 160);
        case Role::donateButtonFace:     return rgb (120, 53, 15);
        case Role::donateCard:           return rgb (18, 20, 27);
        case Role::donateCardEdge:       return rgb (40, 44, 60);

        // numRoles counts the enumerators and has no colour. Listing it as a case keeps the
        // compiler's unhandled-enumerator warning quiet for it, and break sends it to the
        // assertion below.
        case Role::numRoles:             break;
    }

    // This is reached for numRoles, for any enumerator without a case above, and for any value
    // cast into Role outside the enumeration. In a debug build the assertion stops here; in a
    // release build it does nothing and the function goes on to return.
    jassertfalse;
    // Magenta (255, 0, 255) appears nowhere else in this table, so an unmapped role shows up
    // clearly against the dark blue-grey interface.
    return juce::Colours::magenta;
}
