/*
 * Computes magnitude spectra of 4096-sample real frames in one of two ways. Several frames can go
 * at once through a SIMD radix-4 FFT with one frame per vector lane, or frames can go one by one
 * through juce::dsp::FFT. The batched path rebuilds the framework's twiddle table and butterfly
 * arithmetic so its output can be compared bit for bit, and a one-time probe on seeded random
 * frames decides which path compute takes. Frames are transposed into interleaved complex values,
 * transformed by recursive decimation in time, and each lane's first numBins magnitudes are
 * scattered back to the caller's per-frame arrays. Four lanes use SSE; eight use AVX only when
 * allowed and the running CPU reports it.
 */
#include "engine/analysis/MagnitudeSpectra.h"

#include <immintrin.h>

#include <cmath>
#include <cstring>

namespace
{
    // size is 4^6 = 4096 complex points; the four-way recursion below depends on it being a power
    // of four.
    constexpr int size = MagnitudeSpectra::size;

    // The framework's forward twiddle table for this size, built the same way.
    struct Twiddles
    {
        float re[size], im[size];

        // Only the first quarter of exp(-2πi·k/size) calls cos and sin; the rest is copied by
        // symmetry, so mirrored entries carry exactly the same rounding.
        Twiddles()
        {
            const auto factor = -2.0 * juce::MathConstants<double>::pi / (double) size;

            for (int i = 0; i < size / 4; ++i)
            {
                const auto phase = i * factor;
                re[i] = (float) std::cos (phase);
                im[i] = (float) std::sin (phase);
            }

            // A quarter turn further on, cos becomes the earlier sine and sin the negated earlier
            // cosine; e.g. entry size/4 + 1 takes re from im[1] and im from -re[1].
            for (int i = size / 4; i < size / 2; ++i)
            {
                re[i] = im[i - size / 4];
                im[i] = -re[i - size / 4];
            }

            // The half-turn entry is set exactly to -1 rather than computed.
            re[size / 2] = -1.0f;
            im[size / 2] = 0.0f;

            // The upper half is the conjugate of the lower half mirrored about size/2, e.g. entry
            // size - 1 takes re[1] and -im[1].
            for (int i = size / 2; i < size; ++i)
            {
                const int index = size / 2 - (i - size / 2);
                re[i] = re[index];
                im[i] = -im[index];
            }
        }
    };

    const Twiddles& twiddles()
    {
        // A function-local static: built once on first use, with initialisation made thread-safe
        // by the language, and shared by both widths.
        static const Twiddles table;
        return table;
    }

    // One complex value per lane: real parts in re, imaginary parts in im.
    struct Lanes { __m128 re, im; };

    // Value index occupies eight floats, four real parts then four imaginary parts, one lane per
    // frame; the aligned load needs base + 8·index on a 16-byte boundary.
    inline Lanes load (const float* base, int index) noexcept
    {
        return { _mm_load_ps (base + 8 * index), _mm_load_ps (base + 8 * index + 4) };
    }

    inline void store (float* base, int index, Lanes v) noexcept
    {
        _mm_store_ps (base + 8 * index, v.re);
        _mm_store_ps (base + 8 * index + 4, v.im);
    }

    // (a.re + i a.im) * (b.re + i b.im) as the compiler expands a complex<float>
    // product: real = a.re*b.re - a.im*b.im, imaginary = a.re*b.im + a.im*b.re.
    inline Lanes multiply (Lanes a, float bre, float bim) noexcept
    {
        // The scalar twiddle is broadcast, so every frame in the batch is rotated by the same
        // factor.
        const auto br = _mm_set1_ps (bre), bi = _mm_set1_ps (bim);
        return { _mm_sub_ps (_mm_mul_ps (a.re, br), _mm_mul_ps (a.im, bi)),
                 _mm_add_ps (_mm_mul_ps (a.re, bi), _mm_mul_ps (a.im, br)) };
    }

    inline Lanes add (Lanes a, Lanes b) noexcept { return { _mm_add_ps (a.re, b.re), _mm_add_ps (a.im, b.im) }; }
    inline Lanes sub (Lanes a, Lanes b) noexcept { return { _mm_sub_ps (a.re, b.re), _mm_sub_ps (a.im, b.im) }; }

    // The framework's radix-4 butterfly (forward direction).
    void butterfly4 (float* data, int stride, int length) noexcept
    {
        // Combines four quarter-length sub-spectra at i, i+length, i+2·length and i+3·length; the
        // twiddle indices advance by stride, 2·stride and 3·stride, so at stride 1 the fourth
        // input of i = 10 is rotated by entry 30.
        const auto& tw = twiddles();
        int t1 = 0, t2 = 0, t3 = 0;

        for (int i = 0; i < length; ++i)
        {
            const auto s0 = multiply (load (data, i + length), tw.re[t1], tw.im[t1]);
            const auto s1 = multiply (load (data, i + 2 * length), tw.re[t2], tw.im[t2]);
            const auto s2 = multiply (load (data, i + 3 * length), tw.re[t3], tw.im[t3]);
            const auto s3 = add (s0, s2);
            const auto s4 = sub (s0, s2);
            auto d = load (data, i);
            const auto s5 = sub (d, s1);

            d = add (d, s1);
            store (data, i + 2 * length, sub (d, s3));
            store (data, i, add (d, s3));
            // The quarter and three-quarter outputs add s4 rotated by -i and +i: (re, im)·(-i) =
            // (im, -re), hence s4's parts swapped with opposite signs.
            store (data, i + length, { _mm_add_ps (s5.re, s4.im), _mm_sub_ps (s5.im, s4.re) });
            store (data, i + 3 * length, { _mm_sub_ps (s5.re, s4.im), _mm_add_ps (s5.im, s4.re) });

            t1 += stride;
            t2 += 2 * stride;
            t3 += 3 * stride;
        }
    }

    // The framework's recursive decimation in time, size = 4^6.
    void transform (const float* input, float* output, int stride, int length) noexcept
    {
        // Base case: copies the four inputs spaced stride values apart (eight floats each) into
        // consecutive output values for the butterfly below.
        if (length == 1)
        {
            for (int j = 0; j < 4; ++j)
                std::memcpy (output + 8 * j, input + 8 * (j * stride), 8 * sizeof (float));
        }
        else
        {
            // Sub-transform j reads every fourth value from offset j and writes a contiguous block
            // of length values; from 1024 the lengths go 256, 64, 16, 4, 1.
            for (int j = 0; j < 4; ++j)
                transform (input + 8 * (j * stride), output + 8 * (j * length), stride * 4, length / 4);
        }

        // The butterfly works in place on output once its four blocks are complete; input is only
        // read, so the two buffers must not overlap.
        butterfly4 (output, stride, length);
    }

    // |z| as the C library's hypotf computes it: the root, in double precision,
    // of the exact squares' sum, rounded to single precision.
    inline __m128 magnitude (Lanes v) noexcept
    {
        // Each pair of lanes is widened to double; squares of single-precision values are exact in
        // double, leaving rounding to the sum, the root and the final narrowing.
        const auto reLo = _mm_cvtps_pd (v.re), imLo = _mm_cvtps_pd (v.im);
        const auto reHi = _mm_cvtps_pd (_mm_movehl_ps (v.re, v.re)), imHi = _mm_cvtps_pd (_mm_movehl_ps (v.im, v.im));
        const auto lo = _mm_cvtpd_ps (_mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (reLo, reLo), _mm_mul_pd (imLo, imLo))));
        const auto hi = _mm_cvtpd_ps (_mm_sqrt_pd (_mm_add_pd (_mm_mul_pd (reHi, reHi), _mm_mul_pd (imHi, imHi))));
        return _mm_movelh_ps (lo, hi);
    }


    // The same transform eight frames wide (AVX): values of 16 floats, eight
    // real parts then eight imaginary parts.
    struct WideLanes { __m256 re, im; };

    // Unaligned accesses, so the wide buffers need no 32-byte alignment. The target attribute
    // enables AVX for these functions alone; they may run only when cpuHasAvx is true, which the
    // constructor checks before choosing eight lanes.
    __attribute__ ((target ("avx"))) inline WideLanes loadWide (const float* base, int index) noexcept
    {
        return { _mm256_loadu_ps (base + 16 * index), _mm256_loadu_ps (base + 16 * index + 8) };
    }

    __attribute__ ((target ("avx"))) inline void storeWide (float* base, int index, __m256 re, __m256 im) noexcept
    {
        _mm256_storeu_ps (base + 16 * index, re);
        _mm256_storeu_ps (base + 16 * index + 8, im);
    }

    __attribute__ ((target ("avx"))) inline WideLanes multiplyWide (WideLanes a, float bre, float bim) noexcept
    {
        const auto br = _mm256_set1_ps (bre), bi = _mm256_set1_ps (bim);
        return { _mm256_sub_ps (_mm256_mul_ps (a.re, br), _mm256_mul_ps (a.im, bi)),
                 _mm256_add_ps (_mm256_mul_ps (a.re, bi), _mm256_mul_ps (a.im, br)) };
    }

    // The same operations and twiddle indices as butterfly4, applied lane by lane to eight frames.
    __attribute__ ((target ("avx"))) void butterfly4Wide (float* data, int stride, int length) noexcept
    {
        const auto& tw = twiddles();
        int t1 = 0, t2 = 0, t3 = 0;

        for (int i = 0; i < length; ++i)
        {
            const auto s0 = multiplyWide (loadWide (data, i + length), tw.re[t1], tw.im[t1]);
            const auto s1 = multiplyWide (loadWide (data, i + 2 * length), tw.re[t2], tw.im[t2]);
            const auto s2 = multiplyWide (loadWide (data, i + 3 * length), tw.re[t3], tw.im[t3]);
            const auto s3re = _mm256_add_ps (s0.re, s2.re), s3im = _mm256_add_ps (s0.im, s2.im);
            const auto s4re = _mm256_sub_ps (s0.re, s2.re), s4im = _mm256_sub_ps (s0.im, s2.im);
            auto d = loadWide (data, i);
            const auto s5re = _mm256_sub_ps (d.re, s1.re), s5im = _mm256_sub_ps (d.im, s1.im);

            d.re = _mm256_add_ps (d.re, s1.re);
            d.im = _mm256_add_ps (d.im, s1.im);
            storeWide (data, i + 2 * length, _mm256_sub_ps (d.re, s3re), _mm256_sub_ps (d.im, s3im));
            storeWide (data, i, _mm256_add_ps (d.re, s3re), _mm256_add_ps (d.im, s3im));
            storeWide (data, i + length, _mm256_add_ps (s5re, s4im), _mm256_sub_ps (s5im, s4re));
            storeWide (data, i + 3 * length, _mm256_sub_ps (s5re, s4im), _mm256_add_ps (s5im, s4re));

            t1 += stride;
            t2 += 2 * stride;
            t3 += 3 * stride;
        }
    }

    // The same recursion as transform, with values of 16 floats.
    __attribute__ ((target ("avx"))) void transformWide (const float* input, float* output, int stride, int length) noexcept
    {
        if (length == 1)
        {
            for (int j = 0; j < 4; ++j)
                std::memcpy (output + 16 * j, input + 16 * (j * stride), 16 * sizeof (float));
        }
        else
        {
            for (int j = 0; j < 4; ++j)
                transformWide (input + 16 * (j * stride), output + 16 * (j * length), stride * 4, length / 4);
        }

        butterfly4Wide (output, stride, length);
    }

    __attribute__ ((target ("avx"))) void magnitudesWide (const float* data, float* const* magnitudes, int numFrames) noexcept
    {
        // Holds one bin's eight magnitudes before they are scattered; lanes past numFrames are
        // dropped.
        alignas (32) float lane[8];

        for (int k = 0; k < MagnitudeSpectra::numBins; ++k)
        {
            const auto v = loadWide (data, k);
            // Each 128-bit half of a register holds four frames; both halves are widened to
            // doubles for the same root-in-double as magnitude.
            const auto reLo = _mm256_cvtps_pd (_mm256_castps256_ps128 (v.re)), reHi = _mm256_cvtps_pd (_mm256_extractf128_ps (v.re, 1));
            const auto imLo = _mm256_cvtps_pd (_mm256_castps256_ps128 (v.im)), imHi = _mm256_cvtps_pd (_mm256_extractf128_ps (v.im, 1));
            const auto lo = _mm256_cvtpd_ps (_mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (reLo, reLo), _mm256_mul_pd (imLo, imLo))));
            const auto hi = _mm256_cvtpd_ps (_mm256_sqrt_pd (_mm256_add_pd (_mm256_mul_pd (reHi, reHi), _mm256_mul_pd (imHi, imHi))));
            _mm_store_ps (lane, lo);
            _mm_store_ps (lane + 4, hi);

            for (int f = 0; f < numFrames; ++f)
                magnitudes[f][k] = lane[f];
        }
    }

    // A compiler builtin that asks the running CPU, not the compile target.
    bool cpuHasAvx()
    {
        return __builtin_cpu_supports ("avx");
    }

    // Runs one batch of seeded random frames through the batched path and through juce::dsp::FFT,
    // and reports whether every magnitude is bit-identical. Frame f is scaled by 10^-f (frame 2
    // lies in [-0.01, 0.01)) so rounding is tried at several scales. If wide is asked for on a CPU
    // without AVX, the four-lane path is probed again.
    bool probeExactness (bool wide)
    {
        MagnitudeSpectra spectra (wide);
        juce::dsp::FFT fft (MagnitudeSpectra::order);
        juce::Random random (12345);

        // The framework's frequency-only transform works in place on 2·size floats, hence
        // expected's length.
        std::vector<float> frames[MagnitudeSpectra::maxFrames], expected (2 * size), got[MagnitudeSpectra::maxFrames];
        const float* in[MagnitudeSpectra::maxFrames] {};
        float* out[MagnitudeSpectra::maxFrames] {};
        const int count = spectra.framesPerBatch();

        for (int f = 0; f < count; ++f)
        {
            frames[f].resize (size);
            for (int j = 0; j < size; ++j)
                frames[f][(size_t) j] = (random.nextFloat() * 2.0f - 1.0f) * (f == 0 ? 1.0f : std::pow (10.0f, (float) -f));
            got[f].resize (MagnitudeSpectra::numBins);
            in[f] = frames[f].data();
            out[f] = got[f].data();
        }

        spectra.computeBatched (in, count, out);

        for (int f = 0; f < count; ++f)
        {
            std::fill (expected.begin(), expected.end(), 0.0f);
            std::copy (frames[f].begin(), frames[f].end(), expected.begin());
            // Zero upper half as in computeWithJuce; only the first numBins outputs are compared.
            fft.performFrequencyOnlyForwardTransform (expected.data(), true);
            // memcmp compares bit patterns, so a one-ulp difference, or -0 against +0, fails the
            // probe.
            if (std::memcmp (expected.data(), got[f].data(), sizeof (float) * MagnitudeSpectra::numBins) != 0)
                return false;
        }

        return true;
    }
}

// Each of the size complex values takes 2·lanes floats, e.g. 65536 floats per buffer with eight
// lanes.
MagnitudeSpectra::MagnitudeSpectra (bool allowWideLanes)
    : lanes (allowWideLanes && cpuHasAvx() ? 8 : 4),
      work (2 * size, 0.0f), lanesIn ((size_t) (2 * lanes * size), 0.0f), lanesOut ((size_t) (2 * lanes * size), 0.0f)
{
}

// Computed once per process on the first call; later calls return the cached answer.
bool MagnitudeSpectra::batchedTransformIsExact()
{
    // Both widths are checked: either may be in use.
    static const bool exact = probeExactness (false) && probeExactness (true);
    return exact;
}

void MagnitudeSpectra::compute (const float* const* frames, int numFrames, float* const* magnitudes)
{
    // The fallback gives the framework's own values, transforming one frame at a time.
    if (batchedTransformIsExact())
        computeBatched (frames, numFrames, magnitudes);
    else
        computeWithJuce (frames, numFrames, magnitudes);
}

void MagnitudeSpectra::computeBatched (const float* const* frames, int numFrames, float* const* magnitudes)
{
    // Lanes past numFrames are zero-filled, transformed and discarded.
    jassert (numFrames >= 1 && numFrames <= lanes);

    if (lanes == 8)
    {
        // Two groups of four frames, each transposed into half of the eight lanes.
        float* in = lanesIn.data();
        const auto zero = _mm_setzero_ps();
        // Frames 4·half to 4·half+3 fill lanes 4·half to 4·half+3; a null source marks a frame
        // past numFrames, e.g. with numFrames = 5, half 1 has one real frame and three zero lanes.
        for (int half = 0; half < 2; ++half)
        {
            const float* src[4];
            for (int f = 0; f < 4; ++f)
                src[f] = 4 * half + f < numFrames ? frames[4 * half + f] : nullptr;

            // Reads four samples per frame at once, so size must be a multiple of four; the
            // caller's frames may be unaligned.
            for (int j = 0; j < size; j += 4)
            {
                __m128 r[4];
                for (int f = 0; f < 4; ++f)
                    r[f] = src[f] != nullptr ? _mm_loadu_ps (src[f] + j) : zero;
                // Before the transpose r[f] holds samples j..j+3 of frame f; after it r[m] holds
                // sample j+m of all four frames, one value's real parts.
                _MM_TRANSPOSE4_PS (r[0], r[1], r[2], r[3]);
                for (int m = 0; m < 4; ++m)
                {
                    // Real parts go to slots 4·half.. of the eight; the matching imaginary slots
                    // are zeroed since the input is real.
                    _mm_storeu_ps (in + 16 * (j + m) + 4 * half, r[m]);
                    _mm_storeu_ps (in + 16 * (j + m) + 8 + 4 * half, zero);
                }
            }
        }

        // Top level: stride 1 and length size/4, four interleaved quarter transforms.
        transformWide (in, lanesOut.data(), 1, size / 4);
        magnitudesWide (lanesOut.data(), magnitudes, numFrames);
        return;
    }

    // Interleave: value j holds the four frames' sample j as real parts, imaginary 0.
    float* in = lanesIn.data();
    // A full batch of four uses the transposed load; fewer frames take the per-sample fill.
    if (numFrames == 4)
    {
        const auto zero = _mm_setzero_ps();
        for (int j = 0; j < size; j += 4)
        {
            auto r0 = _mm_loadu_ps (frames[0] + j), r1 = _mm_loadu_ps (frames[1] + j);
            auto r2 = _mm_loadu_ps (frames[2] + j), r3 = _mm_loadu_ps (frames[3] + j);
            _MM_TRANSPOSE4_PS (r0, r1, r2, r3);
            store (in, j,     { r0, zero });
            store (in, j + 1, { r1, zero });
            store (in, j + 2, { r2, zero });
            store (in, j + 3, { r3, zero });
        }
    }
    else for (int j = 0; j < size; ++j)
    {
        float* v = in + 8 * j;
        for (int f = 0; f < 4; ++f)
        {
            // Absent frames and every imaginary part are zero.
            v[f] = f < numFrames ? frames[f][j] : 0.0f;
            v[4 + f] = 0.0f;
        }
    }

    transform (in, lanesOut.data(), 1, size / 4);

    alignas (16) float lane[4];
    // Only bins 0 to numBins-1 are read; lane f of each value goes to frame f.
    for (int k = 0; k < numBins; ++k)
    {
        _mm_store_ps (lane, magnitude (load (lanesOut.data(), k)));
        for (int f = 0; f < numFrames; ++f)
            magnitudes[f][k] = lane[f];
    }
}

void MagnitudeSpectra::computeWithJuce (const float* const* frames, int numFrames, float* const* magnitudes)
{
    for (int f = 0; f < numFrames; ++f)
    {
        // work is reused across frames, so its upper half is zeroed each time: the in-place
        // transform leaves output there.
        std::copy (frames[f], frames[f] + size, work.begin());
        std::fill (work.begin() + size, work.end(), 0.0f);
        fft.performFrequencyOnlyForwardTransform (work.data(), true);
        std::copy (work.begin(), work.begin() + numBins, magnitudes[f]);
    }
}
