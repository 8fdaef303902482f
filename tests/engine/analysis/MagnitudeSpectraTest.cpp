/*
 * Checks that MagnitudeSpectra's batched transform gives byte-identical magnitude spectra to its
 * JUCE FFT path. testFrames builds ten frames of different kinds. The test then feeds every run of
 * consecutive frames, for every group size up to a full batch, through both paths in the narrow
 * and the wide lane layout.
 */
#include "engine/analysis/MagnitudeSpectra.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
    // Frames of several kinds and levels: noise, tones, a click, silence, tiny values.
    std::vector<std::vector<float>> testFrames()
    {
        std::vector<std::vector<float>> frames;
        juce::Random random (99);
        const int n = MagnitudeSpectra::size;

        // Ten frame kinds: uniform noise, windowed tones, a single click at 1000, all zeros, noise
        // near 1e-6, a windowed sawtooth, a constant, loud windowed noise and a windowed
        // alternating-sign signal.
        for (int kind = 0; kind < 10; ++kind)
        {
            std::vector<float> f ((size_t) n, 0.0f);
            for (int j = 0; j < n; ++j)
            {
                // A Hann taper that starts at zero on sample 0; only the windowed kinds use it.
                const float hann = 0.5f - 0.5f * std::cos (2.0f * juce::MathConstants<float>::pi * (float) j / 4095.0f);
                switch (kind)
                {
                    case 0:  f[(size_t) j] = random.nextFloat() * 2.0f - 1.0f; break;
                    case 1:  f[(size_t) j] = hann * (float) std::sin (0.0731 * j); break;
                    case 2:  f[(size_t) j] = hann * (0.3f * (float) std::sin (0.21 * j) + 0.01f * (float) std::sin (1.7 * j)); break;
                    case 3:  f[(size_t) j] = j == 1000 ? 1.0f : 0.0f; break;
                    case 4:  break;
                    case 5:  f[(size_t) j] = (random.nextFloat() - 0.5f) * 1.0e-6f; break;
                    case 6:  f[(size_t) j] = hann * (float) (j % 64) / 64.0f; break;
                    case 7:  f[(size_t) j] = 1.0f; break;
                    case 8:  f[(size_t) j] = hann * (random.nextFloat() - 0.5f) * 30.0f; break;
                    default: f[(size_t) j] = (j % 2 == 0 ? 1.0f : -1.0f) * hann; break;
                }
            }
            frames.push_back (std::move (f));
        }
        return frames;
    }
}

TEST (MagnitudeSpectra, SideBySideTransformEqualsTheFrameworkBitForBit)
{
    // ASSERT stops the test here, so the comparisons below only run once the exactness check
    // passes.
    ASSERT_TRUE (MagnitudeSpectra::batchedTransformIsExact());

    const auto frames = testFrames();

    // Four lanes (SSE) and, where the processor has AVX, eight; in groups of one
    // to a full batch, every frame in every lane.
    for (bool wide : { false, true })
    {
    MagnitudeSpectra spectra (wide);
    SCOPED_TRACE (spectra.framesPerBatch());

    for (int group = 1; group <= spectra.framesPerBatch(); ++group)
    {
        // Every start position that fits: with ten frames and a group of 4, first runs from 0 to
        // 6.
        for (size_t first = 0; first + (size_t) group <= frames.size(); ++first)
        {
            std::vector<std::vector<float>> batched ((size_t) group, std::vector<float> (MagnitudeSpectra::numBins));
            std::vector<std::vector<float>> plain = batched;
            // Fixed arrays of maxFrames pointers; only the first `group` entries are set and
            // passed on.
            const float* in[MagnitudeSpectra::maxFrames];
            float* outBatched[MagnitudeSpectra::maxFrames];
            float* outPlain[MagnitudeSpectra::maxFrames];
            for (int f = 0; f < group; ++f)
            {
                in[f] = frames[first + (size_t) f].data();
                outBatched[f] = batched[(size_t) f].data();
                outPlain[f] = plain[(size_t) f].data();
            }

            spectra.computeBatched (in, group, outBatched);
            spectra.computeWithJuce (in, group, outPlain);

            // memcmp compares raw bytes, so even a sign-of-zero or rounding difference counts as a
            // mismatch, which float equality would not catch.
            for (int f = 0; f < group; ++f)
                ASSERT_EQ (0, std::memcmp (batched[(size_t) f].data(), plain[(size_t) f].data(),
                                           sizeof (float) * MagnitudeSpectra::numBins))
                    << "group " << group << " frame " << first + (size_t) f;
        }
    }
    }
}
