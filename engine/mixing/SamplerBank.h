#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <array>
#include <atomic>

// One pad of the sampler: a stereo sample at the output rate (followed by 64
// samples of silence) and its play state. The sample is replaced or freed only
// while padLock is held; the audio thread reads it only while it holds the
// lock too (it only tries it, and skips a busy pad for one block).
//
// A stop, or a trigger while the pad plays, is never a cut: the audio thread
// sees that the pad stopped, or that its position went back, and fades the
// sound it was playing out over a few milliseconds from where it had got to
// (a restarted pad fades in over the same time meanwhile).
struct SamplerPad
{
    juce::AudioBuffer<float> sample;
    std::atomic<int> playPosition { 0 };
    std::atomic<bool> playing { false };
    juce::String name;
    juce::SpinLock padLock;

    std::atomic<int> sampleGeneration { 0 };   // changes whenever the sample is replaced or freed
    std::atomic<int> fadeOutLeft { 0 };        // samples of the fading sound still to play

    // Audio thread only.
    int renderedTo = -1;       // where the last block left the sound heard, -1: silent
    int fadeOutPosition = 0;   // where the fading sound goes on from
    int fadeInLeft = 0;        // samples of a restart's fade-in still to play
    int seenGeneration = 0;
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
    // Any thread: true while a pad plays or fades out.
    bool isSounding() const noexcept
    {
        for (auto& pad : pads)
            if (pad.playing.load() || pad.fadeOutLeft.load() > 0)
                return true;
        return false;
    }

    static constexpr double maxSampleSeconds = 12.0;
    // A file at an ordinary rate keeps all of its first 12 s of output-rate
    // samples (a 44.1 kHz file at 48 kHz: about 13.06 s). Only a file that
    // declares an absurdly low rate would make a longer pad than this: 12 s of
    // samples at 8 kHz, played at 48 kHz.
    static constexpr double maxOutputSeconds = 72.0;
    static constexpr int silenceSamples = 64;
    static constexpr double fadeSeconds = 0.008;
    static constexpr int stopFadeSamples = 240;   // 5 ms at 48 kHz: a stop or restart

private:
    juce::String loadError;

    static bool isValidPad (int pad) { return pad >= 0 && pad < numPads; }
    static bool readSample (juce::AudioFormatReader& reader, juce::int64 fileSamples, double outputRate,
                            juce::AudioBuffer<float>& out);
    static void applyFadeOut (juce::AudioBuffer<float>& buffer, double outputRate);
    // Moves the pad on by up to n samples, adding them to master when gain > 0.
    static void renderPad (SamplerPad& pad, juce::AudioBuffer<float>& master, int n, float gain);
    static void renderFadeOut (SamplerPad& pad, juce::AudioBuffer<float>& master, int n, float gain);
};
