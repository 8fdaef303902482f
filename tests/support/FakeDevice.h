/*
 * Reports one fixed format: the given number of outputs, one sample rate, one block size, 32 bits,
 * no inputs and no latency. open, close, start and stop do nothing, and the device always claims
 * to be open and playing. The device itself never calls the callback, so a test drives it
 * directly.
 */
#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// A device that only reports its format, so the engine can be prepared
// and its callback driven without any audio hardware.
class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (int outputs, int block, double rate)
        : juce::AudioIODevice ("Fake", "Fake"), numOutputs (outputs), blockSize (block), sampleRate (rate) {}

    juce::StringArray getOutputChannelNames() override
    {
        juce::StringArray names;
        // Names count from 1: three outputs give out 1, out 2 and out 3.
        for (int i = 0; i < numOutputs; ++i)
            names.add ("out " + juce::String (i + 1));
        return names;
    }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { sampleRate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { blockSize }; }
    int getDefaultBufferSize() override { return blockSize; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override {}
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override {}
    void stop() override {}
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return blockSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override
    {
        juce::BigInteger b;
        // Sets bits 0 to numOutputs - 1: two outputs give the mask binary 11.
        b.setRange (0, numOutputs, true);
        return b;
    }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    int numOutputs, blockSize;
    double sampleRate;
};
