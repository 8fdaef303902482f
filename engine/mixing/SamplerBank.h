#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <array>
#include <atomic>

// One pad of the sampler: a stereo sample at the output rate (followed by 64
// samples of silence) and its play state. The sample is replaced or freed only
// while padLock is held; the audio thread reads it only while it holds the
// lock too (it only tries it, and skips a busy pad for one block).
struct SamplerPad
{
    juce::AudioBuffer<float> sample;
    std::atomic<int> playPosition { 0 };
    std::atomic<bool> playing { false };
    juce::String name;
    juce::SpinLock padLock;
};

// Eight one-shot pads played into the master after the crossfader.
class SamplerBank
{
public:
    static constexpr int numPads = 8;

    std::array<SamplerPad, numPads> pads;
    std::atomic<float> level { 0.8f };
    double sampleRate = 48000.0;

    // Message thread: decodes, converts to outputRate and installs the file's
    // first 12 seconds. False (pad unchanged) when anything fails, with the
    // reason in getLoadError().
    bool loadSample (int pad, const juce::File& file, juce::AudioFormatManager& formats, double outputRate);
    juce::String getLoadError() const { return loadError; }
    void trigger (int pad);
    void clearPad (int pad);
    void stopAll();
    bool isPadLoaded (int pad) const;
    juce::String getPadName (int pad) const;
    double getPadLengthSeconds (int pad) const;

    // Audio thread: adds the playing pads, times level, to the first n
    // samples of master. Never waits, never allocates.
    void process (juce::AudioBuffer<float>& master, int n);
    // Any thread: true while a pad plays.
    bool isSounding() const noexcept
    {
        for (auto& pad : pads)
            if (pad.playing.load())
                return true;
        return false;
    }

    static constexpr double maxSampleSeconds = 12.0;
    static constexpr int silenceSamples = 64;
    static constexpr double fadeSeconds = 0.008;

private:
    juce::String loadError;

    static bool isValidPad (int pad) { return pad >= 0 && pad < numPads; }
    static bool readSample (juce::AudioFormatReader& reader, juce::int64 fileSamples, double outputRate,
                            juce::AudioBuffer<float>& out);
    static void applyFadeOut (juce::AudioBuffer<float>& buffer, double outputRate);
    // Moves the pad on by up to n samples, adding them to master when gain > 0.
    static void renderPad (SamplerPad& pad, juce::AudioBuffer<float>& master, int n, float gain);
};
