// Pads stop and restart without a click, and keep their twelve seconds of
// source at ordinary rates: judged by the signal they add to the master.
#include "engine/formats/EngineAudioFormats.h"
#include "engine/mixing/SamplerBank.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
    constexpr double outputRate = 48000.0;
    constexpr int block = 512;
    constexpr float padLevel = 0.8f, toneLevel = 0.5f;

    juce::File tempFile (const juce::String& name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }

    struct PadRig
    {
        PadRig()
        {
            registerEngineAudioFormats (formats);
            bank.level = padLevel;
        }

        bool loadTone (double fileRate, double seconds, double frequency = 1000.0)
        {
            const auto file = tempFile ("pad_tone_" + juce::String (fileRate, 0) + ".wav");
            return testaudio::writeSineWav (file, fileRate, 2, (int) (seconds * fileRate), frequency, toneLevel)
                   && bank.loadSample (0, file, formats, outputRate);
        }

        // Plays blocks into a fresh master, calling action before block b.
        std::vector<float> play (int blocks, const std::function<void (int)>& action)
        {
            std::vector<float> out;
            juce::AudioBuffer<float> master (2, block);
            for (int b = 0; b < blocks; ++b)
            {
                action (b);
                master.clear();
                bank.process (master, block);
                out.insert (out.end(), master.getReadPointer (0), master.getReadPointer (0) + block);
            }
            return out;
        }

        juce::AudioFormatManager formats;
        SamplerBank bank;
    };

    // What steady play of a 1 kHz pad steps between two samples.
    const double steadyStep = padLevel * toneLevel * 2.0 * std::sin (juce::MathConstants<double>::pi * 1000.0 / outputRate);
}

TEST (SamplerPadFade, StopFadesOverAFewMillisecondsInsteadOfCutting)
{
    PadRig rig;
    ASSERT_TRUE (rig.loadTone (outputRate, 2.0));
    const int stopBlock = 30;
    const auto out = rig.play (40, [&] (int b)
    {
        if (b == 0)
            rig.bank.trigger (0);
        if (b == stopBlock)
            rig.bank.stopAll();
    });

    EXPECT_LT (measure::maxStep (out.data(), out.size()), steadyStep * 1.02) << "a click at the stop";
    const size_t stopAt = (size_t) stopBlock * block;
    EXPECT_GT (measure::peak (out.data() + stopAt, 48), 0.1) << "the sound was cut, not faded";
    EXPECT_LT (measure::peak (out.data() + stopAt + 480, out.size() - stopAt - 480), 1.0e-6)
        << "the pad still sounds 10 ms after the stop";
    EXPECT_FALSE (rig.bank.isSounding());
}

TEST (SamplerPadFade, RetriggerRestartsWithoutAClick)
{
    PadRig rig;
    // 1 kHz, so that the restart falls at another point of the wave.
    ASSERT_TRUE (rig.loadTone (outputRate, 2.0));
    const auto fresh = rig.play (20, [&] (int b) { if (b == 0) rig.bank.trigger (0); });

    PadRig again;
    ASSERT_TRUE (again.loadTone (outputRate, 2.0));
    const int restartBlock = 17;   // 0.181 s in: the wave is at 0.4 x sin(2 pi 181.3) there
    const auto out = again.play (restartBlock + 20, [&] (int b)
    {
        if (b == 0 || b == restartBlock)
            again.bank.trigger (0);
    });

    EXPECT_LT (measure::maxStep (out.data(), out.size()), steadyStep * 1.02) << "a click at the restart";

    // After the few milliseconds of the cross-fade, the pad plays from its
    // beginning, exactly.
    const size_t restartAt = (size_t) restartBlock * block;
    for (size_t i = 480; i < fresh.size(); ++i)
        ASSERT_NEAR (out[restartAt + i], fresh[i], 1.0e-6) << "sample " << i << " after the restart";
    EXPECT_TRUE (again.bank.pads[0].playing.load());
}

TEST (SamplerPadFade, AFileAtAnOrdinaryRateKeepsTwelveSecondsOfOutputRateSamples)
{
    // A 44.1 kHz file at 48 kHz keeps its first 576000 samples: about 13.06
    // seconds of sound, not 12.
    PadRig rig;
    ASSERT_TRUE (rig.loadTone (44100.0, 20.0, 440.0));
    const auto& sample = rig.bank.pads[0].sample;
    EXPECT_EQ (sample.getNumSamples(), (int) (576000.0 * 48000.0 / 44100.0) + SamplerBank::silenceSamples);
    EXPECT_NEAR (rig.bank.getPadLengthSeconds (0), 576000.0 / 44100.0 + 64.0 / 48000.0, 1.0e-4);

    // The tone is still there at 13.0 s of the pad.
    const int at = (int) (13.0 * outputRate);
    EXPECT_GT (measure::peak (sample.getReadPointer (0) + at, 480), 0.45);
}
