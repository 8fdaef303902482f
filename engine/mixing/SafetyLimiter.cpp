#include "engine/mixing/SafetyLimiter.h"

#include "engine/mixing/SignalGuard.h"

#include <cmath>
#include <limits>

void SafetyLimiter::prepare (double sampleRate) noexcept
{
    const double rate = sampleRate > 0.0 && std::isfinite (sampleRate) ? sampleRate : 44100.0;
    release = (float) (1.0 - std::exp (-1.0 / (releaseSeconds * rate)));
    reset();
}

void SafetyLimiter::process (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    n = juce::jmin (n, buffer.getNumSamples());
    const int channels = juce::jmin (2, buffer.getNumChannels());
    if (n <= 0 || channels <= 0)
        return;

    float* left = buffer.getWritePointer (0);
    float* right = channels > 1 ? buffer.getWritePointer (1) : nullptr;

    // The usual block: every sample finite and within full scale, no gain
    // held down. It passes as it is.
    const bool clean = SignalGuard::withinLevel (left, n, ceiling)
                       && (right == nullptr || SignalGuard::withinLevel (right, n, ceiling));
    if (clean && gain >= 1.0f)
        return;

    if (! clean)
    {
        // Non-finite samples are 0 from here on (finite ones are bounded
        // below, by the gain).
        SignalGuard::sanitise (left, n, std::numeric_limits<float>::max());
        if (right != nullptr)
            SignalGuard::sanitise (right, n, std::numeric_limits<float>::max());
    }

    for (int i = 0; i < n; ++i)
    {
        const float peak = right != nullptr ? juce::jmax (std::abs (left[i]), std::abs (right[i])) : std::abs (left[i]);
        gain += (1.0f - gain) * release;
        if (gain > 0.99999f)
            gain = 1.0f;
        if (peak * gain > ceiling)
            gain = ceiling / peak;

        left[i] = juce::jlimit (-ceiling, ceiling, left[i] * gain);
        if (right != nullptr)
            right[i] = juce::jlimit (-ceiling, ceiling, right[i] * gain);
    }
}
