#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>
#include <vector>

// The effects a slot can hold, stored as an int in FxSlot::type.
enum FxType
{
    fxEcho = 0,
    fxReverb = 1,
    fxFlanger = 2,
    fxPhaser = 3,
    fxBitCrusher = 4,
    fxGate = 5,
    fxNumTypes = 6
};

// One effect slot: the effect, an on switch, a dry/wet mix and one knob whose
// meaning depends on the effect. The four controls are atomics written by the
// FX panel; everything else belongs to the audio thread.
struct FxSlot
{
    std::atomic<int> type { fxEcho };
    std::atomic<bool> enabled { false };
    std::atomic<float> mix { 0.5f };
    std::atomic<float> param { 0.5f };

    static constexpr int echoLineLength = 96000;
    std::vector<float> echoLeft, echoRight;
    int echoWriteIndex = 0;

    juce::Reverb reverb;
    juce::dsp::Chorus<float> flanger;
    juce::dsp::Phaser<float> phaser;

    int crushCounter = 0;
    float crushHoldLeft = 0.0f, crushHoldRight = 0.0f;

    float gatePhase = 0.0f;

    // The name shown for an effect type ("Echo", "Reverb", ...).
    static juce::String typeName (int fxType);

    // Echo delay in seconds; a tempo above 30 BPM counts as known.
    static double echoDelaySeconds (float knob, float bpm);
    // Gate rate in Hz.
    static double gateRateHz (float knob, float bpm);
    static double crusherLevels (float knob);
    static int crusherHold (float knob);
    static float reverbRoomSize (float knob);
    static float flangerRateHz (float knob);
    static float phaserRateHz (float knob);

    // Allocates the delay lines and prepares the framework effects for blocks
    // of at most maxBlockSize samples.
    void prepare (double sampleRate, int maxBlockSize);
    void reset();

    // Runs the effect on the first n samples (n no more than the prepared block
    // size and the dry buffer's length) of the first two channels.
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& dryBuffer,
                  int n, double sampleRate, float bpm);

private:
    void setReverbParameters (float p);
    void setFlangerParameters (float p);
    void setPhaserParameters (float p);
    void processEcho (juce::AudioBuffer<float>& buffer, int channels, int n, double sampleRate, float p, float bpm);
    void processReverb (juce::AudioBuffer<float>& buffer, int channels, int n, float p);
    void processFlanger (juce::AudioBuffer<float>& buffer, int channels, int n, float p);
    void processPhaser (juce::AudioBuffer<float>& buffer, int channels, int n, float p);
    void processCrusher (juce::AudioBuffer<float>& buffer, int channels, int n, float p);
    void processGate (juce::AudioBuffer<float>& buffer, int channels, int n, double sampleRate, float p, float bpm);

    int preparedBlockSize = 0;
};
