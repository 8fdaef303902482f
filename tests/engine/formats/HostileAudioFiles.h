#pragma once

// Files that a broken tool or an attacker could hand to a deck or a pad,
// each made in the test from a good file: Vorbis with a tampered setup
// header (page checksums rewritten), FLAC whose header disagrees with its
// frames, RF64 with a lying chunk after its samples, WAV and Ogg headers with
// absurd rates and channel counts.
#include "engine/formats/AudioFileFixtures.h"
#include "support/MediaChecksums.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <random>
#include <vector>

struct HostileAudioFiles
{
    static juce::File folder()
    {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("hostile-files");
        f.createDirectory();
        return f;
    }

    static juce::MemoryBlock bytesOf (const juce::File& file)
    {
        juce::MemoryBlock bytes;
        EXPECT_TRUE (file.loadFileAsData (bytes)) << file.getFullPathName();
        return bytes;
    }

    static juce::File write (const juce::String& name, const juce::MemoryBlock& bytes)
    {
        const auto file = folder().getChildFile (name);
        EXPECT_TRUE (file.replaceWithData (bytes.getData(), bytes.getSize()));
        return file;
    }

    static uint8_t* data (juce::MemoryBlock& bytes) { return static_cast<uint8_t*> (bytes.getData()); }

    // A second of stereo Vorbis at 44100 Hz, as ffmpeg's libvorbis encoder writes it.
    static juce::MemoryBlock goodVorbis()
    {
        const auto file = AudioFileFixtures::makeFile (folder().getChildFile ("good.ogg"), 44100, 2, 1.0,
                                                       AudioFileFixtures::encoderFor (".ogg"));
        return bytesOf (file);
    }

    // Where the Vorbis setup header (packet type 5) starts, or -1.
    static int setupHeaderOffset (const juce::MemoryBlock& ogg)
    {
        const char marker[] = { 5, 'v', 'o', 'r', 'b', 'i', 's' };
        const auto* bytes = static_cast<const char*> (ogg.getData());
        for (size_t i = 0; i + sizeof (marker) <= ogg.getSize(); ++i)
            if (std::memcmp (bytes + i, marker, sizeof (marker)) == 0)
                return (int) i;
        return -1;
    }

    // Variants of a good Vorbis file with one bit flipped in the codebooks,
    // floors and residues of its setup header, every page checksum right.
    // About half of such files make libvorbis divide by zero.
    static std::vector<juce::MemoryBlock> vorbisWithTamperedSetup (int count, unsigned int seed)
    {
        const auto good = goodVorbis();
        const int setup = setupHeaderOffset (good);
        EXPECT_GT (setup, 0);

        std::vector<juce::MemoryBlock> variants;
        std::mt19937 random (seed);

        for (int i = 0; i < count && setup > 0; ++i)
        {
            auto variant = good;
            const auto span = std::min<size_t> (3000, variant.getSize() - (size_t) setup - 8);
            const auto position = (size_t) setup + 7 + random() % span;
            data (variant)[position] ^= (uint8_t) (1u << (random() % 8));
            media_checksums::fixOggPages (data (variant), variant.getSize());
            variants.push_back (std::move (variant));
        }
        return variants;
    }

    // Ogg Vorbis whose identification header declares another rate and
    // channel count (page checksums rewritten).
    static juce::MemoryBlock vorbisDeclaring (juce::uint32 rate, int channels)
    {
        auto bytes = goodVorbis();
        const char marker[] = { 1, 'v', 'o', 'r', 'b', 'i', 's' };
        auto* d = data (bytes);
        for (size_t i = 0; i + 16 <= bytes.getSize(); ++i)
        {
            if (std::memcmp (d + i, marker, sizeof (marker)) != 0)
                continue;
            if (channels > 0)
                d[i + 11] = (uint8_t) channels;
            for (int b = 0; b < 4; ++b)
                d[i + 12 + (size_t) b] = (uint8_t) (rate >> (8 * b));
            break;
        }
        media_checksums::fixOggPages (d, bytes.getSize());
        return bytes;
    }

    // A FLAC file of stereo frames (16 bits, 44100 Hz, `seconds` long) whose
    // STREAMINFO says `declaredChannels`.
    static juce::MemoryBlock flacDeclaringChannels (int declaredChannels, double seconds = 3.0)
    {
        const auto file = AudioFileFixtures::makeFile (folder().getChildFile ("good.flac"), 44100, 2, seconds,
                                                       AudioFileFixtures::encoderFor (".flac"));
        auto bytes = bytesOf (file);
        auto* d = data (bytes);
        EXPECT_EQ (std::memcmp (d, "fLaC", 4), 0);
        // STREAMINFO data starts at 8; byte 12 of it: rate (low 4 bits), channels - 1 (3 bits), bps - 1 (top bit).
        auto& packed = d[8 + 12];
        packed = (uint8_t) ((packed & 0xf1) | ((declaredChannels - 1) << 1));
        return bytes;
    }

    // A WAV header and 16-bit samples (silence when no samples are given),
    // declaring any rate and channel count.
    static juce::MemoryBlock wavDeclaring (juce::uint32 rate, int channels, int frames)
    {
        juce::MemoryOutputStream out;
        const auto dataBytes = (juce::uint32) (frames * channels * 2);
        out.write ("RIFF", 4);
        out.writeInt ((int) (36 + dataBytes));
        out.write ("WAVEfmt ", 8);
        out.writeInt (16);
        out.writeShort (1);
        out.writeShort ((short) channels);
        out.writeInt ((int) rate);
        out.writeInt ((int) (rate * (juce::uint32) channels * 2));
        out.writeShort ((short) (channels * 2));
        out.writeShort (16);
        out.write ("data", 4);
        out.writeInt ((int) dataBytes);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                out.writeShort ((short) (8000.0 * std::sin (i * 0.05)));
        return out.getMemoryBlock();
    }

    // An RF64 file: ds64 with the true sizes, 0.1 s of mono 16-bit samples
    // in a "data" chunk sized 0xFFFFFFFF, then a "cue " chunk declaring
    // cueSize bytes (of which only a few are there).
    static juce::MemoryBlock rf64WithCue (juce::uint32 cueSize, int cuePointsPresent)
    {
        const int frames = 4410;
        juce::MemoryOutputStream cue;
        cue.writeInt (cuePointsPresent);
        for (int i = 0; i < cuePointsPresent; ++i)
            for (int field : { i + 1, 0, 0x61746164, 0, 0, 100 * i })
                cue.writeInt (field);

        juce::MemoryOutputStream body;
        body.write ("fmt ", 4);
        body.writeInt (16);
        body.writeShort (1);
        body.writeShort (1);
        body.writeInt (44100);
        body.writeInt (88200);
        body.writeShort (2);
        body.writeShort (16);
        body.write ("data", 4);
        body.writeInt (-1);
        for (int i = 0; i < frames; ++i)
            body.writeShort ((short) (12000.0 * std::sin (i * 0.06)));
        body.write ("cue ", 4);
        body.writeInt ((int) cueSize);
        body << cue.getMemoryBlock();

        juce::MemoryOutputStream out;
        out.write ("RF64", 4);
        out.writeInt (-1);
        out.write ("WAVE", 4);
        out.write ("ds64", 4);
        out.writeInt (28);
        out.writeInt64 (4 + 36 + (juce::int64) body.getDataSize()); // RIFF size
        out.writeInt64 (frames * 2);                                 // data size
        out.writeInt64 (frames);                                     // sample count
        out.writeInt (0);                                            // table entries
        out << body.getMemoryBlock();
        return out.getMemoryBlock();
    }
};
