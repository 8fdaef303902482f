// The engine's master through its audio callback: whatever the pads add on
// top of the mix, what leaves for the outputs (and the recorder) is finite
// and within full scale, and a pad holding values beyond any real level is
// not heard at all.
#include "engine/AudioEngine.h"
#include "support/FakeDevice.h"
#include "support/SamplerPads.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace
{
    // Every pad sample and every render uses this one rate, matching the fake device, so 4800
    // samples is a tenth of a second.
    constexpr double rate = 48000.0;

    // Fills both channels from the same function of the frame index. At the default 2 s that is
    // 96000 frames, longer than either render, so no pad runs out while it is being measured.
    juce::AudioBuffer<float> padSample (const std::function<float (int)>& value, double seconds = 2.0)
    {
        juce::AudioBuffer<float> b (2, (int) (seconds * rate));
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < b.getNumSamples(); ++i)
                b.setSample (ch, i, value (i));
        return b;
    }

    float sineAt (double frequency, float amplitude, int i)
    {
        return amplitude * (float) std::sin (2.0 * M_PI * frequency * i / rate);
    }

    // Calls the callback in 512-frame blocks without waiting for any deck read-ahead, since only
    // pads sound here. It returns left followed by right in one vector, so each check covers both
    // channels; 1.5 s gives 72000 frames per channel.
    std::vector<float> render (AudioEngine& engine, double seconds)
    {
        const int total = (int) (seconds * rate), block = 512;
        std::vector<float> left ((size_t) total), right ((size_t) total);
        juce::AudioIODeviceCallbackContext context {};
        for (int done = 0; done < total; done += block)
        {
            const int n = juce::jmin (block, total - done);
            float* outs[] = { left.data() + done, right.data() + done };
            engine.audioDeviceIOCallbackWithContext (nullptr, 0, outs, 2, n, context);
        }
        left.insert (left.end(), right.begin(), right.end());
        return left;
    }

    // Written as not (abs(x) <= limit) so that NaN, whose comparisons are all false, fails along
    // with infinities and values past the limit.
    bool finiteAndWithin (const std::vector<float>& v, float limit)
    {
        for (auto x : v)
            if (! (std::abs (x) <= limit))
                return false;
        return true;
    }
}

TEST (AudioEngineGuard, EightLoudPadsAtFullLevelStayWithinFullScale)
{
    AudioEngine engine;
    FakeDevice device (2, 512, rate);
    engine.audioDeviceAboutToStart (&device);
    // A bank level of 2 with eight 0.9-amplitude sines at 220, 440, up to 1760 Hz sums far beyond
    // full scale, which the master must bring under 1.
    engine.sampler.level = 2.0f;
    for (int p = 0; p < SamplerBank::numPads; ++p)
    {
        installPad (engine.sampler, p, padSample ([p] (int i) { return sineAt (220.0 * (p + 1), 0.9f, i); }));
        engine.sampler.trigger (p);
    }

    const auto out = render (engine, 1.5);
    EXPECT_TRUE (finiteAndWithin (out, 1.0f));
    // Turned down, not cut: the loudest pad's tone is still there near full scale.
    EXPECT_GT (measure::rms (out.data() + 4800, 48000), 0.3);
    engine.audioDeviceStopped();
}

TEST (AudioEngineGuard, APadBeyondAnyRealLevelIsNotHeardBesideARealOne)
{
    // Three ways a pad can hold impossible values: alternating samples near the float maximum, a
    // sine scaled to 1e30, and a mix of infinities and NaNs.
    const std::function<float (int)> absurd[] = {
        [] (int i) { return (i & 1) != 0 ? 3.0e38f : -3.0e38f; },
        [] (int i) { return 1.0e30f * (float) std::sin (2.0 * M_PI * 440.0 * i / rate); },
        [] (int i) { return i % 3 == 0 ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::quiet_NaN(); },
    };
    for (const auto& value : absurd)
    {
        // A fresh engine for each case, so nothing left over from one absurd pad carries into the
        // next.
        AudioEngine engine;
        FakeDevice device (2, 512, rate);
        engine.audioDeviceAboutToStart (&device);
        installPad (engine.sampler, 0, padSample (value));
        installPad (engine.sampler, 1, padSample ([] (int i) { return sineAt (660.0, 0.5f, i); }));
        engine.sampler.trigger (0);
        engine.sampler.trigger (1);

        const auto out = render (engine, 1.0);
        // ASSERT ends the loop at the first case that lets a non-finite or over-full-scale sample
        // through.
        ASSERT_TRUE (finiteAndWithin (out, 1.0f));
        // Pad 1 alone: 0.5 at the bank's level of 0.8.
        EXPECT_NEAR (measure::levelAtFrequencyDb (out.data() + 4800, 38400, rate, 660.0), measure::toDb (0.4), 0.3);
        // A peak under 0.41, just above pad 1's 0.4, shows that not even a single spike from pad 0
        // reaches the output.
        EXPECT_LT (measure::peak (out.data(), out.size()), 0.41);
        engine.audioDeviceStopped();
    }
}
