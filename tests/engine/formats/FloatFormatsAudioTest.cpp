/*
 * Checks that float layouts other than 32-bit float WAV play a 1 kHz, half-scale stereo tone
 * correctly on both a deck and a sampler pad. The layouts are AIFF-C at 32 and 64 bits, 64-bit WAV
 * with the plain float tag, and 64-bit WAV in extensible form. floatToneFile builds the tag-3 WAV
 * through DamagedAudioFixtures and the others with ffmpeg. Both tests measure frequency and level
 * of the rendered output against the tone.
 */
#include "engine/formats/EngineAudioFormats.h"
#include "engine/mixing/SamplerBank.h"

#include "engine/formats/AudioFileFixtures.h"
#include "engine/playback/DeckTestSetup.h"
#include "support/SignalMeasure.h"

#include "DamagedAudioFixtures.h"

#include <gtest/gtest.h>

namespace
{
    using F = DamagedAudioFixtures;

    constexpr double tone = 1000.0;
    constexpr double amplitude = 0.5;

    // A 3 s stereo tone of 1 kHz at half scale in the given float layout.
    juce::File floatToneFile (const juce::String& name)
    {
        const auto file = F::folder().getChildFile (name);

        // ffmpeg writes 64-bit float WAV in extensible form, so the plain tag-3 variant is built
        // byte by byte instead.
        if (name.endsWith ("-tag3-f64.wav"))
        {
            F::WavFormat f;
            f.tag = 3;
            f.bits = 64;
            return F::write (name, F::wav (f, F::floatTone (2, 3 * 44100, 44100, tone, amplitude, 64)));
        }

        juce::StringArray encoding;
        if (name.endsWith ("-fl32.aif"))
            encoding = { "-c:a", "pcm_f32be", "-f", "aiff" };
        else if (name.endsWith ("-fl64.aif"))
            encoding = { "-c:a", "pcm_f64be", "-f", "aiff" };
        else
            encoding = { "-c:a", "pcm_f64le", "-f", "wav" };   // WAVE_FORMAT_EXTENSIBLE, float sub-format

        // Both channels carry the same 0.5-amplitude, 1 kHz sine at 44.1 kHz for 3 s.
        juce::StringArray arguments { "-f", "lavfi", "-i",
                                      "aevalsrc=0.5*sin(2*PI*1000*t)|0.5*sin(2*PI*1000*t):s=44100:d=3" };
        arguments.addArray (encoding);
        arguments.add (file.getFullPathName());
        EXPECT_TRUE (AudioFileFixtures::runFfmpeg (arguments));
        return file;
    }

    const char* const floatFiles[] = { "tone-fl32.aif", "tone-fl64.aif", "tone-tag3-f64.wav", "tone-extensible-f64.wav" };
}

TEST (FloatFormats, AiffCFloatAnd64BitFloatWavPlayTheirToneOnADeck)
{
    for (auto* name : floatFiles)
    {
        SCOPED_TRACE (name);
        const auto file = floatToneFile (name);

        DeckRig rig (48000.0, 512);
        ASSERT_TRUE (rig.loadAndPlay (file, false, 0.5, 0.1)) << rig.deck.getLoadError();
        // Three seconds, within 1e-9, whatever the layout.
        EXPECT_NEAR (rig.deck.durationSeconds.load(), 3.0, 1e-9);

        // One second of output at 48 kHz.
        const auto out = rig.render (48000);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* data = out.getReadPointer (ch);
            EXPECT_NEAR (measure::toneFrequency (data, 48000, 48000.0), tone, 0.5);
            // The RMS of a sine of amplitude 0.5 is 0.5 / √2, about 0.354.
            EXPECT_NEAR (measure::rms (data, 48000), amplitude / std::sqrt (2.0), 0.01);
            EXPECT_NEAR (measure::peak (data, 48000), amplitude, 0.02);
        }
    }
}

TEST (FloatFormats, AiffCFloatAnd64BitFloatWavPlayTheirToneOnAPad)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    for (auto* name : floatFiles)
    {
        SCOPED_TRACE (name);
        SamplerBank bank;
        ASSERT_TRUE (bank.loadSample (0, floatToneFile (name), formats, 48000.0)) << bank.getLoadError();
        bank.level = 1.0f;
        bank.trigger (0);

        // The middle second of the pad's three.
        std::vector<float> left;
        juce::AudioBuffer<float> master (2, 480);
        for (int block = 0; block < 200; ++block)
        {
            master.clear();
            bank.process (master, 480);
            // Blocks 50 to 149 of 480 frames give 48000 samples, from 0.5 s to 1.5 s at 48 kHz.
            if (block >= 50 && block < 150)
                left.insert (left.end(), master.getReadPointer (0), master.getReadPointer (0) + 480);
        }

        EXPECT_NEAR (measure::toneFrequency (left, 48000.0), tone, 0.5);
        EXPECT_NEAR (measure::rms (left), amplitude / std::sqrt (2.0), 0.01);
    }
}
