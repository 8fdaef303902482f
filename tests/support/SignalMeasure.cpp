/*
 * Reduces a float array to one number each: RMS, peak, tone frequency from zero crossings, the
 * level at one frequency and the largest step. It also converts to cents and dB. All arithmetic is
 * in double.
 */
#include "support/SignalMeasure.h"

#include <algorithm>
#include <cmath>

namespace measure
{
double rms (const float* data, size_t n)
{
    if (n == 0)
        return 0.0;
    double sum = 0.0;
    for (size_t i = 0; i < n; ++i)
        sum += (double) data[i] * data[i];
    // The square root of the mean of squares; a full-scale sine gives about 0.707.
    return std::sqrt (sum / (double) n);
}

double peak (const float* data, size_t n)
{
    double p = 0.0;
    for (size_t i = 0; i < n; ++i)
        p = std::max (p, (double) std::abs (data[i]));
    return p;
}

double toneFrequency (const float* data, size_t n, double sampleRate)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = 1; i < n; ++i)
    {
        if (data[i - 1] < 0.0f && data[i] >= 0.0f)
        {
            // Interpolates linearly between samples i-1 and i. For example, -0.2 then 0.6 gives
            // frac 0.25, so the crossing is a quarter of the way.
            const double frac = (double) -data[i - 1] / ((double) data[i] - data[i - 1]);
            const double t = (double) (i - 1) + frac;
            // The first crossing only sets the start, so crossings counts the whole cycles between
            // first and last.
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    if (crossings == 0)
        return 0.0;
    // For example, 100 cycles over 4800 samples at 48 kHz give 1000 Hz. Fewer than two crossings
    // give 0.
    return crossings * sampleRate / (last - first);
}

double levelAtFrequencyDb (const float* data, size_t n, double sampleRate, double frequency)
{
    if (n == 0)
        return -300.0;
    // The phase advance per sample, in radians.
    const double w = 2.0 * M_PI * frequency / sampleRate;
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // Hann window against leakage from other tones.
        const double win = 0.5 - 0.5 * std::cos (2.0 * M_PI * (double) i / (double) (n - 1));
        re += data[i] * win * std::cos (w * (double) i);
        im -= data[i] * win * std::sin (w * (double) i);
    }
    // The Hann window's mean is 0.5, so dividing by n × 0.5 undoes its gain. The factor 2 turns
    // the one-sided sum into the sine's amplitude, so a full-scale sine at this frequency gives
    // about 1.0, which is 0 dB.
    const double amplitude = 2.0 * std::sqrt (re * re + im * im) / ((double) n * 0.5);
    return toDb (amplitude);
}

double maxStep (const float* data, size_t n)
{
    double m = 0.0;
    for (size_t i = 1; i < n; ++i)
        m = std::max (m, (double) std::abs (data[i] - data[i - 1]));
    return m;
}

double cents (double frequency, double reference)
{
    return 1200.0 * std::log2 (frequency / reference);
}

double toDb (double linear)
{
    // Zero or a negative value gives -300 dB instead of minus infinity.
    return linear > 0.0 ? 20.0 * std::log10 (linear) : -300.0;
}
}
