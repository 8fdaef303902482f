// Time of DjMixer::process per 512-frame block at 48 kHz with both effect
// chains full (all six effects), the DJ filters and EQ working, both channels
// cued and the headphone blend on. Prints the mean and the 99.9th percentile
// as a share of the block's real-time budget.
#include "engine/mixing/DjMixer.h"
#include "tests/engine/mixing/MixerTestSetup.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main()
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    constexpr int warmUp = 500;
    constexpr int measured = 20000;
    // One block of 512 frames lasts 1000 × 512 / 48000 ≈ 10.67 ms, and each time below is reported
    // as a share of this.
    const double budgetMs = 1000.0 * block / rate;

    DjMixer mixer;
    mixer.prepare (rate, block);
    // The filters, EQ, cue and crossfader are set after the effects are switched on and before the
    // first process call, so every timed block runs with all of them.
    switchAllEffectsOn (mixer, 0.5f, 0.6f);
    mixer.channel1.filter = -0.4f;
    mixer.channel2.filter = 0.4f;
    mixer.channel1.eqLow = 0.3f;
    mixer.channel2.eqHigh = 0.8f;
    mixer.channel1.cue = true;
    mixer.channel2.cue = true;
    mixer.cueMix = 0.5f;
    mixer.crossfader = 0.2f;
    mixer.deckBpm1 = 126.0f;
    mixer.deckBpm2 = 124.0f;

    // Two seconds of noise per deck, read round-robin so that the content changes.
    const int sourceLength = (int) rate * 2;
    juce::AudioBuffer<float> source1 (2, sourceLength), source2 (2, sourceLength);
    juce::Random random (42);
    for (auto* b : { &source1, &source2 })
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < sourceLength; ++i)
                b->setSample (ch, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

    // These buffers hold one block each: the two deck inputs are refilled before every call, and
    // master and cue receive the mixer's output.
    juce::AudioBuffer<float> deck1 (2, block), deck2 (2, block), master (2, block), cue (2, block);
    std::vector<double> times;
    times.reserve (measured);
    int position = 0;
    for (int i = 0; i < warmUp + measured; ++i)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            deck1.copyFrom (ch, 0, source1, ch, position, block);
            deck2.copyFrom (ch, 0, source2, ch, position, block);
        }
        // Wrapping at sourceLength - block keeps each 512-frame copy inside the source. With 96000
        // frames, position stays at or below 95487, so the copy ends by frame 95998. Because 95488
        // is not a multiple of 512, later passes start at other offsets.
        position = (position + block) % (sourceLength - block);

        // Only the process call is timed, so the copies into deck1 and deck2 are left out.
        const auto start = std::chrono::steady_clock::now();
        mixer.process (deck1, deck2, master, cue, block);
        const auto end = std::chrono::steady_clock::now();
        // The warm-up blocks run through the mixer but are not recorded, so the first blocks stay
        // out of the statistics.
        if (i >= warmUp)
            times.push_back (std::chrono::duration<double, std::milli> (end - start).count());
    }

    double sum = 0.0;
    for (auto t : times)
        sum += t;
    const double mean = sum / (double) times.size();
    std::sort (times.begin(), times.end());
    // With 20000 sorted times, the index is (size_t)(0.999 × 19999) = 19979, which leaves 20
    // slower blocks above it.
    const double p999 = times[(size_t) (0.999 * (double) (times.size() - 1))];
    const double worst = times.back();

    std::printf ("DjMixer::process, 512 frames at 48 kHz, 2 chains x 3 slots (echo, reverb, flanger | phaser, crusher, gate),\n"
                 "filters, EQ, cue and headphone blend on; %d blocks after %d warm-up blocks\n", measured, warmUp);
    std::printf ("budget per block: %.2f ms\n", budgetMs);
    std::printf ("mean:   %.4f ms = %.2f %% of budget\n", mean, 100.0 * mean / budgetMs);
    std::printf ("p99.9:  %.4f ms = %.2f %% of budget\n", p999, 100.0 * p999 / budgetMs);
    std::printf ("worst:  %.4f ms = %.2f %% of budget\n", worst, 100.0 * worst / budgetMs);
    std::printf ("target: the whole engine callback (decks, mixer, pads, recorder) well under 100 %%; the mixer a small share\n");
    return 0;
}
