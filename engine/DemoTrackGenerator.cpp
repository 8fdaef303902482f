/*
 * Renders short drum, bass and chord loops at 44100 Hz and writes each one as a 16-bit stereo WAV
 * with title and artist tags. Each beat adds a kick, an off-beat hi-hat and a bass note, plus a
 * snare on every second beat and a chord on every fourth. The summed signal is then soft-clipped
 * with tanh. The noise generator has a fixed seed, so every run produces the same samples.
 */
#include "engine/DemoTrackGenerator.h"

#include <cmath>
#include <random>

namespace
{
    constexpr double demoRate = 44100.0;
    constexpr double twoPi = juce::MathConstants<double>::twoPi;

    // Adds one voice of `length` samples from `start`, stopping at the end of
    // the buffer; value (τ) gives the left and right sample at τ seconds.
    template <typename Voice>
    void addVoice (juce::AudioBuffer<float>& buffer, int start, int length, Voice&& value)
    {
        // The buffer needs at least two channels. Voices are added, so one voice's tail mixes into
        // the next.
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        const int end = juce::jmin (buffer.getNumSamples(), start + length);

        for (int i = start; i < end; ++i)
        {
            // t counts seconds from the voice's own start, so each decaying envelope begins at its
            // peak.
            const auto lr = value ((double) (i - start) / demoRate);
            left[i] += (float) lr.first;
            right[i] += (float) lr.second;
        }
    }

    std::pair<double, double> both (double v) { return { v, v }; }

    double bassFrequency (const juce::String& style, int beat)
    {
        if (style == "latin")
        {
            // Latin: one note per beat, repeating every four beats; beat 5 gives notes[1] = 146.8
            // Hz.
            static constexpr double notes[] = { 110.0, 146.8, 164.8, 130.8 };
            return notes[beat % 4];
        }

        // Other styles: the root changes every four beats and the line repeats every sixteen; beat
        // 5 gives roots[1] = 65.4 Hz.
        static constexpr double roots[] = { 65.4, 65.4, 77.78, 87.3 };
        return roots[(beat / 4) % 4];
    }

    juce::AudioBuffer<float> renderDemo (double bpm, int bars, const juce::String& style)
    {
        const double beat = 60.0 / bpm;
        const int beats = bars * 4;
        // For example, 124 BPM and 16 bars give 64 beats × 0.48387 s × 44100 ≈ 1365677 samples.
        const int length = (int) (beats * beat * demoRate);

        // jmax keeps a zero or negative bar count from asking for a negative-sized buffer.
        juce::AudioBuffer<float> buffer (2, juce::jmax (length, 0));
        buffer.clear();

        std::mt19937 random (1337);
        // The top 24 bits of each 32-bit draw, scaled to [0, 1) and then to [-1, 1).
        auto noise = [&random] { return ((double) (random() >> 8) * (1.0 / 16777216.0)) * 2.0 - 1.0; };

        for (int h = 0; h < beats; ++h)
        {
            const int s = (int) (h * beat * demoRate);

            // Kick: a sine sweeping down from 170 Hz toward 40 Hz, lasting 11025 samples (0.25 s).
            addVoice (buffer, s, 11025, [] (double t)
            {
                return both (std::sin (twoPi * (40.0 + 130.0 * std::exp (-28.0 * t)) * t) * std::exp (-14.0 * t) * 0.75);
            });

            // Hi-hat: a noise burst half a beat after each beat, 3528 samples (0.08 s), louder on
            // the right.
            addVoice (buffer, (int) ((h * beat + 0.5 * beat) * demoRate), 3528, [&noise] (double t)
            {
                const double v = noise() * std::exp (-45.0 * t) * 0.35;
                return std::make_pair (v * 0.8, v * 1.2);
            });

            // Snare on odd beats (the second and fourth of each bar): noise plus a 180 Hz tone,
            // 7938 samples (0.18 s).
            if (h % 2 == 1)
                addVoice (buffer, s, 7938, [&noise] (double t)
                {
                    return both (noise() * std::exp (-18.0 * t) * 0.4
                                 + std::sin (twoPi * 180.0 * t) * std::exp (-25.0 * t) * 0.3);
                });

            const double f = bassFrequency (style, h);
            // Bass lasts 0.8 of a beat: the note plus its octave at 0.3 of its level.
            addVoice (buffer, s, (int) (0.8 * beat * demoRate), [f] (double t)
            {
                return both ((std::sin (twoPi * 2.0 * f * t) * 0.3 + std::sin (twoPi * f * t)) * std::exp (-6.0 * t) * 0.3);
            });

            // A three-note chord once a bar on the bar's first beat, lasting 1.5 beats and
            // slightly louder on the right.
            if (h % 4 == 0)
                addVoice (buffer, s, (int) (1.5 * beat * demoRate), [] (double t)
                {
                    double chord = 0.0;

                    for (double frequency : { 261.6, 329.6, 392.0 })
                        chord += std::sin (twoPi * frequency * t) * 0.12;

                    const double v = chord * std::exp (-3.5 * t);
                    return std::make_pair (v * 0.9, v * 1.1);
                });
        }

        // tanh bounds the sum of overlapping voices to (-1, 1), rounding off peaks instead of
        // leaving them to clip when written as 16-bit.
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* data = buffer.getWritePointer (ch);

            for (int i = 0; i < buffer.getNumSamples(); ++i)
                data[i] = std::tanh (data[i]);
        }

        return buffer;
    }
}

juce::File synthesiseDemoTrack (const juce::File& folder, const juce::String& fileName,
                                const juce::String& title, const juce::String& artist,
                                double bpm, int bars, const juce::String& style)
{
    folder.createDirectory();
    const auto file = folder.getChildFile (fileName);

    // An existing file over 1000 bytes counts as already written and is returned unchanged, even
    // if bpm, style or tags differ.
    if (file.existsAsFile() && file.getSize() > 1000)
        return file;

    const auto audio = renderDemo (bpm, bars, style);

    // A smaller leftover file is deleted first, since FileOutputStream appends to an existing
    // file.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);

    // The path is returned even on failure, so callers must check whether the file exists.
    if (stream->failedToOpen())
        return file;

    // JUCE's WAV writer stores tags only under the RIFF INFO keys, which is
    // where tag readers look for a WAV's title and artist.
    juce::StringPairArray metadata;
    metadata.set (juce::WavAudioFormat::riffInfoTitle, title);
    metadata.set (juce::WavAudioFormat::riffInfoArtist, artist);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), demoRate, 2, 16, metadata, 0));

    if (writer == nullptr)
    {
        // The stream is still owned here, so it is closed before the partial file is removed.
        stream.reset();
        file.deleteFile();
        return file;
    }

    // Once createWriterFor succeeds, the writer owns the stream and deletes it, so the unique_ptr
    // must give it up.
    stream.release();
    // The WAV is completed when writer is destroyed at return.
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    return file;
}

void createDemoTracks (const juce::File& folder, std::vector<juce::File>& out)
{
    // out is emptied first, so it ends with exactly these two paths in this order, whether or not
    // each file could be written.
    out.clear();
    out.push_back (synthesiseDemoTrack (folder, "Dravik_Latin_Tech_Groove.wav", "Dravik Latin Tech Groove",
                                        "Dravik", 124.0, 16, "latin"));
    out.push_back (synthesiseDemoTrack (folder, "Sunset_Beach_House_Mix.wav", "Sunset Beach House Mix",
                                        "Razi Vozezov", 126.0, 16, "house"));
}
