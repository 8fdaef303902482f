#include "engine/mixing/SignalGuard.h"

#include <cmath>

void SignalGuard::prepare (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    holdSamples = juce::jmax (1, (int) (rate * holdSeconds));
    fadeSamples = juce::jmax (1, (int) (rate * fadeInSeconds));
    reset();
}

void SignalGuard::reset() noexcept
{
    holdLeft = 0;
    fadeLeft = 0;
}

bool SignalGuard::sanitise (float* data, int n, float ceiling) noexcept
{
    bool nonFinite = false;
    for (int i = 0; i < n; ++i)
    {
        const float x = data[i];
        // Written so that a NaN fails the test (its comparisons are false).
        if (std::abs (x) <= ceiling)
            continue;
        if (std::isfinite (x))
        {
            data[i] = x > 0.0f ? ceiling : -ceiling;
        }
        else
        {
            data[i] = 0.0f;
            nonFinite = true;
        }
    }
    return nonFinite;
}

bool SignalGuard::withinLevel (const float* data, int n, float level) noexcept
{
    // One pass without an early exit, so that it vectorises: a NaN makes
    // its own comparison false and so counts as beyond the level.
    int outside = 0;
    for (int i = 0; i < n; ++i)
        outside += std::abs (data[i]) <= level ? 0 : 1;
    return outside == 0;
}

bool SignalGuard::process (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    n = juce::jmin (n, buffer.getNumSamples());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || channels <= 0)
        return false;

    bool absurd = false, inRange = true;
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch);
        if (withinLevel (data, n, absurdLevel))
            continue;
        inRange = false;
        // Non-finite samples count as 0; a finite one beyond the level
        // makes the whole block unreasonable.
        for (int i = 0; i < n; ++i)
        {
            if (! std::isfinite (data[i]))
                data[i] = 0.0f;
            else if (std::abs (data[i]) > absurdLevel)
                absurd = true;
        }
    }

    if (absurd)
    {
        holdLeft = holdSamples;
        fadeLeft = fadeSamples;
        for (int ch = 0; ch < channels; ++ch)
            buffer.clear (ch, 0, n);
        return true;
    }

    if (inRange && holdLeft <= 0 && fadeLeft <= 0)
        return false;

    // Still held silent, then fading back in.
    const int silent = juce::jmin (n, holdLeft);
    for (int ch = 0; ch < channels; ++ch)
        buffer.clear (ch, 0, silent);
    holdLeft -= silent;

    const int fading = juce::jmin (n - silent, fadeLeft);
    for (int ch = 0; ch < channels; ++ch)
    {
        auto* data = buffer.getWritePointer (ch, silent);
        for (int i = 0; i < fading; ++i)
            data[i] *= 1.0f - (float) (fadeLeft - i) / (float) fadeSamples;
    }
    fadeLeft -= fading;
    return silent > 0;
}
