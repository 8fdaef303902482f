/*
 * Writes a one-second 1 kHz sine file at several rates, loads it into pad 0 converted to another
 * output rate, and plays the pad to its end. The left channel that was played is then checked for
 * pitch, level, trailing silence and sudden jumps. The helper calls trigger once, then calls
 * process in blocks until the pad's playing flag drops.
 */
#include "engine/formats/EngineAudioFormats.h"
#include "engine/mixing/SamplerBank.h"
#include "support/SignalMeasure.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <vector>

namespace
{
    // Plays pad 0 to its end in blocks of 480 and returns the left channel.
    std::vector<float> playToEnd (SamplerBank& bank)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> master (2, 480);
        // Trigger must come before the loop, which only runs while the pad reports playing, so the
        // output is a whole number of 480-sample blocks covering the sample.
        bank.trigger (0);

        while (bank.pads[0].playing.load())
        {
            master.clear();
            bank.process (master, 480);
            out.insert (out.end(), master.getReadPointer (0), master.getReadPointer (0) + 480);
        }

        return out;
    }
}

TEST (SamplerBankAudio, ConvertedSamplePlaysAtTheFilesPitchAndDuration)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tone.wav");

    struct Case { double fileRate; double outputRate; };

    for (auto c : { Case { 44100.0, 48000.0 }, Case { 48000.0, 44100.0 }, Case { 22050.0, 48000.0 } })
    {
        SCOPED_TRACE (juce::String (c.fileRate) + " -> " + juce::String (c.outputRate));
        ASSERT_TRUE (testaudio::writeSineWav (file, c.fileRate, 2, (int) c.fileRate, 1000.0, 0.5f));

        SamplerBank bank;
        bank.level = 1.0f;
        ASSERT_TRUE (bank.loadSample (0, file, formats, c.outputRate));

        const auto out = playToEnd (bank);
        const int length = bank.pads[0].sample.getNumSamples();
        // A one-second file becomes outputRate samples plus 64 of appended silence, for example
        // 48064 at 48 kHz.
        EXPECT_EQ (length, (int) c.outputRate + 64);

        // Measure well inside the tone, away from the resampler's start and the fade.
        const size_t from = 2000, count = (size_t) c.outputRate - 4000;
        EXPECT_NEAR (measure::cents (measure::toneFrequency (out.data() + from, count, c.outputRate), 1000.0), 0.0, 1.0);
        // A sine of amplitude 0.5 played at level 1 has RMS 0.5/√2 ≈ 0.354.
        EXPECT_NEAR (measure::rms (out.data() + from, count), 0.5 / std::sqrt (2.0), 0.01);
        // Duration: one second of tone, then silence.
        EXPECT_LT (measure::peak (out.data() + length - 64, 64), 0.01);
        EXPECT_LT (measure::maxStep (out.data(), (size_t) length), 0.1);
    }
}
