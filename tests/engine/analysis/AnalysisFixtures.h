#pragma once

// Synthesised material for the analysis tests: click trains, harmonic chord
// progressions, in-memory readers (including broken ones) and files on disk.

#include "engine/formats/EngineAudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace fixtures
{
    using Channels = std::vector<std::vector<float>>;

    // A reader over float samples held in memory. It can claim a longer length
    // than it holds (the rest reads as silence) and fail every read from a given
    // position on, like a damaged file.
    class MemoryReader : public juce::AudioFormatReader
    {
    public:
        MemoryReader (Channels data, double rate, juce::int64 claimedLength = -1, juce::int64 failFrom = -1)
            : juce::AudioFormatReader (nullptr, "memory"), samples (std::move (data)), failPosition (failFrom)
        {
            sampleRate = rate;
            numChannels = (unsigned int) samples.size();
            bitsPerSample = 32;
            usesFloatingPointData = true;
            lengthInSamples = claimedLength >= 0 ? claimedLength
                                                 : (samples.empty() ? 0 : (juce::int64) samples[0].size());
        }

        bool readSamples (int* const* dest, int numDest, int destOffset, juce::int64 start, int num) override
        {
            if (failPosition >= 0 && start + num > failPosition)
                return false;

            ++reads;
            readStarts.push_back (start);
            readEnds.push_back (start + num);
            for (int c = 0; c < numDest; ++c)
            {
                if (dest[c] == nullptr)
                    continue;
                auto* out = reinterpret_cast<float*> (dest[c]) + destOffset;
                const auto& src = samples[(size_t) c];
                for (int i = 0; i < num; ++i)
                {
                    const auto p = start + i;
                    out[i] = p >= 0 && p < (juce::int64) src.size() ? src[(size_t) p] : 0.0f;
                }
            }
            return true;
        }

        int reads = 0;
        std::vector<juce::int64> readStarts, readEnds;

    private:
        Channels samples;
        juce::int64 failPosition;
    };

    // A click every period seconds: each click an alternating-sign burst that
    // decays with a 15 ms time constant (its rectified form is a clean
    // exponential), over a faint noise floor.
    inline std::vector<float> clickTrain (double rate, double seconds, double period, float level = 0.8f, double firstClick = 0.05)
    {
        std::vector<float> out ((size_t) (rate * seconds), 0.0f);
        juce::Random random (7);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] = (random.nextFloat() - 0.5f) * 2.0e-4f;

        for (double t = firstClick; t < seconds; t += period)
        {
            const auto begin = (size_t) std::llround (t * rate);
            const auto decayLength = (size_t) (rate * juce::jmin (period, 0.3));
            for (size_t j = 0; j < decayLength && begin + j < out.size(); ++j)
            {
                const float v = level * (float) std::exp (-(double) j / (rate * 0.015));
                out[begin + j] += (j % 2 == 0 ? v : -v);
            }
        }
        return out;
    }

    inline double noteFrequency (int midiNote, double cents = 0.0)
    {
        return 440.0 * std::pow (2.0, (midiNote - 69 + cents / 100.0) / 12.0);
    }

    // A chord progression played by a harmonic-rich pad (ten harmonics falling
    // off as 1/n^2, a mellow organ-like tone) with a bass note on each chord's
    // root an octave down; one chord per second.
    // Chords are lists of MIDI notes; cents detunes everything.
    using Progression = std::vector<std::vector<int>>;

    inline std::vector<float> chordProgression (double rate, double seconds, const Progression& chords,
                                                double cents = 0.0)
    {
        std::vector<float> out ((size_t) (rate * seconds), 0.0f);
        const size_t chordLength = (size_t) rate;

        // Every chord sounds the same each time it comes round: synthesise one
        // cycle of the progression and repeat it.
        std::vector<float> cycle (chordLength * chords.size(), 0.0f);

        for (size_t index = 0; index < chords.size(); ++index)
        {
            const auto& chord = chords[index];
            const size_t startSample = index * chordLength, end = startSample + chordLength;

            std::vector<int> voices (chord);
            voices.push_back (chord.front() - 12);

            for (size_t v = 0; v < voices.size(); ++v)
            {
                const double f0 = noteFrequency (voices[v], cents);
                const bool isBass = v + 1 == voices.size();
                const int harmonics = isBass ? 4 : 10;
                const double gain = isBass ? 0.12 : 0.06;

                for (int n = 1; n <= harmonics; ++n)
                {
                    const double f = f0 * n;
                    if (f > rate * 0.45)
                        break;
                    const double step = 2.0 * juce::MathConstants<double>::pi * f / rate;
                    const double amp = gain / (n * n);
                    for (size_t i = startSample; i < end; ++i)
                    {
                        const double t = (double) (i - startSample);
                        const double fade = juce::jmin (1.0, juce::jmin (t, (double) (end - i)) / (rate * 0.01));
                        cycle[i] += (float) (amp * fade * std::sin (step * t + (double) v));
                    }
                }
            }
        }

        for (size_t i = 0; i < out.size(); ++i)
            out[i] = cycle[i % cycle.size()];

        return out;
    }

    // Music-like material: a kick-like click every beat over a looping chord
    // progression (A minor), mixed into the given number of channels with
    // slightly different levels.
    inline Channels musicLike (double rate, double seconds, int numChannels, double bpm = 126.0)
    {
        const Progression chords { { 57, 60, 64 }, { 62, 65, 69 }, { 64, 68, 71 }, { 57, 60, 64 } };
        const auto pad = chordProgression (rate, seconds, chords);
        const auto clicks = clickTrain (rate, seconds, 60.0 / bpm, 0.5f);
        Channels out ((size_t) numChannels, std::vector<float> (pad.size()));
        for (int c = 0; c < numChannels; ++c)
            for (size_t i = 0; i < pad.size(); ++i)
                out[(size_t) c][i] = (0.8f - 0.1f * (float) c) * pad[i] + clicks[i];
        return out;
    }

    // A dance track reduced to what a beat grid is judged on. From downbeat
    // on, every beat has a kick: a body falling from 150 to 50 Hz that
    // decays in about 0.12 s, with a 1.5 ms 4 kHz tick on its attack (the
    // tick is where a listener, and a test, hears the beat). Before the
    // kick, as the intro of many tracks: introBars bars of a soft pad whose
    // chord swells in over most of each bar; the pad goes on under the kick
    // at half its level. bedLevel adds a steady tone under everything from
    // the file's start, as a share of the kick's peak level; pickUp a single
    // synth note half a beat before the first kick.
    struct BeatTrack
    {
        double bpm = 120.0;
        double downbeat = 0.05;   // seconds: the first bar line (of the intro, or the first kick)
        int introBars = 0;
        float bedLevel = 0.0f;
        bool pickUp = false;
        double seconds = 40.0;    // after the first kick

        double beat() const      { return 60.0 / bpm; }
        double firstKick() const { return downbeat + introBars * 4 * beat(); }
        double length() const    { return firstKick() + seconds; }
    };

    inline std::vector<float> beatTrack (double rate, const BeatTrack& track)
    {
        constexpr double kickLevel = 0.7, tickLevel = 0.3, twoPi = juce::MathConstants<double>::twoPi;
        std::vector<float> out ((size_t) (rate * track.length()), 0.0f);
        juce::Random random (11);
        for (auto& s : out)
            s = (random.nextFloat() - 0.5f) * 2.0e-4f;

        auto add = [&] (double at, double length, auto&& sample)
        {
            const auto begin = (juce::int64) std::llround (at * rate);
            for (juce::int64 j = 0; j < (juce::int64) (length * rate); ++j)
                if (begin + j >= 0 && begin + j < (juce::int64) out.size())
                    out[(size_t) (begin + j)] += (float) sample ((double) j / rate);
        };

        const double beat = track.beat(), bar = 4.0 * beat;
        const double kickLength = juce::jmin (beat, 0.45);
        // Every kick is the same: synthesised once, then added at each beat.
        std::vector<float> kick ((size_t) (kickLength * rate));
        for (size_t j = 0; j < kick.size(); ++j)
        {
            const double s = (double) j / rate;
            const double phase = twoPi * (50.0 * s + 100.0 * 0.015 * (1.0 - std::exp (-s / 0.015)));
            kick[j] = (float) (kickLevel * std::exp (-s / 0.12) * std::sin (phase)
                               + tickLevel * std::exp (-s / 0.0015) * std::sin (twoPi * 4000.0 * s));
        }
        for (double t = track.firstKick(); t < track.length(); t += beat)
        {
            const auto begin = (juce::int64) std::llround (t * rate);
            for (size_t j = 0; j < kick.size() && begin + (juce::int64) j < (juce::int64) out.size(); ++j)
                out[(size_t) begin + j] += kick[j];
        }

        if (track.introBars > 0)
        {
            const Progression chords { { 57, 60, 64 }, { 53, 57, 60 }, { 55, 59, 62 }, { 52, 55, 59 } };
            // Each chord's bar is the same every time it comes round: synthesised
            // once per chord, then added at its level.
            std::vector<std::vector<double>> bars;
            for (const auto& chord : chords)
            {
                std::vector<double> one ((size_t) (bar * rate));
                for (size_t j = 0; j < one.size(); ++j)
                {
                    const double s = (double) j / rate;
                    // A slow raised-cosine swell over three beats, a short fade at the bar's end.
                    const double swell = s < 3.0 * beat ? 0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * s / (3.0 * beat)) : 1.0;
                    const double fade = juce::jmin (1.0, (bar - s) / 0.02);
                    double v = 0.0;
                    for (int note : chord)
                        for (int n = 1; n <= 4; ++n)
                            v += std::sin (twoPi * noteFrequency (note) * n * s + note) / (n * n);
                    one[j] = swell * fade * v;
                }
                bars.push_back (std::move (one));
            }
            int index = 0;
            for (double t = track.downbeat; t < track.length(); t += bar, ++index)
            {
                const double level = t < track.firstKick() ? 0.05 : 0.025;
                const auto& pad = bars[(size_t) index % bars.size()];
                add (t, bar, [&] (double s) { return level * pad[juce::jmin (pad.size() - 1, (size_t) std::llround (s * rate))]; });
            }
        }

        if (track.bedLevel > 0.0f)
            add (0.0, track.length(), [&] (double s)
            {
                return kickLevel * track.bedLevel * std::sin (twoPi * 110.0 * s);
            });

        if (track.pickUp)
            add (track.firstKick() - 0.5 * beat, 0.4 * beat, [&] (double s)
            {
                const double f = noteFrequency (69);
                const double envelope = juce::jmin (1.0, s / 0.002) * std::exp (-s / 0.1);
                return 0.5 * envelope * (std::sin (twoPi * f * s) + 0.5 * std::sin (twoPi * 2.0 * f * s));
            });
        return out;
    }

    // Writes the channels as a 16-bit WAV or FLAC (by the file's extension).
    inline bool writeAudioFile (const juce::File& file, const Channels& channels, double rate, int bits = 16)
    {
        file.deleteFile();
        std::unique_ptr<juce::AudioFormat> format;
        if (file.hasFileExtension ("flac"))
            format = std::make_unique<juce::FlacAudioFormat>();
        else
            format = std::make_unique<juce::WavAudioFormat>();

        auto stream = file.createOutputStream();
        if (stream == nullptr)
            return false;

        std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (stream.get(), rate, (unsigned int) channels.size(),
                                                                                bits, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();

        std::vector<const float*> pointers;
        for (auto& c : channels)
            pointers.push_back (c.data());
        return writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
    }

    inline std::unique_ptr<juce::AudioFormatReader> openReader (const juce::File& file)
    {
        juce::AudioFormatManager manager;
        registerEngineAudioFormats (manager);
        return std::unique_ptr<juce::AudioFormatReader> (manager.createReaderFor (file));
    }
}
