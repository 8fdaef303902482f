#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <atomic>

// One mixer channel: trim, three-band EQ with kill, DJ filter, fader,
// headphone cue and level meters. Controls are atomics written by the views
// and the MIDI handler; the audio thread reads them once per block.
//
// EQ and filter moves never click: the band levels (in dB) and the filter
// knob glide towards the knobs sample by sample, with new coefficients for
// every sample while they move (once a block when they rest), and the DJ
// filter is faded in and out over a few milliseconds from a cleared state,
// instead of switching between the dry and the filtered signal at once.
struct ChannelStrip
{
    std::atomic<float> gain { 1.0f };     // trim, linear; set only from MIDI
    std::atomic<float> eqHigh { 0.5f };   // knobs 0..1, 0.5 flat
    std::atomic<float> eqMid { 0.5f };
    std::atomic<float> eqLow { 0.5f };
    std::atomic<float> filter { 0.0f };   // -1 low-pass closed .. 0 off .. +1 high-pass closed
    std::atomic<float> volume { 1.0f };   // channel fader, linear 0..1
    std::atomic<float> peakL { 0.0f };
    std::atomic<float> peakR { 0.0f };
    std::atomic<bool> cue { false };      // pre-fader listen

    using Filter = juce::dsp::IIR::Filter<float>;
    Filter lowShelf[2], midPeak[2], highShelf[2], djFilter[2];

    ChannelStrip();

    void prepare (double sampleRate);
    void reset();
    void process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& cueBus, int n, double sampleRate);

    // Linear gain of an EQ knob: kill at 0.02 and below, -36 dB just above it,
    // 0 dB at the centre, +6 dB at the top.
    static float eqKnobToGain (float knob);

    enum class FilterMode { off, lowPass, highPass };
    // The DJ filter's mode and cut-off for a filter knob, before the
    // sample-rate limit.
    static FilterMode filterModeFor (float knob, float& cutoffHz);

    // Every cut-off stays below this share of the sample rate.
    static constexpr double maxCutoffShare = 0.45;

    // A meter's new value: the block peak when higher, else the old value decayed.
    static float nextMeterValue (float old, float blockPeak);

    // The DJ filter's cut-off for a knob position on one side, continuous
    // across the dead zone, so that a gliding knob sweeps it smoothly.
    static float lowPassCutoffFor (float knob);
    static float highPassCutoffFor (float knob);

    static constexpr double glideSeconds = 0.005;   // time constant of the knob glide
    static constexpr double fadeSeconds = 0.005;    // filter fade in and out

private:
    // Audio thread only: where the glides and the fade stand.
    struct Glide
    {
        float lowDb = 0.0f, midDb = 0.0f, highDb = 0.0f, filter = 0.0f;
    };
    Glide glide;
    FilterMode activeMode = FilterMode::off;
    float filterWet = 0.0f;
    bool glideSet = false;

    void computeCoefficients (double sampleRate, int channels);
    void processResting (juce::AudioBuffer<float>& buffer, int n, int channels, double sampleRate);
    void processGliding (juce::AudioBuffer<float>& buffer, int n, int channels, double sampleRate,
                         const Glide& target, FilterMode targetMode);
};
