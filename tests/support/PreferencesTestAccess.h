/*
 * Gives tests named references to the private parts of the preferences window and of each of its
 * tabs. Each TestAccess is a nested struct of the class it opens, so it may name that class's
 * private members. It holds a reference to one view and binds a further reference to each chosen
 * member through default member initializers. A test calls the testAccess overload for the view it
 * holds and uses the returned struct only while that view lives, since every member refers into
 * it. The page helpers reach a tab of the window by its index, either as its concrete tab type or
 * as the SettingsPage base.
 */
#pragma once

// What the tests reach inside the preferences window (see ViewTestAccess.h
// for the convention). Product code never includes this.

#include "preferences/AIMatchTab.h"
#include "preferences/DesignTab.h"
#include "preferences/DevicesTab.h"
#include "preferences/GeneralTab.h"
#include "preferences/MidiTab.h"
#include "preferences/SettingsModalComponent.h"
#include "preferences/SoundTab.h"
#include "preferences/StreamingTab.h"

// An aggregate with no constructor: brace initialisation with just the view fills view, and each
// default member initializer then binds its reference.
struct SettingsModalComponent::TestAccess
{
    // Must stay the first member. Members are initialised in declaration order and every later
    // initializer reads view, so a reference declared above it would be bound through a reference
    // not yet initialised.
    SettingsModalComponent& view;

    // decltype of the member gives each reference the member's declared type, so a change of that
    // type needs no edit here. A renamed or removed member fails the test build at this line.
    decltype (SettingsModalComponent::tabButtons)& tabButtons = view.tabButtons;
    decltype (SettingsModalComponent::undoButton)& undoButton = view.undoButton;
    decltype (SettingsModalComponent::applyButton)& applyButton = view.applyButton;
    decltype (SettingsModalComponent::footerStatus)& footerStatus = view.footerStatus;
    decltype (SettingsModalComponent::viewport)& viewport = view.viewport;
    decltype (SettingsModalComponent::content)& content = view.content;

    // Casting to a reference makes dynamic_cast throw std::bad_cast when the page at that index is
    // of another type, so a test that names the wrong tab fails loudly instead of reading the
    // wrong object. The int is converted to size_t, so tab must lie within the pages held; a
    // negative tab wraps to a huge index.
    template <typename Page>
    Page& page (int tab) { return dynamic_cast<Page&> (*view.pages[(size_t) tab]); }
    // The same lookup without a cast, for what any SettingsPage offers. A call with no template
    // argument picks this overload, and page<GeneralTab> (0) picks the template.
    SettingsPage& page (int tab) { return *view.pages[(size_t) tab]; }
};

// Returns by value, but every reference inside still points into view, so the result must not be
// kept past the view's lifetime.
inline SettingsModalComponent::TestAccess testAccess (SettingsModalComponent& view) { return { view }; }

struct GeneralTab::TestAccess
{
    GeneralTab& view;

    decltype (GeneralTab::languageBox)& languageBox = view.languageBox;
    decltype (GeneralTab::jogModeBox)& jogModeBox = view.jogModeBox;
    decltype (GeneralTab::pitchRangeBox)& pitchRangeBox = view.pitchRangeBox;
    decltype (GeneralTab::autoplayToggle)& autoplayToggle = view.autoplayToggle;
    decltype (GeneralTab::saveDownloadsToggle)& saveDownloadsToggle = view.saveDownloadsToggle;
    decltype (GeneralTab::recordingFolderEditor)& recordingFolderEditor = view.recordingFolderEditor;
    decltype (GeneralTab::downloadsFolderEditor)& downloadsFolderEditor = view.downloadsFolderEditor;
    decltype (GeneralTab::recordingRow)& recordingRow = view.recordingRow;
    decltype (GeneralTab::downloadsRow)& downloadsRow = view.downloadsRow;
    decltype (GeneralTab::languageTitle)& languageTitle = view.languageTitle;
};

// Each view type has its own overload, so testAccess (tab) picks the matching struct from the
// argument's static type alone.
inline GeneralTab::TestAccess testAccess (GeneralTab& view) { return { view }; }

struct DevicesTab::TestAccess
{
    DevicesTab& view;

    decltype (DevicesTab::deviceSelector)& deviceSelector = view.deviceSelector;
    decltype (DevicesTab::masterOutputBox)& masterOutputBox = view.masterOutputBox;
    decltype (DevicesTab::headphonesOutputBox)& headphonesOutputBox = view.headphonesOutputBox;
    decltype (DevicesTab::routingStatusLabel)& routingStatusLabel = view.routingStatusLabel;
};

inline DevicesTab::TestAccess testAccess (DevicesTab& view) { return { view }; }

struct SoundTab::TestAccess
{
    SoundTab& view;

    decltype (SoundTab::bufferSizeCombo)& bufferSizeCombo = view.bufferSizeCombo;
    decltype (SoundTab::engineTitle)& engineTitle = view.engineTitle;
    decltype (SoundTab::headphoneMixSlider)& headphoneMixSlider = view.headphoneMixSlider;
    decltype (SoundTab::headphoneVolumeSlider)& headphoneVolumeSlider = view.headphoneVolumeSlider;
    decltype (SoundTab::sampleRateLabel)& sampleRateLabel = view.sampleRateLabel;
    decltype (SoundTab::limiterToggle)& limiterToggle = view.limiterToggle;
};

inline SoundTab::TestAccess testAccess (SoundTab& view) { return { view }; }

struct MidiTab::TestAccess
{
    MidiTab& view;

    decltype (MidiTab::midiDevicesHeader)& midiDevicesHeader = view.midiDevicesHeader;
    decltype (MidiTab::midiMonitorLabel)& midiMonitorLabel = view.midiMonitorLabel;
    decltype (MidiTab::mappingTable)& mappingTable = view.mappingTable;
    decltype (MidiTab::scanButton)& scanButton = view.scanButton;
};

inline MidiTab::TestAccess testAccess (MidiTab& view) { return { view }; }

struct DesignTab::TestAccess
{
    DesignTab& view;

    decltype (DesignTab::swatchButtons)& swatchButtons = view.swatchButtons;
    decltype (DesignTab::presetButtons)& presetButtons = view.presetButtons;
    decltype (DesignTab::colourSelector)& colourSelector = view.colourSelector;
    decltype (DesignTab::editingBand)& editingBand = view.editingBand;
};

inline DesignTab::TestAccess testAccess (DesignTab& view) { return { view }; }

// StreamingTab and AIMatchTab each have members named sectionTitle and clearKeyButton. The
// qualified decltype binds each struct to its own view's member.
struct StreamingTab::TestAccess
{
    StreamingTab& view;

    decltype (StreamingTab::sectionTitle)& sectionTitle = view.sectionTitle;
    decltype (StreamingTab::description)& description = view.description;
    decltype (StreamingTab::keyCaption)& keyCaption = view.keyCaption;
    decltype (StreamingTab::youtubeKeyEditor)& youtubeKeyEditor = view.youtubeKeyEditor;
    decltype (StreamingTab::youtubeStatusLabel)& youtubeStatusLabel = view.youtubeStatusLabel;
    decltype (StreamingTab::videoModeText)& videoModeText = view.videoModeText;
    decltype (StreamingTab::clearKeyButton)& clearKeyButton = view.clearKeyButton;
    decltype (StreamingTab::videoInfoBox)& videoInfoBox = view.videoInfoBox;
};

inline StreamingTab::TestAccess testAccess (StreamingTab& view) { return { view }; }

struct AIMatchTab::TestAccess
{
    AIMatchTab& view;

    decltype (AIMatchTab::sectionTitle)& sectionTitle = view.sectionTitle;
    decltype (AIMatchTab::aiEnabledToggle)& aiEnabledToggle = view.aiEnabledToggle;
    decltype (AIMatchTab::providerCombo)& providerCombo = view.providerCombo;
    decltype (AIMatchTab::modelCombo)& modelCombo = view.modelCombo;
    decltype (AIMatchTab::aiKeyEditor)& aiKeyEditor = view.aiKeyEditor;
    decltype (AIMatchTab::aiStatusLabel)& aiStatusLabel = view.aiStatusLabel;
    decltype (AIMatchTab::helpText)& helpText = view.helpText;
    decltype (AIMatchTab::clearKeyButton)& clearKeyButton = view.clearKeyButton;
    decltype (AIMatchTab::aiHelpBox)& aiHelpBox = view.aiHelpBox;
};

inline AIMatchTab::TestAccess testAccess (AIMatchTab& view) { return { view }; }
