/*
 * Helpers for format tests that make audio files with the ffmpeg command line and read them back
 * as interleaved 16-bit frames. makeFile joins sweepInput's generated sweep with the encoder
 * arguments that encoderFor picks for an extension. readFrames decodes through a JUCE reader, and
 * decodeWithFfmpeg converts the file to a WAV with ffmpeg and reads that. Comparing the two lets a
 * test judge a decoder.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

// Test fixtures made with the ffmpeg command line (started from an argument
// list, never through a shell), and helpers to read audio back as 16-bit
// frames.
struct AudioFileFixtures
{
    static bool runFfmpeg (const juce::StringArray& arguments)
    {
        // -nostdin keeps ffmpeg from waiting on input, -y overwrites existing outputs, and
        // "-loglevel error" limits stderr to errors.
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (arguments);

        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdErr))
            return false;

        const auto output = process.readAllProcessOutput();
        // The exit code is read only after up to 60 s of waiting.
        process.waitForProcessToFinish (60000);
        // A failure records the arguments and stderr in the test log but does not stop the test;
        // the caller gets false.
        if (process.getExitCode() != 0)
            ADD_FAILURE() << "ffmpeg " << arguments.joinIntoString (" ") << ": " << output;
        return process.getExitCode() == 0;
    }

    // A test signal: a rising sweep, and a falling one on the second channel,
    // so that channel mix-ups and misplaced frames show.
    static juce::StringArray sweepInput (int sampleRate, int channels, double seconds)
    {
        // The frequency sweeps upward from 220 Hz. In aevalsrc, "|" starts the expression for the
        // next channel.
        juce::String expression = "0.5*sin(2*PI*(220+300*t)*t)";
        if (channels > 1)
            expression << "|0.4*sin(2*PI*(900-120*t)*t)";

        // lavfi generates the input instead of reading a file; s= sets the sample rate and d= the
        // duration in seconds.
        return { "-f", "lavfi", "-i",
                 "aevalsrc=" + expression + ":s=" + juce::String (sampleRate) + ":d=" + juce::String (seconds) };
    }

    static juce::File makeFile (const juce::File& file, int sampleRate, int channels, double seconds,
                                const juce::StringArray& encoding)
    {
        auto arguments = sweepInput (sampleRate, channels, seconds);
        arguments.addArray (encoding);
        arguments.add (file.getFullPathName());
        // A failed run is recorded in the test log, but the path is returned either way.
        EXPECT_TRUE (runFfmpeg (arguments));
        return file;
    }

    // The encoder arguments that suit a file extension.
    static juce::StringArray encoderFor (const juce::String& extension)
    {
        if (extension == ".m4a" || extension == ".mp4" || extension == ".aac")
            return { "-c:a", "aac", "-b:a", "128k", "-aac_pns", "0" };
        if (extension == ".wma" || extension == ".wmv" || extension == ".asf")
            return { "-c:a", "wmav2", "-b:a", "128k", "-f", "asf" };
        if (extension == ".mp3")
            return { "-c:a", "libmp3lame", "-b:a", "128k" };
        if (extension == ".ogg")
            return { "-c:a", "libvorbis", "-q:a", "4" };
        if (extension == ".flac")
            return { "-c:a", "flac" };
        if (extension == ".aif" || extension == ".aiff")
            return { "-c:a", "pcm_s16be", "-f", "aiff" };
        // Any other extension is written as 16-bit little-endian PCM WAV.
        return { "-c:a", "pcm_s16le", "-f", "wav" };
    }

    // Interleaved 16-bit frames of a whole reader (or of `frames` frames).
    static std::vector<int16_t> readFrames (juce::AudioFormatReader& reader, juce::int64 start, int frames)
    {
        const int channels = (int) reader.numChannels;
        // Each slot is prefilled so that samples the reader leaves unwritten come out as 32767
        // after the shift instead of passing for silence.
        std::vector<std::vector<int>> planes ((size_t) channels, std::vector<int> ((size_t) frames, 0x7fff0000));
        std::vector<int*> pointers;
        for (auto& plane : planes)
            pointers.push_back (plane.data());

        // The final false leaves any missing channels as they are instead of copying the left
        // channel into them.
        reader.read (pointers.data(), channels, start, frames, false);

        std::vector<int16_t> interleaved ((size_t) frames * (size_t) channels);
        for (int i = 0; i < frames; ++i)
            for (int c = 0; c < channels; ++c)
                interleaved[(size_t) i * (size_t) channels + (size_t) c] = (int16_t) (planes[(size_t) c][(size_t) i] >> 16);
        return interleaved;
    }

    // ffmpeg's own decode of a file, as interleaved 16-bit frames.
    static std::vector<int16_t> decodeWithFfmpeg (const juce::File& file, int& channels)
    {
        // The extension without its dot goes into the name, so "a.mp3" becomes
        // "amp3_reference.wav" and files differing only in format do not collide.
        const auto wav = file.getSiblingFile (file.getFileNameWithoutExtension() + file.getFileExtension().substring (1)
                                              + "_reference.wav");
        channels = 0;
        if (! runFfmpeg ({ "-i", file.getFullPathName(), "-c:a", "pcm_s16le", "-f", "wav", wav.getFullPathName() }))
            return {};

        juce::WavAudioFormat format;
        // release() hands the stream to createReaderFor; with true, the reader takes ownership of
        // it.
        std::unique_ptr<juce::AudioFormatReader> reader (format.createReaderFor (wav.createInputStream().release(), true));
        if (reader == nullptr)
            return {};

        channels = (int) reader->numChannels;
        return readFrames (*reader, 0, (int) reader->lengthInSamples);
    }
};
