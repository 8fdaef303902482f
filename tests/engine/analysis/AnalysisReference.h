/*
 * Reference versions of BPM detection, the three-curve waveform overview and key detection, each
 * reading straight from an AudioFormatReader and returning the same result types as the engine.
 * `detectBpm` builds a rectified envelope, picks onset peaks and votes on tempo.
 * `buildWaveformOverview` reduces the file to 8000 bins of peak, body and transient values.
 * `detectKey` centres a window in the file. Over that window it makes a tuning pass and then a
 * chroma pass, both through `keyFrameSpectrum`, and correlates the chroma with major and minor
 * profiles.
 */
#pragma once

// Straightforward implementations of the three track analyses, written the
// plain way (each analysis reads the file itself; the key detector reads every
// overlapping frame from the reader). The engine's incremental, single-pass
// versions must give the same results.

#include "engine/analysis/BeatAnalysis.h"
#include "engine/analysis/KeyAnalysis.h"
#include "engine/analysis/WaveformOverview.h"

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <limits>
#include <vector>

namespace reference
{
    inline BeatAnalysis detectBpm (juce::AudioFormatReader* reader)
    {
        // A default-constructed result is returned on every early exit.
        const BeatAnalysis none;
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0)
            return none;

        const double R = reader->sampleRate;
        // The hop h gives about 4000 envelope points per second: at 44100 Hz h is 11, so there are
        // about 4009 points per second.
        const int h = juce::jmax (1, (int) (R / 4000.0));
        // Only the first 60 seconds are analysed.
        const juce::int64 A = juce::jmin (reader->lengthInSamples, (juce::int64) (R * 60.0));
        const juce::int64 N = A / h;
        if (N <= 100)
            return none;

        std::vector<float> envelope ((size_t) N, 0.0f);
        juce::AudioBuffer<float> buffer (1, 4096);

        for (juce::int64 pos = 0; pos < A; pos += 4096)
        {
            const int n = (int) juce::jmin ((juce::int64) 4096, A - pos);
            // A failed read stops the scan; later envelope points stay zero.
            if (! reader->read (&buffer, 0, n, pos, true, false))
                break;
            for (int i = 0; i < n; ++i)
            {
                const juce::int64 p = pos + i;
                // Samples past N × h belong to no full point and are dropped.
                if (p / h < N)
                    envelope[(size_t) (p / h)] += std::abs (buffer.getSample (0, i));
            }
        }

        for (auto& e : envelope)
            e = e / (float) h;

        const double pointsPerSecond = R / h;
        // A 0.1 s moving average; at 44100 Hz w is 400 points.
        const int w = juce::jmax (1, (int) (pointsPerSecond * 0.1));
        std::vector<double> smooth ((size_t) N);
        double running = 0.0;
        for (juce::int64 j = 0; j < N; ++j)
        {
            running += envelope[(size_t) j];
            if (j >= w)
                running -= envelope[(size_t) (j - w)];
            // Dividing by w even while fewer than w points are summed makes the first w values
            // ramp up from low.
            smooth[(size_t) j] = running / w;
        }

        double total = 0.0;
        for (auto s : smooth)
            total += s;
        const double T = total / (double) N * 1.35;
        // Onsets must be more than 0.25 s apart, about 1002 points at 44100 Hz.
        const juce::int64 g = juce::jmax (1, (int) (pointsPerSecond * 0.25));

        std::vector<juce::int64> onsets;
        for (juce::int64 k = 1; k <= N - 2; ++k)
            if (smooth[(size_t) k] > T && smooth[(size_t) k] > smooth[(size_t) k - 1] && smooth[(size_t) k] > smooth[(size_t) k + 1]
                && (onsets.empty() || k - onsets.back() > g))
                onsets.push_back (k);

        if (onsets.size() < 2)
            return none;

        std::vector<int> votes (181, 0);
        // Each onset votes with its intervals to the next one to four onsets, each divided by its
        // onset count. Tempos are folded by octaves into 70–180: a 1 s gap gives 60, doubled to
        // 120.
        for (size_t l = 0; l < onsets.size(); ++l)
            for (size_t m = 1; m <= 4; ++m)
                if (l + m < onsets.size())
                {
                    const double period = (double) (onsets[l + m] - onsets[l]) / pointsPerSecond / (double) m;
                    double bpm = 60.0 / period;
                    while (bpm < 70.0)  bpm *= 2.0;
                    while (bpm > 180.0) bpm *= 0.5;
                    ++votes[(size_t) std::round (bpm)];
                }

        int best = 70;
        // The strict comparison keeps the lowest tempo on a tie.
        for (int b = 70; b <= 180; ++b)
            if (votes[(size_t) b] > votes[(size_t) best])
                best = b;

        BeatAnalysis result;
        result.bpm = best;
        result.beatPeriod = 60.0 / result.bpm;
        // The first onset's time folded into one beat period gives the grid's phase.
        result.firstBeatOffset = std::fmod ((double) onsets[0] / pointsPerSecond, result.beatPeriod);
        return result;
    }

    inline WaveformOverview buildWaveformOverview (juce::AudioFormatReader* reader)
    {
        WaveformOverview result;
        if (reader == nullptr || reader->lengthInSamples <= 0)
            return result;

        const juce::int64 L = reader->lengthInSamples;
        const int C = (int) reader->numChannels;
        std::vector<double> maximum (8000, 0.0), sum (8000, 0.0);
        std::vector<juce::int64> count (8000, 0);
        juce::AudioBuffer<float> buffer (juce::jmax (1, C), 65536);

        for (juce::int64 pos = 0; pos < L; pos += 65536)
        {
            const int n = (int) juce::jmin ((juce::int64) 65536, L - pos);
            // A failed read stops the scan, leaving later bins empty.
            if (! reader->read (&buffer, 0, n, pos, true, true))
                break;
            for (int i = 0; i < n; ++i)
            {
                const juce::int64 p = pos + i;
                // Stereo averages the magnitudes of the first two channels; any further channels
                // are ignored.
                const float v = C >= 2 ? (std::abs (buffer.getSample (0, i)) + std::abs (buffer.getSample (1, i))) * 0.5f
                                       : std::abs (buffer.getSample (0, i));
                // Sample p falls in bin p × 8000 / L: for a 16000-sample file each bin holds two
                // samples.
                const auto bin = (size_t) juce::jmin ((juce::int64) 7999, p * 8000 / L);
                maximum[bin] = juce::jmax (maximum[bin], (double) v);
                sum[bin] += v;
                count[bin] += 1;
            }
        }

        for (size_t b = 0; b < 8000; ++b)
        {
            const double mean = count[b] > 0 ? sum[b] / (double) count[b] : 0.0;
            result.peak[b] = (float) juce::jlimit (0.0, 1.0, maximum[b] * 0.95);
            result.body[b] = (float) juce::jlimit (0.0, 1.0, mean * 1.5);
            result.transient[b] = (float) juce::jlimit (0.0, 1.0, (maximum[b] - mean) * 1.25);
        }

        // Each curve is scaled so its own largest value becomes 1. The 1e-6 floor keeps an
        // all-zero curve at zero instead of dividing by zero.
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

    // Reads one 4096-sample frame at start, mixes it to mono, windows it and
    // leaves its magnitude spectrum in mag (bins 0 ... 2048). False on a failed read.
    inline bool keyFrameSpectrum (juce::AudioFormatReader& reader, juce::int64 start, juce::dsp::FFT& fft,
                                  juce::AudioBuffer<float>& buffer, std::vector<float>& mag)
    {
        // The buffer keeps its channel count, so multichannel input is mixed down below.
        if (! reader.read (&buffer, 0, 4096, start, true, true))
            return false;

        const int C = buffer.getNumChannels();
        // The transform works in place over twice the FFT size, so the upper half must be cleared
        // before each frame.
        std::fill (mag.begin(), mag.end(), 0.0f);
        for (int j = 0; j < 4096; ++j)
        {
            float s = buffer.getSample (0, j);
            for (int c = 1; c < C; ++c)
                s += buffer.getSample (c, j);
            const float mono = s / (float) (C < 2 ? 1 : C);
            // A Hann window over the 4096 samples.
            const float hann = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) j / 4095.0f);
            mag[(size_t) j] = mono * hann;
        }
        fft.performFrequencyOnlyForwardTransform (mag.data(), true);
        return true;
    }

    inline KeyAnalysis detectKey (juce::AudioFormatReader* reader, double windowSeconds)
    {
        KeyAnalysis result;
        if (reader == nullptr || reader->lengthInSamples <= 0 || reader->sampleRate <= 0)
            return result;

        const double R = reader->sampleRate;
        const juce::int64 L = reader->lengthInSamples;
        const double D = (double) L / R;
        // A window that is not positive or not shorter than the file means the whole file is used.
        const double w = (windowSeconds > 0 && windowSeconds < D) ? windowSeconds : D;
        // The window is centred: a 60 s file with a 20 s window starts at 20 s.
        const juce::int64 S = (juce::int64) ((D > w ? (D - w) / 2.0 : 0.0) * R);
        const juce::int64 W = juce::jmin ((juce::int64) (w * R), L - S);
        if (W < 4096)
            return result;
        const juce::int64 E = S + W;

        const int C = juce::jmax (1, (int) reader->numChannels);
        // Order 12 gives the 4096-point FFT that `keyFrameSpectrum` expects.
        juce::dsp::FFT fft (12);
        juce::AudioBuffer<float> buffer (C, 4096);
        std::vector<float> mag (8192, 0.0f);

        // Tuning pass.
        double hist[100] {};
        const int kLo = juce::jmax ((int) std::floor (450560.0 / R), 2);
        // The search bounds are given by frequency, since bin k lies at k × R / 4096. They are
        // clamped so k - 1 and k + 1 stay inside bins 1–2047.
        const int kHi = juce::jmin ((int) std::ceil (7208960.0 / R), 2046);
        int frames = 0;
        for (juce::int64 s = S; s + 4096 <= E && frames < 32; s += 8192, ++frames)
        {
            if (! keyFrameSpectrum (*reader, s, fft, buffer, mag))
                break;
            for (int k = kLo; k <= kHi; ++k)
            {
                if (mag[(size_t) k] > mag[(size_t) k - 1] && mag[(size_t) k] > mag[(size_t) k + 1] && mag[(size_t) k] > 0.001f)
                {
                    const double m = 12.0 * std::log2 (((double) k * R / 4096.0) / 440.0) + 69.0;
                    // The histogram bin is the cents offset from the nearest semitone plus 50, so
                    // m = 69.25 lands in bin 75.
                    const int bin = juce::jlimit (0, 99, (int) std::floor ((m - std::round (m)) * 100.0 + 50.0));
                    // Square roots keep a few loud peaks from deciding the tuning alone.
                    hist[bin] += std::sqrt ((double) mag[(size_t) k]);
                }
            }
        }

        // The first bin holding the largest value.
        double top = 0.0;
        // An empty histogram leaves b at 50, which is zero cents.
        int b = 50;
        for (int i = 0; i < 100; ++i)
            if (hist[i] > top) { top = hist[i]; b = i; }

        double cents = 0.0;
        if (hist[b] > 0.01)
        {
            const double a = hist[juce::jmax (b - 1, 0)], c = hist[juce::jmin (b + 1, 99)];
            const double q = a - 2.0 * hist[b] + c;
            // A parabola through the peak and its neighbours refines the offset. With equal
            // neighbours, for example 1, 2, 1, it adds nothing.
            cents = (double) (b - 50) + (std::abs (q) > 1.0e-9 ? (a - c) * 0.5 / q : 0.0);
        }
        result.tuningCents = (float) cents;
        const double refA = 440.0 * std::pow (2.0, (double) result.tuningCents / 1200.0);

        // Chroma pass.
        double bass[12] {}, treble[12] {};
        int chromaFrames = 0;
        std::vector<double> mean (2049, 0.0);
        // Frames overlap by half (2048-sample hop).
        for (juce::int64 s = S; s + 4096 <= E; s += 2048)
        {
            if (! keyFrameSpectrum (*reader, s, fft, buffer, mag))
                break;
            ++chromaFrames;

            for (int k = 1; k <= 2048; ++k)
            {
                double localSum = 0.0;
                const int lo = juce::jmax (1, k - 16), hi = juce::jmin (2048, k + 16);
                for (int i = lo; i <= hi; ++i)
                    localSum += mag[(size_t) i];
                // The local mean over up to ±16 bins is the floor that peaks are measured against.
                mean[(size_t) k] = localSum / (double) (hi - lo + 1);
            }

            for (int k = 1; k <= 2048; ++k)
            {
                const double f = (double) k * R / 4096.0;
                if (f < 35.0 || f > 2800.0)
                    continue;
                // Bins clearly above the floor add their excess; others add a small share of their
                // magnitude.
                const double u = mag[(size_t) k] > 1.25 * mean[(size_t) k] ? mag[(size_t) k] - mean[(size_t) k] : 0.15 * mag[(size_t) k];
                if (u <= 0.0)
                    continue;
                const double m = 12.0 * std::log2 (f / refA) + 69.0;
                const int p = (int) (((std::lround (m) % 12) + 12) % 12);
                // Weight falls off with distance from the nearest semitone: 22 cents off gives
                // exp(-0.5), about 0.61.
                const double d = std::abs (m - std::round (m)) / 0.22;
                const double g = std::exp (-0.5 * d * d);
                // Below 220 Hz energy goes to the bass chroma with extra weight. Treble energy
                // also leaks a little into the pitch class five semitones up.
                if (f <= 220.0)
                    bass[p] += u * g * 1.5;
                else
                {
                    treble[p] += u * g;
                    treble[(p + 5) % 12] += u * g * 0.22;
                }
            }
        }

        // Fewer than four frames give no key.
        if (chromaFrames < 4)
            return result;

        double tMax = 0.0, bMax = 0.0;
        for (int p = 0; p < 12; ++p) { tMax = juce::jmax (tMax, treble[p]); bMax = juce::jmax (bMax, bass[p]); }
        if (tMax <= 0.0)
            return result;
        // Both chromas are scaled to a peak of 1; an empty bass chroma stays zero.
        for (int p = 0; p < 12; ++p) { treble[p] /= tMax; if (bMax > 0.0) bass[p] /= bMax; }

        static const double major[12] { 6.35, 1.25, 3.48, 1.15, 4.38, 3.80, 1.00, 5.19, 1.20, 3.66, 1.15, 2.88 };
        static const double minor[12] { 6.33, 1.20, 3.52, 5.38, 1.15, 3.53, 1.05, 4.75, 3.98, 1.20, 3.95, 1.15 };
        double best = -std::numeric_limits<double>::infinity(), second = best;
        int bestT = 0; bool bestMinor = false;

        for (int t = 0; t < 12; ++t)
            for (int mode = 0; mode < 2; ++mode)
            {
                const double* prof = mode == 0 ? major : minor;
                double mx = 0, my = 0;
                // Each profile is indexed by interval above the tonic, so rotating by t tests
                // tonic t.
                for (int p = 0; p < 12; ++p) { mx += treble[p]; my += prof[(p - t + 12) % 12]; }
                mx /= 12.0; my /= 12.0;
                double sxy = 0, sxx = 0, syy = 0;
                for (int p = 0; p < 12; ++p)
                {
                    const double dx = treble[p] - mx, dy = prof[(p - t + 12) % 12] - my;
                    sxy += dx * dy; sxx += dx * dx; syy += dy * dy;
                }
                const double den = std::sqrt (sxx * syy);
                // Pearson correlation between chroma and profile; a flat input scores -1.
                const double r = den <= 1.0e-9 ? -1.0 : sxy / den;
                // A strong bass at the candidate tonic raises the score by up to 55%.
                const double score = (1.0 + 0.55 * bass[t]) * r;
                if (score > best) { second = best; best = score; bestT = t; bestMinor = mode == 1; }
                else if (score > second) second = score;
            }

        result.keyIndex = bestT;
        result.isMinor = bestMinor;
        result.camelot = KeyAnalysis::camelotOf (bestT, bestMinor);
        result.keyName = KeyAnalysis::nameOf (bestT, bestMinor);
        result.display = result.camelot + " / " + result.keyName;
        // Confidence is the margin over the runner-up relative to the best score, floored at 0.12.
        // For example, best 0.8 and second 0.6 give 0.25.
        result.confidence = (float) juce::jlimit (0.0, 1.0, (best - second) / juce::jmax (std::abs (best), 0.12));
        return result;
    }
}
