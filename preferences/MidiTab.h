#pragma once

#include "preferences/SettingsPage.h"
#include "preferences/WrappedText.h"

#include "preferences/MidiTabHost.h"

// Tab 3: the connected MIDI controllers (a painted card) with a re-scan
// button, a live monitor of the last controller message, and the mapping
// table. The monitor callback of the MIDI manager belongs to this page for
// its whole life.
class MidiTab : public SettingsPage
{
public:
    explicit MidiTab (MidiTabHost& host);
    ~MidiTab() override;

    void layoutFor (int width) override;
    void updateTexts() override;
    void paint (juce::Graphics&) override;

    void refreshMidiDevices();

    struct TestAccess;

private:
    MidiTabHost& midi;
    juce::Label sectionTitle, midiDevicesHeader;
    WrappedText description { 11.0f, DjPalette::Role::prefsMidiText };
    juce::TextButton scanButton;
    juce::StringArray connectedMidiDevices;
    juce::Label monitorTitle, midiMonitorLabel, mappingTitle;
    std::unique_ptr<juce::Component> mappingTable;
    juce::Rectangle<int> midiDevicesBox;
};
