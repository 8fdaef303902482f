/*
 * Builds damaged audio files in memory for tests. wav assembles WAV bytes field by field from a
 * WavFormat description, and floatTone and int16Tone make interleaved tone samples to put in them.
 * flacTone makes FLAC with SafeFlacAudioFormat, and flacTotalSamples and setFlacTotalSamples read
 * and overwrite its STREAMINFO total. Callers combine a sample maker with wav or flacTone, alter
 * fields if they wish, and save the result with write into the shared temp folder.
 */
#pragma once

// Files whose headers or samples lie, written byte by byte in the test: WAV
// of any format tag, sample size and block align with samples given as raw
// bytes, float samples of a tone with chosen values patched in, FLAC (the
// framework's writer) whose STREAMINFO claims another length.
#include "engine/formats/SafeFlacAudioFormat.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

struct DamagedAudioFixtures
{
    static juce::File folder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("damaged-files");
        f.createDirectory();
        return f;
    }

    // Overwrites any file of that name. A failed write counts as a test failure, but the file is
    // still returned.
    static juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder().getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    // Every field is written as given, with no check that the fields agree. A test can therefore
    // declare a depth, block align or data size that the samples do not match.
    struct WavFormat
    {
        int tag = 1;              // 1 PCM, 3 float, 0xfffe extensible
        int subFormat = 0;        // extensible only: 1 PCM, 3 float
        int channels = 2;
        int sampleRate = 44100;
        int bits = 16;
        // For example, 2 channels at 16 bits give 4.
        int blockAlign = -1;      // -1: channels x bits / 8
        juce::int64 declaredDataBytes = -1;   // -1: the bytes given
    };

    static juce::MemoryBlock wav (const WavFormat& f, const juce::MemoryBlock& samples)
    {
        const bool extensible = f.tag == 0xfffe;
        const int blockAlign = f.blockAlign >= 0 ? f.blockAlign : f.channels * f.bits / 8;
        const auto declared = f.declaredDataBytes >= 0 ? f.declaredDataBytes : (juce::int64) samples.getSize();

        juce::MemoryOutputStream out;
        out.write ("RIFF", 4);
        // The data size plus the header bytes after the RIFF size field. That is 36 for the
        // 16-byte fmt chunk (4 + 8 + 16 + 8) and 60 for the 40-byte extensible one. It is clamped
        // to 32 bits so a huge declared size still fits.
        out.writeInt ((int) (juce::uint32) juce::jmin<juce::int64> (0xffffffff, declared + (extensible ? 60 : 36)));
        out.write ("WAVEfmt ", 8);
        out.writeInt (extensible ? 40 : 16);
        out.writeShort ((short) f.tag);
        out.writeShort ((short) f.channels);
        out.writeInt (f.sampleRate);
        // Byte rate is sampleRate times blockAlign, e.g. 44100 × 4 = 176400.
        out.writeInt (f.sampleRate * blockAlign);
        out.writeShort ((short) blockAlign);
        out.writeShort ((short) f.bits);
        if (extensible)
        {
            static const unsigned char guidTail[] = { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00,
                                                      0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
            // The extension size of 22 is followed by the valid bits, a channel mask of 3 for
            // stereo and 4 for anything else, the sub-format code and the fixed tail.
            out.writeShort (22);
            out.writeShort ((short) f.bits);
            out.writeInt (f.channels == 2 ? 3 : 4);
            out.writeShort ((short) f.subFormat);
            out.write (guidTail, sizeof (guidTail));
        }
        out.write ("data", 4);
        // Cast to 32 bits and written as the data size, which may differ from the byte count that
        // follows.
        out.writeInt ((int) (juce::uint32) declared);
        out.write (samples.getData(), samples.getSize());
        return out.getMemoryBlock();
    }

    // Interleaved little-endian samples of a tone, as 32-bit or 64-bit
    // floats; patch may replace any value (channel, frame, value).
    static juce::MemoryBlock floatTone (int channels, int frames, int sampleRate, double frequency, double amplitude,
                                        int bits, const std::function<double (int, int, double)>& patch = {})
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
            {
                // The patch sees the clean tone value for that channel and frame and returns the
                // value to store, for example NaN at frame 10.
                double v = amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate);
                if (patch)
                    v = patch (c, i, v);
                // Any bits other than 64 gives 32-bit floats.
                if (bits == 64)
                    out.writeDouble (v);
                else
                    out.writeFloat ((float) v);
            }
        return out.getMemoryBlock();
    }

    static juce::MemoryBlock int16Tone (int channels, int frames, int sampleRate, double frequency, double amplitude)
    {
        juce::MemoryOutputStream out;
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out.writeShort ((short) std::lround (32767.0 * amplitude
                                                     * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * i / sampleRate)));
        return out.getMemoryBlock();
    }

    // Stereo 16-bit FLAC of a tone, written by the framework's encoder.
    static juce::MemoryBlock flacTone (int frames, int sampleRate, double frequency)
    {
        juce::MemoryBlock bytes;
        {
            // The writer takes ownership of the stream. Closing the scope destroys the writer,
            // which finishes the FLAC in bytes.
            auto* stream = new juce::MemoryOutputStream (bytes, false);
            SafeFlacAudioFormat flac;
            std::unique_ptr<juce::AudioFormatWriter> writer (flac.createWriterFor (stream, sampleRate, 2, 16, {}, 0));
            EXPECT_NE (writer, nullptr);
            if (writer == nullptr)
                return {};

            juce::AudioBuffer<float> block (2, 4096);
            // Blocks of 4096 frames with a shorter last block. For example, 10000 frames are
            // written as 4096, 4096 and 1808.
            for (int done = 0; done < frames; done += block.getNumSamples())
            {
                const int n = juce::jmin (block.getNumSamples(), frames - done);
                for (int i = 0; i < n; ++i)
                {
                    // Both channels get the same value, at amplitude 0.5.
                    const auto v = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * frequency * (done + i) / sampleRate));
                    block.setSample (0, i, v);
                    block.setSample (1, i, v);
                }
                EXPECT_TRUE (writer->writeFromAudioSampleBuffer (block, 0, n));
            }
        }
        return bytes;
    }

    // The total-samples field of a FLAC file's STREAMINFO (36 bits).
    static juce::uint64 flacTotalSamples (const juce::MemoryBlock& flac)
    {
        // Bytes 18 to 25 are read big-endian. The 4 marker bytes, the 4-byte block header and the
        // first 10 bytes of STREAMINFO come before them, and their low 36 bits hold the total.
        const auto* b = static_cast<const unsigned char*> (flac.getData());
        juce::uint64 v = 0;
        for (int i = 18; i < 26; ++i)
            v = (v << 8) | b[i];
        return v & ((juce::uint64 (1) << 36) - 1);
    }

    static void setFlacTotalSamples (juce::MemoryBlock& flac, juce::uint64 total)
    {
        auto* b = static_cast<unsigned char*> (flac.getData());
        EXPECT_EQ (std::memcmp (b, "fLaC", 4), 0);
        juce::uint64 v = 0;
        for (int i = 18; i < 26; ++i)
            v = (v << 8) | b[i];
        const auto mask = (juce::uint64 (1) << 36) - 1;
        // Replaces only the low 36 bits, keeping the rate, channel and depth bits above them. A
        // total wider than 36 bits is cut by the mask.
        v = (v & ~mask) | (total & mask);
        // Writes the eight bytes back from the last to the first, shifting one byte out each step.
        for (int i = 25; i >= 18; --i, v >>= 8)
            b[i] = (unsigned char) (v & 0xff);
    }
};
