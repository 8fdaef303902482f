/*
 * Adapts the MIDI manager to the preferences window's MIDI tab. Each call is passed to that
 * manager, an empty monitor clears its callback, and the mapping table edits the same manager.
 */
#include "app/MidiPreferencesLink.h"

#include "midi/MidiMappingTableComponent.h"

juce::StringArray MidiPreferencesLink::getConnectedDeviceNames()
{
    return manager.getConnectedDeviceNames();
}

void MidiPreferencesLink::refreshDevices()
{
    manager.refreshDevices();
}

void MidiPreferencesLink::setMonitor (std::function<void (const juce::String&)> monitor)
{
    if (monitor)
        manager.onMidiMonitor = std::move (monitor);
    else
        manager.onMidiMonitor = nullptr;
}

std::unique_ptr<juce::Component> MidiPreferencesLink::createMappingTable()
{
    return std::make_unique<MidiMappingTableComponent> (manager);
}
