#include "engine/analysis/WaveformOverviewBuilder.h"

#include "engine/analysis/TrackAnalysis.h"

#include <xmmintrin.h>

#include <cmath>
#include <limits>

namespace
{
    constexpr int points = WaveformOverview::numPoints;

    // First sample position of bin b: the smallest p with floor (p * points / length) >= b,
    // that is ceil (b * length / points), computed without overflow.
    juce::int64 binStart (int b, juce::int64 length) noexcept
    {
        const auto q = length / points, r = length % points;
        return (juce::int64) b * q + ((juce::int64) b * r + points - 1) / points;
    }
}

WaveformOverviewBuilder::WaveformOverviewBuilder (juce::int64 lengthInSamples, int numChannels)
{
    if (lengthInSamples <= 0)
        return;

    length = lengthInSamples;
    wanted = juce::jmin (lengthInSamples, TrackAnalysis::maxAnalysedSamples);
    stereo = numChannels >= 2;
    maximum.assign (points, 0.0);
    sum.assign (points, 0.0);
    count.assign (points, 0);
    bin = 0;
    binEnd = binStart (1, length);
    // Rectified values of a whole decoded block at once, so that several whole
    // bins can be summed side by side.
    scratch.resize (65536);
}

void WaveformOverviewBuilder::rectify (const float* left, const float* right, int numSamples, float* values) const noexcept
{
    // Four at a time, with the same single-precision operations as the scalar
    // tail. A sample that is not finite counts as 0, and each channel is
    // halved before the sum, so that two of the largest finite values make a
    // finite one: every value is finite, whatever the file holds.
    const auto signBit = _mm_set1_ps (-0.0f), half = _mm_set1_ps (0.5f);
    const auto largest = _mm_set1_ps (std::numeric_limits<float>::max());
    const auto finiteMagnitude = [&] (__m128 x)
    {
        const auto magnitude = _mm_andnot_ps (signBit, x);
        return _mm_and_ps (magnitude, _mm_cmple_ps (magnitude, largest));
    };
    const auto scalar = [] (float x)
    {
        const float magnitude = std::abs (x);
        return magnitude <= std::numeric_limits<float>::max() ? magnitude : 0.0f;
    };
    int j = 0;

    if (stereo)
    {
        for (; j + 4 <= numSamples; j += 4)
        {
            const auto l = finiteMagnitude (_mm_loadu_ps (left + j));
            const auto r = finiteMagnitude (_mm_loadu_ps (right + j));
            _mm_storeu_ps (values + j, _mm_add_ps (_mm_mul_ps (l, half), _mm_mul_ps (r, half)));
        }
        for (; j < numSamples; ++j)
            values[j] = scalar (left[j]) * 0.5f + scalar (right[j]) * 0.5f;
    }
    else
    {
        for (; j + 4 <= numSamples; j += 4)
            _mm_storeu_ps (values + j, finiteMagnitude (_mm_loadu_ps (left + j)));
        for (; j < numSamples; ++j)
            values[j] = scalar (left[j]);
    }
}

void WaveformOverviewBuilder::addSamples (const float* left, const float* right, int numSamples) noexcept
{
    if (scratch.empty())
        return;

    for (int i = 0; i < numSamples; i += (int) scratch.size())
    {
        const int n = juce::jmin (numSamples - i, (int) scratch.size());
        rectify (left + i, stereo ? right + i : nullptr, n, scratch.data());
        addRectified (scratch.data(), n);
    }
}

void WaveformOverviewBuilder::addRectified (const float* values, int numSamples) noexcept
{
    int i = 0;

    while (i < numSamples && received < wanted)
    {
        while (received >= binEnd && bin < points - 1)
            binEnd = binStart (++bin + 1, length);

        // Four whole bins ahead in this block: their sums are four separate
        // chains of additions, run side by side so that one does not wait for
        // another. Each bin still adds its own samples in order.
        constexpr int together = 4;
        const auto blockEnd = received + (numSamples - i);

        if (received == binStart (bin, length) && bin + together <= points)
        {
            juce::int64 ends[together + 1];
            ends[0] = received;
            for (int j = 1; j <= together; ++j)
                ends[j] = binStart (bin + j, length);

            if (ends[together] <= juce::jmin (blockEnd, wanted) && ends[1] > ends[0])
            {
                const float* v[together];
                int lengths[together], shortest = std::numeric_limits<int>::max();
                float peaks[together];
                double totals[together];

                for (int j = 0; j < together; ++j)
                {
                    v[j] = values + i + (ends[j] - received);
                    lengths[j] = (int) (ends[j + 1] - ends[j]);
                    shortest = juce::jmin (shortest, lengths[j]);
                    peaks[j] = (float) maximum[(size_t) (bin + j)];
                    totals[j] = sum[(size_t) (bin + j)];
                }

                for (int k = 0; k < shortest; ++k)
                {
                    const float a = v[0][k], b = v[1][k], c = v[2][k], d = v[3][k];
                    totals[0] += a; totals[1] += b; totals[2] += c; totals[3] += d;
                    peaks[0] = juce::jmax (peaks[0], a); peaks[1] = juce::jmax (peaks[1], b);
                    peaks[2] = juce::jmax (peaks[2], c); peaks[3] = juce::jmax (peaks[3], d);
                }

                for (int j = 0; j < together; ++j)
                {
                    for (int k = shortest; k < lengths[j]; ++k)
                    {
                        totals[j] += v[j][k];
                        peaks[j] = juce::jmax (peaks[j], v[j][k]);
                    }

                    maximum[(size_t) (bin + j)] = peaks[j];
                    sum[(size_t) (bin + j)] = totals[j];
                    count[(size_t) (bin + j)] += lengths[j];
                }

                const int done = (int) (ends[together] - received);
                i += done;
                received += done;
                bin += together - 1;
                binEnd = ends[together];
                continue;
            }
        }

        const int run = (int) juce::jmin ((juce::int64) (numSamples - i), binEnd - received, wanted - received);

        // One bin at a time: the maximum does not depend on order, and the sum
        // takes the same additions in the same order as a per-sample update.
        float peak = (float) maximum[(size_t) bin];
        double total = sum[(size_t) bin];

        for (int j = i; j < i + run; ++j)
        {
            peak = juce::jmax (peak, values[j]);
            total += values[j];
        }

        maximum[(size_t) bin] = peak;
        sum[(size_t) bin] = total;
        count[(size_t) bin] += run;
        i += run;
        received += run;
    }
}

WaveformOverview WaveformOverviewBuilder::finish() const
{
    WaveformOverview result;

    if (length <= 0)
        return result;

    for (int b = 0; b < points; ++b)
    {
        const double mean = count[(size_t) b] > 0 ? sum[(size_t) b] / (double) count[(size_t) b] : 0.0;
        const double top = maximum[(size_t) b];
        result.peak[(size_t) b]      = (float) juce::jlimit (0.0, 1.0, top * 0.95);
        result.body[(size_t) b]      = (float) juce::jlimit (0.0, 1.0, mean * 1.5);
        result.transient[(size_t) b] = (float) juce::jlimit (0.0, 1.0, (top - mean) * 1.25);
        for (auto* curve : { &result.peak, &result.body, &result.transient })
            if (! std::isfinite ((*curve)[(size_t) b]))
                (*curve)[(size_t) b] = 0.0f;
    }

    for (auto* curve : { &result.peak, &result.body, &result.transient })
    {
        float largest = 1.0e-6f;
        for (auto v : *curve)
            largest = juce::jmax (largest, v);
        for (auto& v : *curve)
            v = v / largest;
    }

    return result;
}
