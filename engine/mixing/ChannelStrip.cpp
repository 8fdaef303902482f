/*
 * Processes a deck's audio through a three-band EQ and a bipolar DJ filter, then applies trim,
 * feeds the peak meters and an optional cue send, and applies the fader last. Each call to process
 * reads the knob values (eqLow, filter, gain, volume and others, read with load) and turns them
 * into targets. When the glided values already equal those targets, the block is filtered with
 * coefficients set once. Otherwise every sample moves the values toward the targets and recomputes
 * the coefficients. prepare creates the coefficient objects for a rate, and reset clears the
 * filter state so the next block starts directly at the knobs.
 */
#include "engine/mixing/ChannelStrip.h"

#include <cmath>

namespace
{
using ArrayCoeffs = juce::dsp::IIR::ArrayCoefficients<float>;

// Meter fall per block: with no new peak, 1.0 falls to about 0.43 after ten blocks.
constexpr float meterDecay = 0.92f;

float limitCutoff (double frequency, double sampleRate)
{
    // Caps each cutoff at a share of the sample rate, which keeps it below the Nyquist frequency
    // at low rates.
    return (float) juce::jmin (frequency, sampleRate * ChannelStrip::maxCutoffShare);
}

// Writes new biquad coefficients into the filter's existing coefficient
// object: the array has room for them after the first assignment, so
// nothing is allocated here.
void assign (ChannelStrip::Filter& f, const std::array<float, 6>& values)
{
    *f.coefficients = values;
}

float blockPeak (const juce::AudioBuffer<float>& buffer, int channel, int n)
{
    // The largest absolute sample among the first n.
    return buffer.getMagnitude (channel, 0, n);
}
}

ChannelStrip::ChannelStrip()
{
    // Preparing here means each filter has a coefficient object before the first prepare call.
    prepare (44100.0);
}

void ChannelStrip::prepare (double sampleRate)
{
    // A zero or negative rate falls back to 44100 Hz.
    const double rate = sampleRate > 0.0 ? sampleRate : 44100.0;
    // A 1 kHz all-pass is a full six-value biquad of unity magnitude, so every later assignment
    // fits the object it is written into.
    const auto allPass = ArrayCoeffs::makeAllPass (rate, limitCutoff (1000.0, rate));
    for (auto* pair : { lowShelf, midPeak, highShelf, djFilter })
        for (int ch = 0; ch < 2; ++ch)
        {
            // A fresh coefficient object with room reserved, so that later
            // in-place assignments never reallocate.
            pair[ch].coefficients = new juce::dsp::IIR::Coefficients<float> (allPass);
        }
    reset();
}

void ChannelStrip::reset()
{
    // With glideSet false, the next process jumps straight to the knob positions instead of
    // gliding to them.
    glideSet = false;
    for (auto* pair : { lowShelf, midPeak, highShelf, djFilter })
        for (int ch = 0; ch < 2; ++ch)
            pair[ch].reset();
    peakL = 0.0f;
    peakR = 0.0f;
}

float ChannelStrip::eqKnobToGain (float knob)
{
    // Up to 0.02 is near silence (-80 dB); from there to 0.5 the level rises linearly from -36 to
    // 0 dB, then 12 dB per unit, to +6 dB at 1. Knob 0.26 gives 0.24 * 75 - 36 = -18 dB, a gain of
    // about 0.126.
    const float v = juce::jlimit (0.0f, 1.0f, knob);
    if (v <= 0.02f)
        return 0.0001f;
    const float level = v < 0.5f ? (v - 0.02f) * 36.0f / 0.48f - 36.0f
                                 : (v - 0.5f) * 12.0f;
    if (level <= -100.0f)
        return 0.0f;
    return std::pow (10.0f, level * 0.05f);
}

ChannelStrip::FilterMode ChannelStrip::filterModeFor (float knob, float& cutoffHz)
{
    const float f = juce::jlimit (-1.0f, 1.0f, knob);
    // Within 0.03 of centre the filter is off; left is low-pass, right high-pass.
    if (f < -0.03f)
    {
        // 20000 * 0.006 to the power -f: -1 gives 120 Hz and -0.5 about 1549 Hz.
        cutoffHz = juce::jlimit (120.0f, 20000.0f, 20000.0f * std::pow (0.006f, -f));
        return FilterMode::lowPass;
    }
    if (f > 0.03f)
    {
        // 20 * 400 to the power f: 1 gives 8000 Hz and 0.5 gives 400 Hz.
        cutoffHz = juce::jlimit (20.0f, 8000.0f, 20.0f * std::pow (400.0f, f));
        return FilterMode::highPass;
    }
    cutoffHz = 0.0f;
    return FilterMode::off;
}

float ChannelStrip::nextMeterValue (float old, float peak)
{
    // The meter rises at once to a higher peak and otherwise falls by meterDecay.
    return peak > old ? peak : old * meterDecay;
}

float ChannelStrip::lowPassCutoffFor (float knob)
{
    // The same curve as filterModeFor uses, but with the knob clamped instead of tested against
    // the centre band, so a glide passing through the centre still gets a cutoff.
    return juce::jlimit (120.0f, 20000.0f, 20000.0f * std::pow (0.006f, juce::jlimit (0.0f, 1.0f, -knob)));
}

float ChannelStrip::highPassCutoffFor (float knob)
{
    return juce::jlimit (20.0f, 8000.0f, 20.0f * std::pow (400.0f, juce::jlimit (0.0f, 1.0f, knob)));
}

namespace
{
    float gainToDb (float gain)
    {
        // Zero gain reads as -100 dB, which dbToGain turns back into exactly 0.
        return gain > 0.0f ? 20.0f * std::log10 (gain) : -100.0f;
    }

    float dbToGain (float db)
    {
        return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f);
    }

    // Glides are done once within this distance of their knob.
    constexpr float dbSettled = 0.001f, knobSettled = 1.0e-5f;
}

// Works from the glided values rather than the knobs, so the coefficients follow the smoothed
// settings. The filter's coefficients are left untouched while it is off.
void ChannelStrip::computeCoefficients (double sampleRate, int channels)
{
    const auto lowCoeffs  = ArrayCoeffs::makeLowShelf (sampleRate, limitCutoff (250.0, sampleRate), 0.707f, dbToGain (glide.lowDb));
    const auto midCoeffs  = ArrayCoeffs::makePeakFilter (sampleRate, limitCutoff (1000.0, sampleRate), 0.8f, dbToGain (glide.midDb));
    const auto highCoeffs = ArrayCoeffs::makeHighShelf (sampleRate, limitCutoff (2500.0, sampleRate), 0.707f, dbToGain (glide.highDb));

    std::array<float, 6> filterCoeffs {};
    if (activeMode == FilterMode::lowPass)
        filterCoeffs = ArrayCoeffs::makeLowPass (sampleRate, limitCutoff (lowPassCutoffFor (glide.filter), sampleRate), 0.85f);
    else if (activeMode == FilterMode::highPass)
        filterCoeffs = ArrayCoeffs::makeHighPass (sampleRate, limitCutoff (highPassCutoffFor (glide.filter), sampleRate), 0.85f);

    for (int ch = 0; ch < channels; ++ch)
    {
        assign (lowShelf[ch], lowCoeffs);
        assign (midPeak[ch], midCoeffs);
        assign (highShelf[ch], highCoeffs);
        if (activeMode != FilterMode::off)
            assign (djFilter[ch], filterCoeffs);
    }
}

void ChannelStrip::processResting (juce::AudioBuffer<float>& buffer, int n, int channels, double sampleRate)
{
    // Nothing moves while resting, so the coefficients are set once for the whole block.
    computeCoefficients (sampleRate, channels);
    const bool filtering = activeMode != FilterMode::off;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        for (int i = 0; i < n; ++i)
        {
            float x = data[i];
            x = lowShelf[ch].processSample (x);
            x = midPeak[ch].processSample (x);
            x = highShelf[ch].processSample (x);
            if (filtering)
                x = djFilter[ch].processSample (x);
            data[i] = x;
        }
    }
}

void ChannelStrip::processGliding (juce::AudioBuffer<float>& buffer, int n, int channels, double sampleRate,
                                   const Glide& target, FilterMode targetMode)
{
    // A one-pole step: after glideSeconds worth of samples the gap to a target has shrunk to about
    // 1/e (37%). The fade covers the whole range from 0 to 1 in fadeSeconds.
    const float follow = (float) (1.0 - std::exp (-1.0 / (glideSeconds * sampleRate)));
    const float fadeStep = (float) (1.0 / (fadeSeconds * sampleRate));
    auto approach = [follow] (float& value, float goal, float settled)
    {
        value += (goal - value) * follow;
        // Snapping to the goal lets the exact equality test in process find the strip resting
        // again.
        if (std::abs (goal - value) < settled)
            value = goal;
    };

    // A mono buffer processes channel 0 only.
    float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    for (int i = 0; i < n; ++i)
    {
        approach (glide.lowDb, target.lowDb, dbSettled);
        approach (glide.midDb, target.midDb, dbSettled);
        approach (glide.highDb, target.highDb, dbSettled);
        approach (glide.filter, target.filter, knobSettled);

        // The filter fades out before it changes side or goes off, and fades
        // in from a cleared state, so that its old state is never heard.
        if (activeMode != targetMode)
        {
            filterWet = juce::jmax (0.0f, filterWet - fadeStep);
            // An inactive filter has nothing to fade out, so it switches at once.
            if (filterWet <= 0.0f || activeMode == FilterMode::off)
            {
                activeMode = targetMode;
                filterWet = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    djFilter[ch].reset();
            }
        }
        else if (activeMode != FilterMode::off)
        {
            filterWet = juce::jmin (1.0f, filterWet + fadeStep);
        }

        // Recomputed every sample so the EQ and the cutoff move smoothly while gliding.
        computeCoefficients (sampleRate, channels);
        for (int ch = 0; ch < channels; ++ch)
        {
            float x = data[ch][i];
            x = lowShelf[ch].processSample (x);
            x = midPeak[ch].processSample (x);
            x = highShelf[ch].processSample (x);
            if (activeMode != FilterMode::off)
            {
                const float wet = djFilter[ch].processSample (x);
                // Crossfades from dry to filtered by filterWet.
                x += (wet - x) * filterWet;
            }
            data[ch][i] = x;
        }
    }
}

void ChannelStrip::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& cueBus, int n, double sampleRate)
{
    // Blocks are cut to the buffer's length and to at most two channels.
    if (n <= 0 || sampleRate <= 0.0)
        return;
    n = juce::jmin (n, buffer.getNumSamples());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (channels <= 0 || n <= 0)
        return;

    Glide target;
    target.lowDb = gainToDb (eqKnobToGain (eqLow.load()));
    target.midDb = gainToDb (eqKnobToGain (eqMid.load()));
    target.highDb = gainToDb (eqKnobToGain (eqHigh.load()));
    target.filter = juce::jlimit (-1.0f, 1.0f, filter.load());
    float cutoff = 0.0f;
    const auto targetMode = filterModeFor (target.filter, cutoff);

    // The first block after a reset starts where the knobs are.
    if (! glideSet)
    {
        glide = target;
        activeMode = targetMode;
        filterWet = targetMode != FilterMode::off ? 1.0f : 0.0f;
        glideSet = true;
    }

    // Resting only when every glided value equals its target exactly and the filter's mix has
    // settled: fully in when on, out when off.
    const bool resting = glide.lowDb == target.lowDb && glide.midDb == target.midDb && glide.highDb == target.highDb
                         && glide.filter == target.filter && activeMode == targetMode
                         && filterWet == (targetMode != FilterMode::off ? 1.0f : 0.0f);
    if (resting)
        processResting (buffer, n, channels, sampleRate);
    else
        processGliding (buffer, n, channels, sampleRate, target, targetMode);

    for (int ch = 0; ch < channels; ++ch)
    {
        // Flushes tiny filter state values to zero after each block.
        lowShelf[ch].snapToZero();
        midPeak[ch].snapToZero();
        highShelf[ch].snapToZero();
        djFilter[ch].snapToZero();
    }

    const float trim = gain.load();
    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGain (ch, 0, n, trim);

    const float left = blockPeak (buffer, 0, n);
    // A mono strip shows its one channel on both meters.
    const float right = channels > 1 ? blockPeak (buffer, 1, n) : left;
    peakL = nextMeterValue (peakL.load(), left);
    peakR = nextMeterValue (peakR.load(), right);

    // The cue send takes the signal after trim and before the fader, limited to the cue bus's
    // channels and length.
    if (cue.load())
        for (int ch = 0; ch < juce::jmin (channels, cueBus.getNumChannels()); ++ch)
            cueBus.addFrom (ch, 0, buffer, ch, 0, juce::jmin (n, cueBus.getNumSamples()));

    // The fader comes last, so it affects neither the meters nor the cue send.
    const float fader = volume.load();
    for (int ch = 0; ch < channels; ++ch)
        buffer.applyGain (ch, 0, n, fader);
}
