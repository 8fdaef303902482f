/*
 * Declares a bank of numPads pads addressed by index, with one shared level. loadSample takes the
 * engine's format manager and the output rate. process takes the master buffer and the number of
 * samples in the block.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>

// Eight one-shot pads played into the master after the crossfader.
class SamplerBank
{
public:
    static constexpr int numPads = 8;

    std::atomic<float> level { 0.8f };
    double sampleRate = 48000.0;

    bool loadSample (int pad, const juce::File& file, juce::AudioFormatManager& formats, double outputRate);
    void trigger (int pad);
    void clearPad (int pad);
    void stopAll();
    bool isPadLoaded (int pad) const;
    juce::String getPadName (int pad) const;
    double getPadLengthSeconds (int pad) const;

    void process (juce::AudioBuffer<float>& master, int n);
};
