#include "engine/analysis/TempoDetector.h"

#include "engine/analysis/BeatGridFit.h"
#include "engine/analysis/TrackAnalysis.h"

#include <cmath>

TempoDetector::TempoDetector (double sampleRate, juce::int64 lengthInSamples)
{
    if (lengthInSamples <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    rate = sampleRate;
    hop = juce::jmax (1, (int) juce::jmin (sampleRate / 4000.0, 1.0e9));
    // The first minute (bounded for absurd sample rates).
    const auto analysed = juce::jmin (lengthInSamples, (juce::int64) juce::jmin (sampleRate * 60.0, 1.0e18),
                                      TrackAnalysis::maxAnalysedSamples);
    const auto points = analysed / hop;

    if (points <= 100)
        return;

    wanted = analysed;
    envelope.assign ((size_t) points, 0.0f);
}

void TempoDetector::addSamples (const float* channel0, int numSamples) noexcept
{
    const auto points = (juce::int64) envelope.size();
    int i = 0;

    while (i < numSamples && received < wanted)
    {
        const auto index = received / hop;

        // Four whole hops ahead: their sums are separate chains of additions,
        // run side by side; each hop still adds its own samples in order.
        if (received % hop == 0 && index + 4 <= points
            && (juce::int64) (numSamples - i) >= 4 * (juce::int64) hop && received + 4 * hop <= wanted)
        {
            const float* x = channel0 + i;
            float a = envelope[(size_t) index], b = envelope[(size_t) index + 1];
            float c = envelope[(size_t) index + 2], d = envelope[(size_t) index + 3];

            for (int k = 0; k < hop; ++k)
            {
                a += std::abs (x[k]);
                b += std::abs (x[hop + k]);
                c += std::abs (x[2 * hop + k]);
                d += std::abs (x[3 * hop + k]);
            }

            envelope[(size_t) index] = a;
            envelope[(size_t) index + 1] = b;
            envelope[(size_t) index + 2] = c;
            envelope[(size_t) index + 3] = d;
            i += 4 * hop;
            received += 4 * hop;
            continue;
        }

        const auto hopEnd = (index + 1) * hop;
        const int run = (int) juce::jmin ((juce::int64) (numSamples - i), hopEnd - received, wanted - received);

        if (index < points)
        {
            // One hop at a time; the same additions, in the same order, as adding
            // each |x| to its envelope point.
            float acc = envelope[(size_t) index];

            for (int j = 0; j < run; ++j)
                acc += std::abs (channel0[i + j]);

            envelope[(size_t) index] = acc;
        }

        i += run;
        received += run;
    }
}

BeatAnalysis TempoDetector::finish() const
{
    const BeatAnalysis none;
    const auto n = (juce::int64) envelope.size();

    if (wanted <= 0 || n <= 100)
        return none;

    const double pointsPerSecond = rate / hop;

    // A sample that is not finite (a corrupt float file) leaves its point
    // without a level; it counts as the point before, here and in the grid.
    std::vector<float> env (BeatGridFit::finiteEnvelope (envelope));
    for (auto& e : env)
        e = e / (float) hop;

    // Running mean over 0.1 s of envelope points; the first w - 1 points are
    // still divided by w.
    const int w = juce::jmax (1, (int) (pointsPerSecond * 0.1));
    std::vector<double> smooth ((size_t) n);
    double running = 0.0, total = 0.0;

    for (juce::int64 j = 0; j < n; ++j)
    {
        running += env[(size_t) j];
        if (j >= w)
            running -= env[(size_t) (j - w)];
        smooth[(size_t) j] = running / w;
        total += smooth[(size_t) j];
    }

    const double threshold = total / (double) n * 1.35;
    const juce::int64 gap = juce::jmax (1, (int) (pointsPerSecond * 0.25));

    std::vector<juce::int64> onsets;
    for (juce::int64 k = 1; k <= n - 2; ++k)
    {
        const double s = smooth[(size_t) k];
        if (s > threshold && s > smooth[(size_t) (k - 1)] && s > smooth[(size_t) (k + 1)]
            && (onsets.empty() || k - onsets.back() > gap))
            onsets.push_back (k);
    }

    if (onsets.size() < 2)
        return none;

    int votes[181] {};
    const auto numOnsets = onsets.size();

    for (size_t l = 0; l < numOnsets; ++l)
    {
        for (size_t m = 1; m <= 4 && l + m < numOnsets; ++m)
        {
            const double period = (double) (onsets[l + m] - onsets[l]) / pointsPerSecond / (double) m;
            double bpm = 60.0 / period;

            while (bpm < 70.0)  bpm *= 2.0;
            while (bpm > 180.0) bpm *= 0.5;

            ++votes[(int) std::round (bpm)];
        }
    }

    int best = 70;
    for (int b = 71; b <= 180; ++b)
        if (votes[b] > votes[best])
            best = b;

    BeatAnalysis result;
    result.measured = true;
    result.bpm = best;
    result.beatPeriod = 60.0 / result.bpm;
    result.firstBeatOffset = std::fmod ((double) onsets[0] / pointsPerSecond, result.beatPeriod);

    const auto grid = BeatGridFit::fit (env, pointsPerSecond, result.bpm);
    result.gridPeriod = grid.period;
    result.gridPhase = grid.phase;
    return result;
}
