#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <memory>

// What the MIDI tab needs of the MIDI subsystem. The preferences and MIDI
// folders stand side by side and never include each other: the application
// implements this on its MIDI manager and hands it to the window.
class MidiTabHost
{
public:
    virtual ~MidiTabHost() = default;

    // Names of the connected MIDI inputs.
    virtual juce::StringArray getConnectedDeviceNames() = 0;
    // Enumerates and reopens the MIDI devices.
    virtual void refreshDevices() = 0;
    // Where a text describing each incoming controller message goes, on the
    // message thread; an empty function stops it.
    virtual void setMonitor (std::function<void (const juce::String&)> monitor) = 0;
    // The mapping table (bindings, learn, import and export), relabelling
    // itself on language changes.
    virtual std::unique_ptr<juce::Component> createMappingTable() = 0;
};
