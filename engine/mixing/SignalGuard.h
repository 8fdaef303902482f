#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// Guards one source (a deck) where it enters the mix, so that no file can
// silence or blast the mix whatever its samples hold:
// - a sample that is not a number or infinite counts as 0;
// - a block with a sample beyond absurdLevel (far above anything a real
//   float file carries: a hot master reaches a few dB over full scale) is
//   muted whole, and the source stays muted for holdSeconds after the last
//   such sample, then fades back in. A source that holds such values
//   throughout is silent; the other sources play on at their level.
// Loud but real signals (a 0 dBFS master, a float file 6 or 12 dB over full
// scale) pass unchanged. Audio thread only; nothing allocated.
class SignalGuard
{
public:
    static constexpr float absurdLevel = 31.6f;    // +30 dBFS, above what the readers let through
    static constexpr double holdSeconds = 0.25;
    static constexpr double fadeInSeconds = 0.01;

    void prepare (double sampleRate) noexcept;
    void reset() noexcept;

    // Guards the first n samples of the first two channels in place. True
    // when any of them was muted.
    bool process (juce::AudioBuffer<float>& buffer, int n) noexcept;

    bool isMuting() const noexcept { return holdLeft > 0; }

    // Replaces every non-finite sample by 0 and bounds the rest to
    // [-ceiling, ceiling]. True when a non-finite sample was met.
    static bool sanitise (float* data, int n, float ceiling) noexcept;
    // True when every sample is finite and within [-level, level].
    static bool withinLevel (const float* data, int n, float level) noexcept;

private:
    int holdSamples = 11025, fadeSamples = 441;
    int holdLeft = 0;      // samples still muted
    int fadeLeft = 0;      // samples of the fade-in still to play
};
