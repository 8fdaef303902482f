// Why the key lock runs Rubber Band's finer engine with the short window:
// for each engine configuration, the cost of one 512-frame block at 48 kHz
// and how cleanly a sustained two-note chord (A4 + E5) survives a key-locked
// tempo change (what is left after removing both notes, 43 ms frames, in dB
// below the notes), with the start pad each needs (its share of the delay).
#include <rubberband/RubberBandStretcher.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

using RubberBand::RubberBandStretcher;

namespace
{
    constexpr double rate = 48000.0, pi = 3.14159265358979323846;
    constexpr int block = 512;
    constexpr double notes[2] = { 440.0, 659.255 };

    // Least-squares fit of one sinusoid of known frequency; removes it from
    // residual and returns its power.
    double removeTone (std::vector<double>& residual, double frequency)
    {
        // These are the sums of the normal equations for fitting a·sin + b·cos at the given
        // frequency to the residual.
        double ss = 0, sc = 0, cc = 0, xs = 0, xc = 0;
        for (size_t i = 0; i < residual.size(); ++i)
        {
            const double s = std::sin (2 * pi * frequency * (double) i / rate), c = std::cos (2 * pi * frequency * (double) i / rate);
            ss += s * s; cc += c * c; sc += s * c; xs += residual[i] * s; xc += residual[i] * c;
        }
        // Cramer's rule solves the 2×2 normal equations for the sine and cosine amplitudes a and
        // b.
        const double det = ss * cc - sc * sc, a = (xs * cc - xc * sc) / det, b = (xc * ss - xs * sc) / det;
        for (size_t i = 0; i < residual.size(); ++i)
            residual[i] -= a * std::sin (2 * pi * frequency * (double) i / rate) + b * std::cos (2 * pi * frequency * (double) i / rate);
        // A sinusoid with amplitude √(a² + b²) has mean power (a² + b²) / 2.
        return (a * a + b * b) / 2;
    }

    struct Result { double meanMs, residualDb; size_t pad; };

    Result measure (int engineOptions, double speed)
    {
        // The time ratio is 1/speed, and a pitch scale of 1.0 keeps the key. At speed 1.08 the
        // ratio is about 0.926, so the output is shorter than the input. With threading off, all
        // the work runs in the calling thread, where it is timed.
        RubberBandStretcher stretch ((size_t) rate, 2, RubberBandStretcher::OptionProcessRealTime
                                         | RubberBandStretcher::OptionThreadingNever | engineOptions, 1.0 / speed, 1.0);
        // 8192 is also the size of the input buffers. A block feeds at most about 553 frames (512
        // × 1.08), well within that.
        stretch.setMaxProcessSize (8192);
        const size_t pad = stretch.getPreferredStartPad();
        std::vector<float> in0 (8192, 0.0f), in1 (8192, 0.0f), out0 (65536), out1 (65536);
        {
            const float* z[2] = { in0.data(), in1.data() };
            // The preferred start pad is fed as silence before any signal, and its cost is not
            // timed.
            stretch.process (z, pad, false);
        }

        // These output frames come before the signal lines up, so they are dropped from what is
        // kept.
        long discard = (long) stretch.getStartDelay();
        double carry = 0.0, phase[2] = { 0.0, 0.0 }, total = 0.0;
        // Twelve seconds of input: 48000 × 12 / 512 = 1125 blocks.
        const int blocks = (int) (rate * 12.0 / block);
        std::vector<float> kept;
        for (int b = 0; b < blocks; ++b)
        {
            // The frames fed per block follow block × speed, and the rounding error carries to the
            // next block. At speed 1.06, wanted is 542.72, so k = 543 and carry = −0.28. The next
            // block wants 542.44, so k = 542 and carry = 0.44. The feed averages 542.72 frames per
            // block.
            const double wanted = block * speed + carry;
            const int k = (int) std::floor (wanted + 0.5);
            carry = wanted - k;
            for (int i = 0; i < k; ++i)
            {
                const float v = 0.3f * (float) (std::sin (phase[0]) + std::sin (phase[1]));
                phase[0] += 2 * pi * notes[0] / rate;
                phase[1] += 2 * pi * notes[1] / rate;
                // Both channels carry the same chord, and only channel 0 is analysed.
                in0[(size_t) i] = in1[(size_t) i] = v;
            }
            const float* in[2] = { in0.data(), in1.data() };
            // The timed span covers process and every retrieve that follows it in the same block.
            const auto start = std::chrono::steady_clock::now();
            stretch.process (in, (size_t) k, false);
            int available;
            while ((available = stretch.available()) > 0)
            {
                float* out[2] = { out0.data(), out1.data() };
                // Each retrieve is capped at the output buffers' 65536 frames, and the loop
                // repeats until nothing is available.
                const long got = (long) stretch.retrieve (out, (size_t) std::min (available, 65536));
                if (got <= 0)
                    break;
                const long skip = std::min (discard, got);
                discard -= skip;
                // Only output after the midpoint (block 563 onward) is kept, up to four seconds of
                // it, so the stretcher's start is not analysed.
                if (b > blocks / 2 && kept.size() < (size_t) (rate * 4))
                    kept.insert (kept.end(), out0.begin() + skip, out0.begin() + got);
            }
            total += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        }

        double tones = 0, rest = 0;
        int frames = 0;
        // 2048 frames at 48 kHz is about 42.7 ms, the 43 ms frames.
        const size_t frame = 2048;
        for (size_t o = 0; o + frame <= kept.size(); o += frame, ++frames)
        {
            std::vector<double> residual (kept.begin() + (long) o, kept.begin() + (long) (o + frame));
            for (double f : notes)
                tones += removeTone (residual, f);
            double r = 0;
            for (double v : residual)
                r += v * v;
            rest += r / (double) frame;
        }
        // The summed residual power over the summed note power, in dB. If the residual is a
        // thousandth of the notes, the result is −30 dB, and more negative values are cleaner.
        return { total / blocks, 10.0 * std::log10 (rest / tones), pad };
    }
}

int main()
{
    struct Config { const char* name; int options; };
    const Config configs[] = {
        { "R2 (faster)", RubberBandStretcher::OptionEngineFaster },
        { "R3 (finer)", RubberBandStretcher::OptionEngineFiner },
        { "R3 (finer), short window", RubberBandStretcher::OptionEngineFiner | RubberBandStretcher::OptionWindowShort },
    };
    // The speeds sit on both sides of 1.0, so both slowing down and speeding up are measured.
    const double speeds[] = { 0.92, 0.96, 1.06, 1.08 };
    const double budgetMs = 1000.0 * block / rate;

    std::printf ("Rubber Band engines, one deck, 512 frames at 48 kHz (budget %.2f ms)\n", budgetMs);
    std::printf ("%-28s %6s %10s %9s %16s\n", "engine", "speed", "ms/block", "budget", "chord residual");
    for (const auto& c : configs)
    {
        size_t pad = 0;
        for (double s : speeds)
        {
            const auto r = measure (c.options, s);
            // The pad reported for each configuration is the one from its last speed.
            pad = r.pad;
            std::printf ("%-28s %6.2f %10.3f %8.1f%% %13.1f dB\n", c.name, s, r.meanMs, 100.0 * r.meanMs / budgetMs, r.residualDb);
        }
        std::printf ("%-28s start pad %zu frames (%.1f ms)\n", "", pad, 1000.0 * (double) pad / rate);
    }
    std::printf ("(lower residual is cleaner; the deck uses the last configuration)\n");
    return 0;
}
