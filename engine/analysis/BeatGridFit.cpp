#include "engine/analysis/BeatGridFit.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

std::vector<float> BeatGridFit::finiteEnvelope (const std::vector<float>& envelope)
{
    // A corrupt file (a float WAV with a NaN or an infinity in it) leaves
    // points of no level: each takes the level of the point before, as if
    // that sample were not there. A NaN would otherwise spread through every
    // sum it enters and decide the tempo by the order of comparisons.
    std::vector<float> out (envelope);
    float last = 0.0f;
    for (auto& e : out)
    {
        if (std::isfinite (e))
            last = e;
        else
            e = last;
    }
    return out;
}

BeatGridFit::Grid BeatGridFit::fit (const std::vector<float>& rawEnvelope, double pointsPerSecond, double wholeBpm)
{
    Grid grid;
    if (! (wholeBpm > searchBpm) || ! (pointsPerSecond > 0.0) || rawEnvelope.size() < 2)
    {
        grid.period = wholeBpm > 0.0 ? 60.0 / wholeBpm : 0.0;
        return grid;
    }

    const bool allFinite = std::all_of (rawEnvelope.begin(), rawEnvelope.end(), [] (float e) { return std::isfinite (e); });
    const std::vector<float> sanitised = allFinite ? std::vector<float>() : finiteEnvelope (rawEnvelope);
    const auto& envelope = allFinite ? rawEnvelope : sanitised;

    // Over a few beats every tempo near the whole BPM folds them alike: the
    // period is measured only over minBeats beats or more, and a shorter
    // stretch keeps the whole BPM (its beats still place the phase).
    const double seconds = (double) envelope.size() / pointsPerSecond;
    const double wholePeriod = 60.0 / wholeBpm;
    if (seconds / wholePeriod < minBeats)
    {
        grid.period = wholePeriod;
        grid.phase = phaseOf (envelope, pointsPerSecond, wholePeriod);
        return grid;
    }

    // A fold with no clear peak (a steady tone, noise, beats that do not
    // repeat) tells no tempo: the whole BPM stays. Clear is a rise above
    // what the run of candidates gives by a share of the envelope's level.
    double level = 0.0;
    for (const float e : envelope)
        level += e;
    level /= (double) envelope.size();
    if (! (level > 0.0))
    {
        grid.period = wholePeriod;
        return grid;
    }
    // Candidates close enough that the beats of two neighbours drift apart
    // by at most `drift` seconds over the stretch.
    auto stepsFor = [&] (double rangeBpm, double drift)
    {
        const double step = wholeBpm * drift / seconds;
        return juce::jlimit (2, 400, (int) std::ceil (rangeBpm / step));
    };

    // First on a coarse envelope (4 ms a point) over the whole range, then
    // on a finer one (2 ms) around the best: most of the work is folding,
    // and the coarse fold is sharp enough to tell candidates 30 ms of drift
    // apart.
    const double low = wholeBpm - searchBpm, high = wholeBpm + searchBpm;
    const int coarseFactor = juce::jmax (1, (int) std::lround (pointsPerSecond / 250.0));
    const int coarseSteps = stepsFor (high - low, 0.030);
    double bpm = 0.0;
    if (! sharpestBpm (decimate (envelope, coarseFactor), pointsPerSecond / coarseFactor,
                       low, high, coarseSteps, 0.020, clearPeak * level, bpm))
    {
        grid.period = wholePeriod;
        grid.phase = phaseOf (envelope, pointsPerSecond, wholePeriod);
        return grid;
    }

    const double coarseStep = (high - low) / coarseSteps;
    const int fineFactor = juce::jmax (1, (int) std::lround (pointsPerSecond / 500.0));
    // No candidate of the finer search standing out keeps the coarse one.
    double fine = bpm;
    if (sharpestBpm (decimate (envelope, fineFactor), pointsPerSecond / fineFactor,
                     bpm - coarseStep, bpm + coarseStep, stepsFor (2.0 * coarseStep, 0.008), 0.010, 0.0, fine))
        bpm = fine;

    // Then the straight-line fit of where the beats of each part of the
    // stretch fall, until it moves the beats at the stretch's end by less
    // than a tenth of a millisecond.
    double period = 60.0 / bpm * pointsPerSecond;
    for (int pass = 0; pass < 3; ++pass)
    {
        const double next = refinedPeriod (envelope, pointsPerSecond, period);
        const double moved = std::abs (next - period) * (double) envelope.size() / period / pointsPerSecond;
        period = next;
        if (moved < 1.0e-4)
            break;
    }

    grid.period = period / pointsPerSecond;
    grid.phase = phaseOf (envelope, pointsPerSecond, grid.period);
    return grid;
}

double BeatGridFit::phaseOf (const std::vector<float>& envelope, double pointsPerSecond, double beatPeriod)
{
    // The envelope folded onto one beat: each bin holds the mean level at
    // that place within the beat over every beat of the stretch. Beats make
    // the same rise there each time; a pad swelling in, a tone under the
    // kick or a single pick-up note spread over the fold or weigh as one
    // beat among a hundred.
    const double period = beatPeriod * pointsPerSecond;   // envelope points per beat
    const int bins = (int) period;
    if (bins < 8 || envelope.empty())
        return 0.0;

    const double binsPerPoint = (double) bins / period;
    const auto folded = fold (envelope.data(), 0, (long long) envelope.size(), period);
    auto at = [&] (int b) { return folded[(size_t) (((b % bins) + bins) % bins)]; };

    // Onset strength: the mean level over the 10 ms after a place minus that
    // over the 10 ms before it (wide enough to even out the ripple of a bass
    // tone in the envelope). Summed over every beat it is this difference
    // taken on the fold; the beats' attacks are where it is greatest.
    const int w = juce::jmax (1, (int) std::lround (0.010 * pointsPerSecond * binsPerPoint));
    const auto rise = riseOf (folded, w);
    const int peak = (int) (std::max_element (rise.begin(), rise.end()) - rise.begin());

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
    const double height = loudest - before;
    if (height > 0.0)
    {
        for (int b = peak - w; b <= peak + w; ++b)
        {
            if (at (b) >= before + 0.1 * height)
            {
                attack = (double) b + 1.0 - juce::jlimit (0.0, 1.0, (at (b) - before) / height);
                break;
            }
        }
    }

    const double seconds = std::fmod (attack / binsPerPoint / pointsPerSecond, beatPeriod);
    return seconds < 0.0 ? seconds + beatPeriod : seconds;
}

BeatGridFit::Fold::Fold (double p)
    : period (p), sum ((size_t) p, 0.0), count ((size_t) p, 0)
{
}

void BeatGridFit::Fold::add (const float* envelope, long long from, long long to)
{
    // Beat by beat: within beat k, point j lies j - k * period points into
    // the beat (no running sum, so no rounding that grows over a minute).
    const int bins = (int) sum.size();
    const double binsPerPoint = (double) bins / period;
    for (auto k = (long long) std::floor ((double) from / period);; ++k)
    {
        const double start = (double) k * period;
        const long long first = std::max (from, (long long) std::ceil (start));
        const long long end = std::min (to, (long long) std::ceil (start + period));
        if (first >= to)
            break;
        for (long long j = first; j < end; ++j)
        {
            const int b = std::min (bins - 1, (int) (((double) j - start) * binsPerPoint));
            sum[(size_t) b] += envelope[j];
            ++count[(size_t) b];
        }
    }
}

void BeatGridFit::Fold::add (const Fold& other)
{
    for (size_t b = 0; b < sum.size(); ++b)
    {
        sum[b] += other.sum[b];
        count[b] += other.count[b];
    }
}

std::vector<double> BeatGridFit::Fold::means() const
{
    std::vector<double> m (sum.size(), 0.0);
    for (size_t b = 0; b < m.size(); ++b)
        m[b] = count[b] > 0 ? sum[b] / count[b] : 0.0;
    return m;
}

std::vector<double> BeatGridFit::fold (const float* envelope, long long from, long long to, double period)
{
    Fold f (period);
    f.add (envelope, from, to);
    return f.means();
}

std::vector<double> BeatGridFit::riseOf (const std::vector<double>& folded, int w)
{
    const int n = (int) folded.size();
    w = juce::jlimit (1, juce::jmax (1, n), w);
    std::vector<double> sums ((size_t) (3 * n + 1), 0.0);   // running sums over three turns of the fold
    for (int i = 0; i < 3 * n; ++i)
        sums[(size_t) i + 1] = sums[(size_t) i] + folded[(size_t) (i % n)];

    std::vector<double> rise ((size_t) n);
    for (int b = 0; b < n; ++b)
    {
        const auto at = (size_t) (b + n);   // the bin on the middle turn
        rise[(size_t) b] = ((sums[at + (size_t) w] - sums[at]) - (sums[at] - sums[at - (size_t) w])) / w;
    }
    return rise;
}

bool BeatGridFit::sharpestBpm (const std::vector<float>& envelope, double pointsPerSecond,
                               double lowBpm, double highBpm, int steps, double riseSeconds,
                               double margin, double& bpmOut)
{
    const double step = (highBpm - lowBpm) / steps;
    std::vector<double> score ((size_t) steps + 1, -1.0e300);
    for (int i = 0; i <= steps; ++i)
    {
        const double period = 60.0 / (lowBpm + step * i) * pointsPerSecond;
        const int bins = (int) period;
        if (bins < 8)
            continue;
        const auto folded = fold (envelope.data(), 0, (long long) envelope.size(), period);
        const auto rise = riseOf (folded, juce::jmax (1, (int) std::lround (riseSeconds * pointsPerSecond * bins / period)));
        score[(size_t) i] = *std::max_element (rise.begin(), rise.end());
    }

    const int best = (int) (std::max_element (score.begin(), score.end()) - score.begin());

    // The best must stand above the middle of the run by more than the
    // margin: a flat run (every candidate alike) has no best, and its first
    // candidate, the lowest tempo, would be taken for one.
    std::vector<double> sorted;
    for (const double x : score)
        if (x > -1.0e300)
            sorted.push_back (x);
    if (sorted.empty())
        return false;
    std::nth_element (sorted.begin(), sorted.begin() + (std::ptrdiff_t) (sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    if (! (score[(size_t) best] - median > margin))
        return false;

    double bpm = lowBpm + step * best;
    if (best > 0 && best < steps)
    {
        // The top of the parabola through the best and its neighbours.
        const double a = score[(size_t) best - 1], b = score[(size_t) best], c = score[(size_t) best + 1];
        const double curve = a - 2.0 * b + c;
        if (curve < 0.0)
            bpm += juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / curve) * step;
    }
    bpmOut = bpm;
    return true;
}

double BeatGridFit::refinedPeriod (const std::vector<float>& envelope, double pointsPerSecond, double period)
{
    // The stretch in parts of a few beats each. Folded with a period a little
    // off, the beats of each later part sit a little later (or earlier) in
    // the beat than those of the part before: where each part's attacks lie
    // against those of the whole, by cross-correlation of their onset
    // strengths, falls on a straight line over time whose slope is the
    // period's error. Parts without beats (an intro, a break) correlate
    // weakly and are left out.
    const auto n = (long long) envelope.size();
    const int bins = (int) period;
    const int parts = juce::jmin (8, (int) ((double) n / period / 4.0));
    if (parts < 3 || bins < 16)
        return period;

    const double binSeconds = period / bins / pointsPerSecond;
    const int w = juce::jmax (1, (int) std::lround (0.005 / binSeconds));
    auto onsets = [&] (const Fold& f)
    {
        auto rise = riseOf (f.means(), w);
        for (auto& r : rise)
            r = juce::jmax (0.0, r);
        return rise;
    };

    // Each part folded once; the whole is their sum. Only the bins where the
    // whole rises count in the correlation.
    std::vector<Fold> partFolds ((size_t) parts, Fold (period));
    Fold all (period);
    for (int s = 0; s < parts; ++s)
    {
        partFolds[(size_t) s].add (envelope.data(), n * s / parts, n * (s + 1) / parts);
        all.add (partFolds[(size_t) s]);
    }
    const auto whole = onsets (all);
    const double strongest = *std::max_element (whole.begin(), whole.end());
    if (! (strongest > 0.0))
        return period;
    std::vector<int> rising;
    for (int b = 0; b < bins; ++b)
        if (whole[(size_t) b] > 0.02 * strongest)
            rising.push_back (b);

    // The tempo search leaves the beats at most a few milliseconds of drift
    // apart over the stretch; lags are looked at every few bins first, then
    // bin by bin around the best.
    const int maxLag = juce::jmin (bins / 4, (int) std::lround (0.015 / binSeconds));
    const int stride = juce::jmax (1, (int) std::lround (0.001 / binSeconds));
    std::vector<double> lag ((size_t) parts), weight ((size_t) parts), centre ((size_t) parts);
    std::vector<double> correlation ((size_t) (2 * maxLag + 1), -1.0);
    std::vector<double> wrapped ((size_t) (bins + 2 * maxLag));
    for (int s = 0; s < parts; ++s)
    {
        const long long from = n * s / parts, to = n * (s + 1) / parts;
        const auto part = onsets (partFolds[(size_t) s]);
        for (int i = 0; i < bins + 2 * maxLag; ++i)   // wrapped[i] = part at bin i - maxLag, round the beat
            wrapped[(size_t) i] = part[(size_t) ((i - maxLag + bins) % bins)];

        auto correlate = [&] (int k)   // k + maxLag, 0 .. 2 maxLag
        {
            auto& c = correlation[(size_t) k];
            if (c < 0.0)
            {
                double sum = 0.0;
                for (const int b : rising)
                    sum += whole[(size_t) b] * wrapped[(size_t) (b + k)];
                c = sum;
            }
            return c;
        };
        std::fill (correlation.begin(), correlation.end(), -1.0);
        int best = maxLag;
        for (int k = maxLag % stride; k <= 2 * maxLag; k += stride)
            if (correlate (k) > correlate (best))
                best = k;
        for (int k = juce::jmax (0, best - stride + 1); k <= juce::jmin (2 * maxLag, best + stride - 1); ++k)
            if (correlate (k) > correlate (best))
                best = k;

        double offset = 0.0;
        if (best > 0 && best < 2 * maxLag)
        {
            const double a = correlate (best - 1), b = correlate (best), c = correlate (best + 1);
            const double curve = a - 2.0 * b + c;
            if (curve < 0.0)
                offset = juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / curve);
        }
        lag[(size_t) s] = (best - maxLag + offset) * binSeconds;
        weight[(size_t) s] = correlate (best);
        centre[(size_t) s] = 0.5 * (double) (from + to) / pointsPerSecond;
    }

    const double heaviest = *std::max_element (weight.begin(), weight.end());
    std::vector<bool> used ((size_t) parts);
    for (int s = 0; s < parts; ++s)
        used[(size_t) s] = heaviest > 0.0 && weight[(size_t) s] >= 0.25 * heaviest;

    // Weighted least squares; a part far off the line (a fill, a break with
    // another pattern) is left out once and the line fitted again.
    double slope = 0.0, intercept = 0.0;
    auto fitLine = [&]
    {
        double sw = 0.0, st = 0.0, sl = 0.0, stt = 0.0, stl = 0.0;
        int count = 0;
        for (int s = 0; s < parts; ++s)
        {
            if (! used[(size_t) s])
                continue;
            const double x = weight[(size_t) s], t = centre[(size_t) s], l = lag[(size_t) s];
            sw += x; st += x * t; sl += x * l; stt += x * t * t; stl += x * t * l;
            ++count;
        }
        const double spread = sw * stt - st * st;
        if (count < 3 || ! (spread > 0.0))
            return false;
        slope = (sw * stl - st * sl) / spread;
        intercept = (sl - slope * st) / sw;
        return true;
    };
    if (! fitLine())
        return period;

    double squares = 0.0, total = 0.0;
    for (int s = 0; s < parts; ++s)
    {
        if (! used[(size_t) s])
            continue;
        const double r = lag[(size_t) s] - (intercept + slope * centre[(size_t) s]);
        squares += weight[(size_t) s] * r * r;
        total += weight[(size_t) s];
    }
    const double limit = juce::jmax (0.001, 3.0 * std::sqrt (squares / total));
    bool dropped = false;
    for (int s = 0; s < parts; ++s)
    {
        if (used[(size_t) s] && std::abs (lag[(size_t) s] - (intercept + slope * centre[(size_t) s])) > limit)
        {
            used[(size_t) s] = false;
            dropped = true;
        }
    }
    if (dropped && ! fitLine())
        return period;

    // A slope of a percent is no small error of the period but a misreading.
    if (std::abs (slope) > 0.01)
        return period;
    return period * (1.0 + slope);
}

std::vector<float> BeatGridFit::decimate (const std::vector<float>& envelope, int factor)
{
    if (factor <= 1)
        return envelope;
    std::vector<float> out (envelope.size() / (size_t) factor);
    for (size_t i = 0; i < out.size(); ++i)
    {
        float sum = 0.0f;
        for (int k = 0; k < factor; ++k)
            sum += envelope[i * (size_t) factor + (size_t) k];
        out[i] = sum / (float) factor;
    }
    return out;
}
