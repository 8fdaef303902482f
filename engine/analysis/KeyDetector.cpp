/*
 * Finds a track's key from streamed samples. The first tuningSpan mono samples are buffered to
 * measure tuning from spectral peaks, and that sets the reference A that the bin-to-pitch tables
 * are built on. After that, every overlapping frame is windowed, batched into one of two frame
 * groups, transformed, whitened and summed into bass and treble chroma. Full groups alternate
 * between this thread and a helper thread, and their terms are added in frame order. finish()
 * tunes from whatever arrived if the stream ended early, flushes pending frames and correlates the
 * chroma with rotated major and minor profiles.
 */
#include "engine/analysis/KeyDetector.h"

#include "engine/analysis/TrackAnalysis.h"

#include <emmintrin.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
    // Twelve weights per mode, with index 0 at the tonic and each later index one semitone higher;
    // correlation rotates them onto a tonic.
    constexpr double majorProfile[12] { 6.35, 1.25, 3.48, 1.15, 4.38, 3.80, 1.00, 5.19, 1.20, 3.66, 1.15, 2.88 };
    constexpr double minorProfile[12] { 6.33, 1.20, 3.52, 5.38, 1.15, 3.53, 1.05, 4.75, 3.98, 1.20, 3.95, 1.15 };

    // Pearson correlation of the chroma with a profile rotated to tonic t.
    double correlation (const double* chroma, const double* profile, int tonic) noexcept
    {
        double y[12];
        double meanX = 0.0, meanY = 0.0;

        for (int p = 0; p < 12; ++p)
        {
            // Rotation puts profile index 0 on pitch class tonic: for tonic 9, y[9] = profile[0]
            // and y[10] = profile[1].
            y[p] = profile[(p - tonic + 12) % 12];
            meanX += chroma[p];
            meanY += y[p];
        }

        meanX /= 12.0;
        meanY /= 12.0;
        double sxy = 0.0, sxx = 0.0, syy = 0.0;

        for (int p = 0; p < 12; ++p)
        {
            const double dx = chroma[p] - meanX, dy = y[p] - meanY;
            sxy += dx * dy;
            sxx += dx * dx;
            syy += dy * dy;
        }

        const double den = std::sqrt (sxx * syy);
        // A flat chroma (all twelve values equal) gives sxx = 0, so the candidate scores -1
        // instead of dividing by zero.
        return den <= 1.0e-9 ? -1.0 : sxy / den;
    }
}

KeyDetector::KeyDetector (double sampleRate, juce::int64 lengthInSamples, int numChannels, double windowSeconds)
    : channels (juce::jmax (1, numChannels))
{
    // This returns before length is set up, so finish() gives the empty result.
    if (lengthInSamples <= 0 || ! (sampleRate > 0.0) || ! std::isfinite (sampleRate))
        return;

    rate = sampleRate;
    const double duration = (double) lengthInSamples / sampleRate;
    const double w = (windowSeconds > 0.0 && windowSeconds < duration) ? windowSeconds : duration;
    // The window is centred: a 300 s track with a 60 s window gives a lead of 120 s. The 1e18 caps
    // keep the conversions to int64 in range.
    const double lead = duration > w ? (duration - w) / 2.0 : 0.0;
    start = (juce::int64) juce::jmin (lead * sampleRate, 1.0e18);
    const auto windowSamples = juce::jmin ((juce::int64) juce::jmin (w * sampleRate, 1.0e18), lengthInSamples - start);

    // A window shorter than one frame also returns before length is set, so no key is found.
    if (windowSamples < frameSize)
        return;

    length = juce::jmin (windowSamples, TrackAnalysis::maxAnalysedSamples);
    const auto tuningFrames = (int) juce::jmin ((juce::int64) maxTuningFrames, (length - frameSize) / tuningHop + 1);
    // The number of samples covered by the tuning frames spaced tuningHop apart (at most
    // maxTuningFrames of them); append buffers exactly this many samples before tuning.
    tuningSpan = (tuningFrames - 1) * tuningHop + frameSize;

    hann.resize (frameSize);
    for (int j = 0; j < frameSize; ++j)
        hann[(size_t) j] = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) j / 4095.0f);

    // Both groups get buffers for maxFrames frames up front, so queueing and transforming frames
    // do not resize them.
    for (auto& group : groups)
    {
        group.frames.assign ((size_t) MagnitudeSpectra::maxFrames * frameSize, 0.0f);
        group.magnitudes.assign ((size_t) MagnitudeSpectra::maxFrames * MagnitudeSpectra::numBins, 0.0f);
        group.localSums.assign (MagnitudeSpectra::numBins, 0.0);
        group.contributions.assign ((size_t) MagnitudeSpectra::maxFrames * MagnitudeSpectra::numBins, 0.0);
    }
    head.reserve ((size_t) tuningSpan);
    frame.assign (frameSize, 0.0f);
}

void KeyDetector::mixToMono (const float* const* channelData, int numChannels, int offset, int numSamples, float* mono) noexcept
{
    // The sum of the channels divided by their count.
    if (numChannels <= 1)
    {
        std::memcpy (mono, channelData[0] + offset, sizeof (float) * (size_t) numSamples);
    }
    else if (numChannels == 2)
    {
        const float* left = channelData[0] + offset;
        const float* right = channelData[1] + offset;
        const auto two = _mm_set1_ps (2.0f);
        int j = 0;
        for (; j + 4 <= numSamples; j += 4)
            _mm_storeu_ps (mono + j, _mm_div_ps (_mm_add_ps (_mm_loadu_ps (left + j), _mm_loadu_ps (right + j)), two));
        for (; j < numSamples; ++j)
            mono[j] = (left[j] + right[j]) / 2.0f;
    }
    else
    {
        const float divisor = (float) numChannels;
        for (int j = 0; j < numSamples; ++j)
        {
            float s = channelData[0][offset + j];
            for (int c = 1; c < numChannels; ++c)
                s += channelData[c][offset + j];
            mono[j] = s / divisor;
        }
    }
}

void KeyDetector::addSamples (const float* const* channelData, int numSamples)
{
    // addSamples and addMonoSamples differ only in how a span is filled; offset is the position
    // within the caller's block.
    append (numSamples, [&] (float* dest, int offset, int count) { mixToMono (channelData, channels, offset, count, dest); });
}

void KeyDetector::addMonoSamples (const float* mono, int numSamples)
{
    append (numSamples, [&] (float* dest, int offset, int count) { std::memcpy (dest, mono + offset, sizeof (float) * (size_t) count); });
}

template <typename Fill>
void KeyDetector::append (int numSamples, Fill&& fill)
{
    int i = 0;

    // Samples beyond the window are dropped once received reaches length.
    while (i < numSamples && received < length)
    {
        float* dest;
        int take;

        if (! tuned)
        {
            // Before tuning, samples go into head, capped so that head never grows past
            // tuningSpan.
            take = (int) juce::jmin ((juce::int64) (numSamples - i), (juce::int64) tuningSpan - (juce::int64) head.size());
            const auto old = head.size();
            head.resize (old + (size_t) take);
            dest = head.data() + old;
        }
        else
        {
            take = (int) juce::jmin ((juce::int64) (numSamples - i), (juce::int64) (frameSize - frameFill));
            dest = frame.data() + frameFill;
        }

        take = (int) juce::jmin ((juce::int64) take, length - received);
        fill (dest, i, take);
        i += take;
        received += take;

        if (! tuned)
        {
            // Tuning runs on every frame in head first, because the chroma tables depend on the
            // reference A it measures. Then every chroma frame that fits in head is queued at
            // chromaHop. The unfinished tail moves into frame, so later frames continue on the
            // same hop grid. Swapping with an empty vector frees head's memory.
            if ((int) head.size() == tuningSpan)
            {
                runTuning ((tuningSpan - frameSize) / tuningHop + 1);

                int offset = 0;
                for (; offset + frameSize <= tuningSpan; offset += chromaHop)
                    queueChromaFrame (head.data() + offset);

                frameFill = tuningSpan - offset;
                std::memcpy (frame.data(), head.data() + offset, sizeof (float) * (size_t) frameFill);
                std::vector<float>().swap (head);
            }
        }
        else
        {
            frameFill += take;

            if (frameFill == frameSize)
            {
                queueChromaFrame (frame.data());
                // The last frameSize - chromaHop samples move to the front, so consecutive frames
                // overlap and start chromaHop samples apart.
                std::memmove (frame.data(), frame.data() + chromaHop, sizeof (float) * (size_t) (frameSize - chromaHop));
                frameFill = frameSize - chromaHop;
            }
        }
    }
}

void KeyDetector::windowFrame (const float* samples, FrameGroup& group)
{
    // Four at a time (frameSize is a multiple of four): the same products.
    float* dest = group.frames.data() + (size_t) group.count++ * frameSize;
    const float* window = hann.data();
    for (int j = 0; j < frameSize; j += 4)
        _mm_storeu_ps (dest + j, _mm_mul_ps (_mm_loadu_ps (samples + j), _mm_loadu_ps (window + j)));
}

void KeyDetector::transformGroup (FrameGroup& group)
{
    // compute takes one input and one output pointer per frame; only the first count entries are
    // filled.
    const float* in[MagnitudeSpectra::maxFrames] {};
    float* out[MagnitudeSpectra::maxFrames] {};
    for (int f = 0; f < group.count; ++f)
    {
        in[f] = group.frames.data() + (size_t) f * frameSize;
        out[f] = group.magnitudes.data() + (size_t) f * MagnitudeSpectra::numBins;
    }
    group.spectra.compute (in, group.count, out);
}

void KeyDetector::runTuning (int numFrames)
{
    // Set first so that append sends later samples to frame instead of head, including when
    // finish() calls this with a partial span.
    tuned = true;
    double histogram[100] {};
    const int firstBin = (int) juce::jmax (2.0, juce::jmin (std::floor (450560.0 / rate), 4096.0));
    // The bounds keep k - 1 at least 1 and k + 1 at most 2047 for the neighbour tests. When
    // firstBin exceeds lastBin, no peak is counted.
    const int lastBin  = (int) juce::jmin (std::ceil (7208960.0 / rate), 2046.0);
    // groups[0] serves as scratch before any chroma frame is queued; its count is reset so it
    // starts chroma collection empty.
    auto& work = groups[0];
    const int batch = work.spectra.framesPerBatch();

    for (int first = 0; first < numFrames; first += batch)
    {
        const int count = juce::jmin (batch, numFrames - first);
        work.count = 0;
        for (int f = 0; f < count; ++f)
            windowFrame (head.data() + (size_t) (first + f) * tuningHop, work);
        transformGroup (work);
        work.count = 0;

        for (int f = 0; f < count; ++f)
        {
        const float* mag = work.magnitudes.data() + (size_t) f * MagnitudeSpectra::numBins;

        for (int k = firstBin; k <= lastBin; ++k)
        {
            if (mag[k] > mag[k - 1] && mag[k] > mag[k + 1] && mag[k] > 0.001f)
            {
                const double m = 12.0 * std::log2 (((double) k * rate / 4096.0) / 440.0) + 69.0;
                // A local maximum is filed by its deviation from the nearest semitone. A peak at
                // MIDI pitch 69.13 lands in bin floor(13 + 50) = 63. The deviation of +0.5 would
                // give 100, which the clamp folds into 99.
                const int bin = juce::jlimit (0, 99, (int) std::floor ((m - std::round (m)) * 100.0 + 50.0));
                histogram[bin] += std::sqrt ((double) mag[k]);
            }
        }
        }
    }

    // Bin 50 (0 cents) remains when no bin is above zero; strict > keeps the lowest of equal bins.
    int b = 50;
    double top = 0.0;
    for (int i = 0; i < 100; ++i)
    {
        if (histogram[i] > top)
        {
            top = histogram[i];
            b = i;
        }
    }

    double cents = 0.0;
    if (histogram[b] > 0.01)
    {
        const double a = histogram[juce::jmax (b - 1, 0)], c = histogram[juce::jmin (b + 1, 99)];
        const double q = a - 2.0 * histogram[b] + c;
        // A parabola through the peak and its neighbours shifts it by (a - c) / 2q. With a = 1,
        // peak 3 and c = 2, q is -3 and the shift is +1/6 cent towards the larger neighbour.
        cents = (double) (b - 50) + (std::abs (q) > 1.0e-9 ? (a - c) * 0.5 / q : 0.0);
    }

    tuningCents = (float) cents;
    // For +10 cents, referenceA = 440 * 2^(10/1200), about 442.55 Hz; the chroma tables are then
    // built around it.
    referenceA = 440.0 * std::pow (2.0, (double) tuningCents / 1200.0);
    prepareChromaTables();
}

void KeyDetector::prepareChromaTables()
{
    binPitchClass.assign (frameSize / 2 + 1, 0);
    binWeight.assign (frameSize / 2 + 1, 0.0);
    binIsBass.assign (frameSize / 2 + 1, 0);
    chromaFirstBin = frameSize / 2 + 1;
    // First starts past last, so that if no bin falls within 35 to 2800 Hz, the chroma loops cover
    // no bins.
    chromaLastBin = 0;

    for (int k = 1; k <= frameSize / 2; ++k)
    {
        const double f = (double) k * rate / 4096.0;
        if (f < 35.0 || f > 2800.0)
            continue;

        chromaFirstBin = juce::jmin (chromaFirstBin, k);
        chromaLastBin = juce::jmax (chromaLastBin, k);

        const double m = 12.0 * std::log2 (f / referenceA) + 69.0;
        const double d = std::abs (m - std::round (m)) / 0.22;
        binPitchClass[(size_t) k] = (int) (((std::lround (m) % 12) + 12) % 12);
        // Each bin takes the pitch class of its nearest semitone, with MIDI 69 at referenceA
        // giving class 9. Its weight is a Gaussian of the distance in semitones with width 0.22: 1
        // on pitch, about 0.52 a quarter semitone off, about 0.08 half a semitone off.
        binWeight[(size_t) k] = std::exp (-0.5 * d * d);
        binIsBass[(size_t) k] = f <= 220.0 ? 1 : 0;
    }
}

void KeyDetector::queueChromaFrame (const float* samples)
{
    auto& group = groups[collecting];
    windowFrame (samples, group);

    // A full group goes to groupFull; a partial one waits for more frames or for
    // flushChromaFrames.
    if (group.count == group.spectra.framesPerBatch())
        groupFull();
}

void KeyDetector::groupFull()
{
    // When the helper is free, it takes the full group and collection switches to the other group,
    // so this thread keeps windowing frames meanwhile. The threads touch different groups, and the
    // helper is created on first use.
    if (helperAllowed && handedOver < 0)
    {
        if (helper == nullptr)
            helper = std::make_unique<HelperThread>();

        handedOver = collecting;
        helper->start ([this, index = collecting] { computeContributions (groups[index]); });
        collecting = 1 - collecting;
        return;
    }

    // The group on the helper holds earlier frames: it is added first.
    auto& group = groups[collecting];
    // The helper still holds a group, or is not allowed, so this group is computed here.
    // collecting stays on it, and addContributions empties it for reuse.
    computeContributions (group);
    collectHelper();
    addContributions (group);
}

void KeyDetector::collectHelper()
{
    if (handedOver < 0)
        return;

    // Blocks until the helper has finished that group, before its terms are read.
    helper->wait();
    addContributions (groups[handedOver]);
    handedOver = -1;
}

void KeyDetector::flushChromaFrames()
{
    // The helper's group holds earlier frames than the partial group, so it is added first.
    collectHelper();

    auto& group = groups[collecting];
    if (group.count > 0)
    {
        computeContributions (group);
        addContributions (group);
    }
}

void KeyDetector::computeContributions (FrameGroup& group)
{
    transformGroup (group);

    // Uses only the group's own buffers and the read-only bin tables, which lets it run on the
    // helper.
    for (int f = 0; f < group.count; ++f)
        contributionsOf (group.magnitudes.data() + (size_t) f * MagnitudeSpectra::numBins,
                         group.localSums.data(),
                         group.contributions.data() + (size_t) f * MagnitudeSpectra::numBins);
}

void KeyDetector::addContributions (FrameGroup& group)
{
    // Frame by frame, bin by bin upwards: the chroma sums take their terms in
    // the order of a frame-at-a-time analysis.
    for (int f = 0; f < group.count; ++f)
    {
        const double* contributions = group.contributions.data() + (size_t) f * MagnitudeSpectra::numBins;

        for (int k = chromaFirstBin; k <= chromaLastBin; ++k)
        {
            const double ug = contributions[k];
            if (ug <= 0.0)
                continue;

            const int p = binPitchClass[(size_t) k];

            if (binIsBass[(size_t) k] != 0)
            {
                // Bass bins count 1.5 times. A treble bin also adds 0.22 of its term to the pitch
                // class five semitones up: p = 7 feeds classes 7 and 0.
                bass[p] += ug * 1.5;
            }
            else
            {
                treble[p] += ug;
                treble[(p + 5) % 12] += ug * 0.22;
            }
        }

        // finish() needs at least four of these frames to choose a key.
        ++chromaFrames;
    }

    group.count = 0;
}

void KeyDetector::contributionsOf (const float* mag, double* localSums, double* contributions) const noexcept
{
    constexpr int lastSpectrumBin = frameSize / 2;
    constexpr int reach = 16;   // the local mean spans 2 * reach + 1 bins

    // Whitening against the mean of the 33 surrounding bins. Each sum adds its
    // bins in ascending order; away from the spectrum's ends eight bins' sums
    // are built side by side, each lane adding exactly the same terms in the
    // same order as the plain loop.
    auto plainSum = [mag] (int k)
    {
        const int lo = juce::jmax (1, k - reach), hi = juce::jmin (lastSpectrumBin, k + reach);
        double sum = 0.0;
        for (int i = lo; i <= hi; ++i)
            sum += mag[i];
        return sum;
    };

    const int interiorFirst = juce::jmax (chromaFirstBin, 1 + reach);
    // Interior bins have all 33 neighbours within 1 .. lastSpectrumBin; the last vector load reads
    // up to bin k + 7 + reach, so it stays in the spectrum.
    const int interiorLast = juce::jmin (chromaLastBin, lastSpectrumBin - reach);
    int k = chromaFirstBin;

    for (; k <= chromaLastBin && k < interiorFirst; ++k)
        localSums[k] = plainSum (k);

    for (; k + 7 <= interiorLast; k += 8)
    {
        __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
        const float* base = mag + k - reach;

        for (int j = 0; j <= 2 * reach; ++j)
        {
            const __m128 low = _mm_loadu_ps (base + j), high = _mm_loadu_ps (base + j + 4);
            // Lane i of the four accumulators sums mag[k + i - reach + j] for j = 0 .. 32,
            // converted to double as in plainSum. movehl brings each load's upper two floats down
            // for conversion.
            a0 = _mm_add_pd (a0, _mm_cvtps_pd (low));
            a1 = _mm_add_pd (a1, _mm_cvtps_pd (_mm_movehl_ps (low, low)));
            a2 = _mm_add_pd (a2, _mm_cvtps_pd (high));
            a3 = _mm_add_pd (a3, _mm_cvtps_pd (_mm_movehl_ps (high, high)));
        }

        _mm_storeu_pd (localSums + k, a0);
        _mm_storeu_pd (localSums + k + 2, a1);
        _mm_storeu_pd (localSums + k + 4, a2);
        _mm_storeu_pd (localSums + k + 6, a3);
    }

    // Bins left over after the last group of eight, and those near the top edge, use the plain
    // sum.
    for (; k <= chromaLastBin; ++k)
        localSums[k] = plainSum (k);

    for (k = chromaFirstBin; k <= chromaLastBin; ++k)
    {
        const int lo = juce::jmax (1, k - reach), hi = juce::jmin (lastSpectrumBin, k + reach);
        // Near the ends the span is clipped, so the divisor is the number of bins actually summed:
        // at k = 5 that is bins 1 .. 21, 21 of them.
        const double mean = localSums[k] / (double) (hi - lo + 1);

        // u x g, or 0 for a bin that adds nothing (u <= 0; g is never 0).
        const double u = mag[k] > 1.25 * mean ? mag[k] - mean : 0.15 * mag[k];
        contributions[k] = u > 0.0 ? u * binWeight[(size_t) k] : 0.0;
    }
}

KeyAnalysis KeyDetector::finish()
{
    KeyAnalysis result;

    // The result keeps its defaults: "--" text, keyIndex -1 and 0 cents.
    if (length <= 0)
        return result;

    if (! tuned)
    {
        // The delivery stopped inside the tuning span: use the frames that are complete.
        const int available = (int) head.size();
        // The stream stopped short. Tuning uses the complete frames in head, and none when head
        // holds less than one frame, which gives 0 cents. Samples after the last whole chroma
        // frame are unused.
        runTuning (available >= frameSize ? juce::jmin (maxTuningFrames, (available - frameSize) / tuningHop + 1) : 0);

        for (int offset = 0; offset + frameSize <= available; offset += chromaHop)
            queueChromaFrame (head.data() + offset);
    }

    flushChromaFrames();

    result.tuningCents = tuningCents;

    // Under four chroma frames, only the tuning is reported.
    if (chromaFrames < 4)
        return result;

    chooseKey (treble, bass, result);
    return result;
}

void KeyDetector::chooseKey (const double* treble, const double* bass, KeyAnalysis& result)
{
    double trebleNorm[12], bassNorm[12];
    double trebleTop = 0.0, bassTop = 0.0;
    for (int p = 0; p < 12; ++p)
    {
        trebleTop = juce::jmax (trebleTop, treble[p]);
        bassTop = juce::jmax (bassTop, bass[p]);
    }

    // All-zero treble gives no key; result keeps its "--" fields. Zero bass only drops the bass
    // boost.
    if (trebleTop <= 0.0)
        return;

    for (int p = 0; p < 12; ++p)
    {
        trebleNorm[p] = treble[p] / trebleTop;
        bassNorm[p] = bassTop > 0.0 ? bass[p] / bassTop : 0.0;
    }

    // The best and the true second-best score: a candidate that beats the
    // second but not the best becomes the second.
    double best = -std::numeric_limits<double>::infinity();
    double second = best;
    int bestTonic = 0;
    bool bestMinor = false;

    for (int t = 0; t < 12; ++t)
    {
        for (int minor = 0; minor < 2; ++minor)
        {
            const double r = correlation (trebleNorm, minor != 0 ? minorProfile : majorProfile, t);
            // Bass at the tonic raises a score by up to 55 percent: r = 0.8 with bassNorm 1 scores
            // 1.24 and beats r = 0.9 with no bass. Major is tried before minor at each tonic, and
            // strict > keeps the first of equal scores.
            const double score = (1.0 + 0.55 * bassNorm[t]) * r;

            if (score > best)
            {
                second = best;
                best = score;
                bestTonic = t;
                bestMinor = minor != 0;
            }
            else if (score > second)
            {
                second = score;
            }
        }
    }

    result.keyIndex = bestTonic;
    result.isMinor = bestMinor;
    result.camelot = KeyAnalysis::camelotOf (bestTonic, bestMinor);
    result.keyName = KeyAnalysis::nameOf (bestTonic, bestMinor);
    result.display = result.camelot + " / " + result.keyName;
    // The lead over the runner-up, relative to the best score but never below 0.12: best 0.9 and
    // second 0.81 give 0.1; best 0.05 and second 0.02 give 0.25.
    result.confidence = (float) juce::jlimit (0.0, 1.0, (best - second) / juce::jmax (std::abs (best), 0.12));
}
