#include "midi/MidiManager.h"

MidiManager::MidiManager (AudioEngine& e) : engine (e) {}

MidiManager::~MidiManager()
{
    closeDevices();
}

void MidiManager::start()
{
    refreshDevices();
}

void MidiManager::refreshDevices()
{
    if (onDevicesChanged)
        onDevicesChanged();
}

void MidiManager::closeDevices()
{
    output.reset();
}

juce::StringArray MidiManager::getConnectedDeviceNames() const
{
    return connectedInputNames;
}

void MidiManager::sendToOutput (const juce::MidiMessage& message)
{
    if (output != nullptr)
        output->sendMessageNow (message);
}
