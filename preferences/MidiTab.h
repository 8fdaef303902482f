#pragma once

#include "preferences/SettingsPage.h"
#include "preferences/WrappedText.h"

class MidiManager;
class MidiMappingTableComponent;

// Tab 3: the connected MIDI controllers (a painted card) with a re-scan
// button, a live monitor of the last controller message, and the mapping
// table. The monitor callback of the MIDI manager belongs to this page for
// its whole life.
class MidiTab : public SettingsPage
{
public:
    explicit MidiTab (MidiManager& manager);
    ~MidiTab() override;

    void layoutFor (int width) override;
    void updateTexts() override;
    void paint (juce::Graphics&) override;

    void refreshMidiDevices();

    struct TestAccess;

private:
    MidiManager& midiManager;
    juce::Label sectionTitle, midiDevicesHeader;
    WrappedText description { 11.0f, DjPalette::Role::prefsMidiText };
    juce::TextButton scanButton;
    juce::StringArray connectedMidiDevices;
    juce::Label monitorTitle, midiMonitorLabel, mappingTitle;
    std::unique_ptr<MidiMappingTableComponent> mappingTable;
    juce::Rectangle<int> midiDevicesBox;
};
