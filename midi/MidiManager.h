#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

class AudioEngine;

// MIDI controllers: inputs, LED feedback output, learn and mappings. For now
// it opens no device and reports nothing; the owner's wiring is in place.
class MidiManager
{
public:
    explicit MidiManager (AudioEngine& engine);
    ~MidiManager();

    std::function<void (const juce::String&)> onMidiMonitor;
    std::function<void()> onDevicesChanged;
    std::function<void (int delta)> onBrowserRotate;
    std::function<void()> onBrowserPush;
    std::function<void (int deck)> onLoadToDeck;
    std::function<void (int deck)> onPlayPause;
    std::function<void (int deck)> onCue;

    void start();
    void refreshDevices();
    void closeDevices();
    juce::StringArray getConnectedDeviceNames() const;
    void sendToOutput (const juce::MidiMessage& message);

private:
    AudioEngine& engine;
    juce::StringArray connectedInputNames;
    std::unique_ptr<juce::MidiOutput> output;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiManager)
};
