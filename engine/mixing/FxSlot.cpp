/*
 * Runs one effect in place on a stereo block. process copies the input into the dry buffer,
 * dispatches on the atomic type to one of six effect routines, and then blends dry and wet by mix
 * unless mix is full. Each routine keeps its own state between blocks: delay lines, framework
 * effects, the crusher hold and the gate phase. prepare allocates and sets that state, and reset
 * zeroes it without allocating. The knob is read once per block and mapped through the static
 * helpers; echo and gate follow the deck tempo when it is known.
 */
#include "engine/mixing/FxSlot.h"

#include <cmath>

namespace
{
constexpr float echoFeedback = 0.48f;
constexpr float gateClosedLevel = 0.05f;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

bool tempoKnown (float bpm)
{
    // Any tempo at or below 30 BPM, 0 included, falls back to the free-running knob scales.
    return bpm > 30.0f;
}
}

juce::String FxSlot::typeName (int fxType)
{
    switch (fxType)
    {
        case fxEcho:       return "Echo";
        case fxReverb:     return "Reverb";
        case fxFlanger:    return "Flanger";
        case fxPhaser:     return "Phaser";
        case fxBitCrusher: return "Bit Crusher";
        case fxGate:       return "Gate";
        // An unknown type has an empty name.
        default:           return {};
    }
}

double FxSlot::echoDelaySeconds (float p, float bpm)
{
    if (! tempoKnown (bpm))
        return 0.125 + 0.625 * (double) p;
    // With a tempo the knob picks a quarter, half, three quarters or one beat. For example, at 120
    // BPM a knob at 0.6 gives 0.75 beat, which is 0.5 s × 0.75 = 0.375 s.
    const double beats = p < 0.25f ? 0.25 : p < 0.5f ? 0.5 : p < 0.75f ? 0.75 : 1.0;
    return 60.0 / (double) bpm * beats;
}

double FxSlot::gateRateHz (float p, float bpm)
{
    if (! tempoKnown (bpm))
        return 2.0 + 6.0 * (double) p;
    return (double) bpm / 60.0 * (p < 0.5f ? 2.0 : 4.0);
}

double FxSlot::crusherLevels (float p)
{
    // Quantisation levels from 2^12 = 4096 at knob 0 down to 2^3 = 8 at knob 1.
    return std::pow (2.0, 12.0 - 9.0 * (double) p);
}

int FxSlot::crusherHold (float p)
{
    // Hold length from 1 to 8 samples; a knob at 0.5 gives 1 + 3 = 4.
    return 1 + (int) (7.0f * p);
}

float FxSlot::reverbRoomSize (float p)
{
    return juce::jlimit (0.15f, 0.95f, p);
}

float FxSlot::flangerRateHz (float p)
{
    return 0.2f + 2.8f * p;
}

float FxSlot::phaserRateHz (float p)
{
    return 0.2f + 3.5f * p;
}

void FxSlot::prepare (double sampleRate, int maxBlockSize)
{
    preparedBlockSize = juce::jmax (1, maxBlockSize);
    // process refuses to run unless the lines have exactly echoLineLength samples, so an
    // unprepared slot stays silent rather than reading past its buffer.
    echoLeft.assign ((size_t) echoLineLength, 0.0f);
    echoRight.assign ((size_t) echoLineLength, 0.0f);
    echoWriteIndex = 0;

    // The settings go in before each engine is prepared, so that the first
    // block starts at them instead of gliding from the framework's defaults.
    const float p = juce::jlimit (0.0f, 1.0f, param.load());
    setReverbParameters (p);
    reverb.setSampleRate (sampleRate);
    setFlangerParameters (p);
    setPhaserParameters (p);
    // Two channels at the prepared block size; process never passes the framework effects more
    // samples than that.
    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32) preparedBlockSize, 2 };
    flanger.prepare (spec);
    phaser.prepare (spec);

    crushCounter = 0;
    crushHoldLeft = crushHoldRight = 0.0f;
    gatePhase = 0.0f;
}

void FxSlot::reset()
{
    std::fill (echoLeft.begin(), echoLeft.end(), 0.0f);
    std::fill (echoRight.begin(), echoRight.end(), 0.0f);
    echoWriteIndex = 0;
    reverb.reset();
    flanger.reset();
    phaser.reset();
    crushCounter = 0;
    crushHoldLeft = crushHoldRight = 0.0f;
    gatePhase = 0.0f;
}

void FxSlot::process (juce::AudioBuffer<float>& buffer, juce::AudioBuffer<float>& dryBuffer,
                      int n, double sampleRate, float bpm)
{
    if (! enabled.load())
        return;
    const float m = juce::jmin (1.0f, mix.load());
    // A mix this low skips the effect entirely, so its state does not advance: the echo lines, for
    // instance, record nothing.
    if (m <= 0.001f)
        return;

    const int channels = juce::jmin (2, buffer.getNumChannels(), dryBuffer.getNumChannels());
    // n is clamped to the prepared block size, the largest block the framework effects were set up
    // for.
    n = juce::jmin (n, buffer.getNumSamples(), dryBuffer.getNumSamples(), preparedBlockSize);
    if (channels <= 0 || n <= 0 || sampleRate <= 0.0 || (int) echoLeft.size() != echoLineLength)
        return;

    // Every effect works in place, so its input is copied out first for the blend below.
    for (int ch = 0; ch < channels; ++ch)
        dryBuffer.copyFrom (ch, 0, buffer, ch, 0, n);

    const float p = juce::jlimit (0.0f, 1.0f, param.load());
    switch (type.load())
    {
        case fxEcho:       processEcho (buffer, channels, n, sampleRate, p, bpm); break;
        case fxReverb:     processReverb (buffer, channels, n, p); break;
        case fxFlanger:    processFlanger (buffer, channels, n, p); break;
        case fxPhaser:     processPhaser (buffer, channels, n, p); break;
        case fxBitCrusher: processCrusher (buffer, channels, n, p); break;
        case fxGate:       processGate (buffer, channels, n, sampleRate, p, bpm); break;
        default:           return;
    }

    if (m >= 1.0f)
        return;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* out = buffer.getWritePointer (ch);
        const auto* dry = dryBuffer.getReadPointer (ch);
        for (int i = 0; i < n; ++i)
            out[i] = (1.0f - m) * dry[i] + m * out[i];
    }
}

void FxSlot::processEcho (juce::AudioBuffer<float>& buffer, int channels, int n, double sampleRate, float p, float bpm)
{
    // The delay in samples is kept within the line. For example, 0.375 s at 44100 Hz is 16537
    // samples.
    const int d = juce::jlimit (1, echoLineLength - 1, (int) (echoDelaySeconds (p, bpm) * sampleRate));
    float* lines[2] = { echoLeft.data(), echoRight.data() };
    float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };

    for (int i = 0; i < n; ++i)
    {
        // Adding the line length before the modulo keeps the index non-negative when the write
        // index is smaller than the delay.
        const int readIndex = (echoWriteIndex - d + echoLineLength) % echoLineLength;
        for (int ch = 0; ch < channels; ++ch)
        {
            const float e = lines[ch][readIndex];
            // Each sample is read before its slot is overwritten. The line takes the input plus
            // 0.48 of the echo, so every repeat sounds at 0.48 of the one before.
            lines[ch][echoWriteIndex] = e * echoFeedback + data[ch][i];
            // Only the delayed signal leaves; the dry part comes back through the mix blend.
            data[ch][i] = e;
        }
        echoWriteIndex = (echoWriteIndex + 1) % echoLineLength;
    }
}

void FxSlot::setReverbParameters (float p)
{
    juce::Reverb::Parameters params;
    // Set on every block, so a knob move takes effect at once. The dry level stays 0, because the
    // slot does its own dry/wet blend.
    params.roomSize = reverbRoomSize (p);
    params.damping = 0.4f;
    params.wetLevel = 1.0f;
    params.dryLevel = 0.0f;
    params.width = 1.0f;
    params.freezeMode = 0.0f;
    reverb.setParameters (params);
}

void FxSlot::setFlangerParameters (float p)
{
    flanger.setRate (flangerRateHz (p));
    flanger.setDepth (0.85f);
    flanger.setCentreDelay (3.5f);
    flanger.setFeedback (0.55f);
    flanger.setMix (1.0f);
}

void FxSlot::setPhaserParameters (float p)
{
    // The centre frequency stays the framework's default.
    phaser.setRate (phaserRateHz (p));
    phaser.setDepth (0.9f);
    phaser.setFeedback (0.5f);
    phaser.setMix (1.0f);
}

void FxSlot::processReverb (juce::AudioBuffer<float>& buffer, int channels, int n, float p)
{
    setReverbParameters (p);
    if (channels > 1)
        reverb.processStereo (buffer.getWritePointer (0), buffer.getWritePointer (1), n);
    else
        reverb.processMono (buffer.getWritePointer (0), n);
}

void FxSlot::processFlanger (juce::AudioBuffer<float>& buffer, int channels, int n, float p)
{
    setFlangerParameters (p);
    // A view of the first channels and n samples of the buffer, processed in place.
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
    flanger.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void FxSlot::processPhaser (juce::AudioBuffer<float>& buffer, int channels, int n, float p)
{
    setPhaserParameters (p);
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, 0, (size_t) n);
    phaser.process (juce::dsp::ProcessContextReplacing<float> (block));
}

void FxSlot::processCrusher (juce::AudioBuffer<float>& buffer, int channels, int n, float p)
{
    const float q = (float) crusherLevels (p);
    const int hold = crusherHold (p);
    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    for (int i = 0; i < n; ++i)
    {
        // The counter carries over between blocks. With a hold of 4, each quantised value is
        // repeated for 4 samples, even across a block boundary.
        if (++crushCounter >= hold)
        {
            crushCounter = 0;
            // Example: q 8 and a sample of 0.3 give round(2.4) = 2, which is 0.25.
            crushHoldLeft = std::round (q * left[i]) / q;
            // A mono block leaves the right hold equal to the left.
            crushHoldRight = right != nullptr ? std::round (q * right[i]) / q : crushHoldLeft;
        }
        left[i] = crushHoldLeft;
        if (right != nullptr)
            right[i] = crushHoldRight;
    }
}

void FxSlot::processGate (juce::AudioBuffer<float>& buffer, int channels, int n, double sampleRate, float p, float bpm)
{
    // The phase advance per sample. At 4 Hz and 44100 Hz it is about 0.00057 radians.
    const float step = (float) (twoPi * gateRateHz (p, bpm) / sampleRate);
    float* data[2] = { buffer.getWritePointer (0), channels > 1 ? buffer.getWritePointer (1) : nullptr };
    for (int i = 0; i < n; ++i)
    {
        gatePhase += step;
        while (gatePhase >= twoPi)
            gatePhase -= twoPi;
        // The gate is open while the sine is positive and drops to gateClosedLevel otherwise, so
        // it is open for half of each cycle.
        const float g = std::sin (gatePhase) > 0.0f ? 1.0f : gateClosedLevel;
        for (int ch = 0; ch < channels; ++ch)
            data[ch][i] *= g;
    }
}
