#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <functional>

// Synthesised WAV fixtures for tests, and reading a WAV back.
namespace testaudio
{
    // Writes numSamples frames of value (channel, frame) as a WAV; false when it
    // could not be written.
    bool writeWav (const juce::File& file, double sampleRate, int channels, int numSamples,
                   const std::function<float (int, int)>& value, int bitsPerSample = 24);

    // A sine of the given frequency and amplitude on every channel.
    bool writeSineWav (const juce::File& file, double sampleRate, int channels, int numSamples,
                       double frequency, float amplitude = 0.5f);

    struct WavContents
    {
        double sampleRate = 0.0;
        int bitsPerSample = 0;
        int channels = 0;
        juce::int64 frames = 0;
        juce::StringPairArray metadata;
        juce::AudioBuffer<float> audio;
    };

    // Reads the whole file; false when it is not a readable WAV.
    bool readWav (const juce::File& file, WavContents& out);
}
