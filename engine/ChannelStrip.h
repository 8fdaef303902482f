#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>

// One mixer channel: trim, three-band EQ with kill, DJ filter, fader,
// headphone cue and level meters. Controls are atomics written by the views
// and the MIDI handler; the audio thread reads them once per block.
struct ChannelStrip
{
    std::atomic<float> gain { 1.0f };
    std::atomic<float> eqHigh { 0.5f };
    std::atomic<float> eqMid { 0.5f };
    std::atomic<float> eqLow { 0.5f };
    std::atomic<float> filter { 0.0f };
    std::atomic<float> volume { 1.0f };
    std::atomic<float> peakL { 0.0f };
    std::atomic<float> peakR { 0.0f };
    std::atomic<bool> cue { false };

    void prepare (double sampleRate);
    void reset();
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& cueBus, int n, double sampleRate);
};
