#include "engine/analysis/TempoDetector.h"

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

    std::vector<float> env (envelope);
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

    result.gridPhase = gridPhaseOf (env, pointsPerSecond, result.beatPeriod);
    return result;
}

double TempoDetector::gridPhaseOf (const std::vector<float>& env, double pointsPerSecond, double beatPeriod)
{
    // The envelope folded onto one beat: each bin holds the mean level at
    // that place within the beat over every beat of the stretch. Beats make
    // the same rise there each time; a pad swelling in, a tone under the
    // kick or a single pick-up note spread over the fold or weigh as one
    // beat among a hundred.
    const double period = beatPeriod * pointsPerSecond;   // envelope points per beat
    const int bins = (int) period;
    if (bins < 8)
        return 0.0;

    const double binsPerPoint = (double) bins / period;
    std::vector<double> fold ((size_t) bins, 0.0);
    std::vector<int> count ((size_t) bins, 0);
    double place = 0.0;   // envelope points into the current beat
    for (const float e : env)
    {
        const int b = juce::jmin (bins - 1, (int) (place * binsPerPoint));
        fold[(size_t) b] += e;
        ++count[(size_t) b];
        place += 1.0;
        if (place >= period)
            place -= period;
    }
    for (int b = 0; b < bins; ++b)
        fold[(size_t) b] = count[(size_t) b] > 0 ? fold[(size_t) b] / count[(size_t) b] : 0.0;

    auto at = [&] (int b) { return fold[(size_t) (((b % bins) + bins) % bins)]; };

    // Onset strength: the mean level over the 10 ms after a place minus that
    // over the 10 ms before it (wide enough to even out the ripple of a bass
    // tone in the envelope). Summed over every beat it is this difference
    // taken on the fold; the beats' attacks are where it is greatest.
    const int w = juce::jmax (1, (int) std::lround (0.010 * pointsPerSecond * binsPerPoint));
    std::vector<double> sums ((size_t) (2 * bins + 1), 0.0);   // running sums over two turns of the fold
    for (int b = 0; b < 2 * bins; ++b)
        sums[(size_t) b + 1] = sums[(size_t) b] + at (b);
    auto meanOver = [&] (int from, int n)   // n bins from bin `from`, any turn
    {
        const int start = ((from % bins) + bins) % bins;
        return (sums[(size_t) (start + n)] - sums[(size_t) start]) / n;
    };

    int peak = 0;
    double strongest = -1.0e300;
    for (int b = 0; b < bins; ++b)
    {
        const double rise = meanOver (b, w) - meanOver (b - w, w);
        if (rise > strongest)
        {
            strongest = rise;
            peak = b;
        }
    }

    // The attack: the first bin near that place whose level stands a tenth
    // of the rise above what sounds just before the beat (the loudest bin
    // there, so that the ripple of a tone under the beat does not count).
    // The attack fills the end of that bin, so its share of the rise places
    // the attack within the bin.
    double before = 0.0;
    for (int b = peak - 2 * w; b < peak - w / 2; ++b)
        before = juce::jmax (before, at (b));
    double loudest = before;
    for (int b = peak - w; b <= peak + w; ++b)
        loudest = juce::jmax (loudest, at (b));

    double attack = (double) peak;
    const double rise = loudest - before;
    if (rise > 0.0)
    {
        for (int b = peak - w; b <= peak + w; ++b)
        {
            if (at (b) >= before + 0.1 * rise)
            {
                attack = (double) b + 1.0 - juce::jlimit (0.0, 1.0, (at (b) - before) / rise);
                break;
            }
        }
    }

    const double seconds = std::fmod (attack / binsPerPoint / pointsPerSecond, beatPeriod);
    return seconds < 0.0 ? seconds + beatPeriod : seconds;
}
