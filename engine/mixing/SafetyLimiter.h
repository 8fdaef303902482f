#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The last stage of an output bus (the master, the headphones): whatever
// reaches it leaves within full scale. A sample that is not a number or
// infinite counts as 0. A frame that would go over the ceiling turns the
// gain of both channels down at once, just enough (no look-ahead, so no
// delay), and the gain comes back over releaseSeconds; a signal that stays
// within full scale passes untouched. This is what a DJ mixer's master
// limiter does: an overloaded mix is heard turned down rather than clipped
// harshly or passed to the speakers as it is. Audio thread only.
class SafetyLimiter
{
public:
    static constexpr float ceiling = 1.0f;
    static constexpr double releaseSeconds = 0.08;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept { gain = 1.0f; }

    // The first n samples of the first two channels, in place.
    void process (juce::AudioBuffer<float>& buffer, int n) noexcept;

    // The gain being applied (1 when nothing is being held down).
    float currentGain() const noexcept { return gain; }

private:
    float gain = 1.0f;
    float release = 0.0003f;   // share of the way back to 1 per sample
};
