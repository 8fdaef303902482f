#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>
#include <functional>
#include <vector>

// Signals and block rendering shared by the mixer and effect tests.
namespace mixertest
{
constexpr double rate = 48000.0;
constexpr int block = 512;

// A stereo buffer holding the same sine on both channels.
inline juce::AudioBuffer<float> sine (double frequency, double seconds, float amplitude = 0.5f, double sr = rate)
{
    const int n = (int) (seconds * sr);
    juce::AudioBuffer<float> b (2, n);
    for (int i = 0; i < n; ++i)
    {
        const float v = amplitude * (float) std::sin (2.0 * M_PI * frequency * i / sr);
        b.setSample (0, i, v);
        b.setSample (1, i, v);
    }
    return b;
}

// Stereo white noise (different on each channel), fixed seed.
inline juce::AudioBuffer<float> noise (double seconds, float amplitude = 0.5f, double sr = rate)
{
    const int n = (int) (seconds * sr);
    juce::AudioBuffer<float> b (2, n);
    juce::Random random (1234);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
            b.setSample (ch, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return b;
}

inline juce::AudioBuffer<float> silence (double seconds, double sr = rate)
{
    juce::AudioBuffer<float> b (2, (int) (seconds * sr));
    b.clear();
    return b;
}

// A unit impulse at sample 0 on both channels, then silence.
inline juce::AudioBuffer<float> impulse (double seconds, double sr = rate)
{
    auto b = silence (seconds, sr);
    b.setSample (0, 0, 1.0f);
    b.setSample (1, 0, 1.0f);
    return b;
}

// Calls process (blockBuffer, n) for consecutive blocks of the signal, each
// copied into a block-sized work buffer, and writes the results back.
inline void renderInBlocks (juce::AudioBuffer<float>& signal,
                            const std::function<void (juce::AudioBuffer<float>&, int)>& process,
                            int blockSize = block)
{
    juce::AudioBuffer<float> work (signal.getNumChannels(), blockSize);
    for (int start = 0; start < signal.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, signal.getNumSamples() - start);
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            work.copyFrom (ch, 0, signal, ch, start, n);
        process (work, n);
        for (int ch = 0; ch < signal.getNumChannels(); ++ch)
            signal.copyFrom (ch, start, work, ch, 0, n);
    }
}

inline std::vector<float> channel (const juce::AudioBuffer<float>& b, int ch, int start = 0, int n = -1)
{
    if (n < 0)
        n = b.getNumSamples() - start;
    const auto* p = b.getReadPointer (ch) + start;
    return std::vector<float> (p, p + n);
}
}
