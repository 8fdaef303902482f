#pragma once

#include "midi/MidiManager.h"
#include "preferences/MidiTabHost.h"

// The preferences window's MIDI tab, served by the MIDI manager.
class MidiPreferencesLink : public MidiTabHost
{
public:
    explicit MidiPreferencesLink (MidiManager& m) : manager (m) {}

    juce::StringArray getConnectedDeviceNames() override;
    void refreshDevices() override;
    void setMonitor (std::function<void (const juce::String&)> monitor) override;
    std::unique_ptr<juce::Component> createMappingTable() override;

private:
    MidiManager& manager;
};
