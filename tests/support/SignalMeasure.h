#pragma once

#include <cstddef>
#include <vector>

// Measurements that audio tests judge rendered signals by.
namespace measure
{
    double rms (const float* data, size_t n);
    double peak (const float* data, size_t n);
    inline double rms (const std::vector<float>& v)  { return rms (v.data(), v.size()); }
    inline double peak (const std::vector<float>& v) { return peak (v.data(), v.size()); }

    // Frequency of a (near) pure tone, from the interpolated positive-going
    // zero crossings; accurate to a fraction of a cent over a few thousand cycles.
    double toneFrequency (const float* data, size_t n, double sampleRate);
    inline double toneFrequency (const std::vector<float>& v, double sr) { return toneFrequency (v.data(), v.size(), sr); }

    // Level in dB of one frequency (Goertzel), relative to a full-scale sine.
    double levelAtFrequencyDb (const float* data, size_t n, double sampleRate, double frequency);

    // The largest jump between neighbouring samples: a click shows as a jump
    // much larger than the signal's own slope allows.
    double maxStep (const float* data, size_t n);

    double cents (double frequency, double reference);
    double toDb (double linear);
}
