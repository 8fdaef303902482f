// Decoding speed of the engine's formats: open time, a whole-file decode in
// 65536-frame blocks (as the waveform overview reads), key detection's
// overlapping 4096-frame windows every 2048 frames over 60 s (AAC and Windows
// Media, through the media source reader layer), and random 4096-frame reads
// after a jump (hot cues, seeks).
//
//   media_decode [FILE...]   (without files: a 5-minute AAC file and a 5-minute
//                             320 kb/s MP3 of the same material, made with ffmpeg)
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/MediaFoundationAudioReader.h"
#include "platform/FFmpegMediaSourceReader.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>

namespace
{
    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    // Music-like material (pink noise under two sweeps), so that the coded
    // frames carry as much data as a real track's.
    juce::File makeDefaultFile (const juce::String& name, const juce::StringArray& encoding)
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        if (file.existsAsFile())
            return file;

        juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y",
                                    "-f", "lavfi", "-i", "anoisesrc=c=pink:a=0.25:d=300:r=44100",
                                    "-f", "lavfi", "-i",
                                    "aevalsrc=0.4*sin(2*PI*(220+3*t)*t)|0.3*sin(2*PI*(900-2*t)*t):s=44100:d=300",
                                    "-filter_complex", "[0]aformat=channel_layouts=stereo[n];[n][1]amix=inputs=2" };
        command.addArray (encoding);
        command.add (file.getFullPathName());

        juce::ChildProcess ffmpeg;
        if (! ffmpeg.start (command) || ! ffmpeg.waitForProcessToFinish (300000) || ffmpeg.getExitCode() != 0)
            return {};
        return file;
    }

    void bench (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerEngineAudioFormats (formats);

        // Open time: the best of five (the first one also pays for the disk).
        std::unique_ptr<juce::AudioFormatReader> reader;
        double openSeconds = 1.0e9;
        for (int i = 0; i < 5; ++i)
        {
            const auto start = std::chrono::steady_clock::now();
            reader.reset (formats.createReaderFor (file));
            openSeconds = std::min (openSeconds, secondsSince (start));
            if (reader == nullptr)
            {
                std::printf ("%s: no reader\n", file.getFileName().toRawUTF8());
                return;
            }
        }

        const auto length = reader->lengthInSamples;
        const double audioSeconds = (double) length / reader->sampleRate;
        std::printf ("%s (%s, %.1f s of audio, %lld frames)\n", file.getFileName().toRawUTF8(),
                     reader->getFormatName().toRawUTF8(), audioSeconds, (long long) length);
        std::printf ("  open:             %8.2f ms\n", openSeconds * 1000);

        if (length <= 0 || reader->sampleRate <= 0)
        {
            std::printf ("  (no audio frames: nothing to decode)\n");
            return;
        }

        // Whole decode: the best of three passes.
        juce::AudioBuffer<float> buffer (2, 65536);
        double decodeSeconds = 1.0e9;
        for (int pass = 0; pass < 3; ++pass)
        {
            const auto start = std::chrono::steady_clock::now();
            for (juce::int64 p = 0; p < length; p += 65536)
                if (! reader->read (buffer.getArrayOfWritePointers(), 2, p, 65536))
                    break;
            decodeSeconds = std::min (decodeSeconds, secondsSince (start));
        }
        std::printf ("  whole decode:     %8.1f x real time   (target >= 50 x)\n",
                     audioSeconds / std::max (decodeSeconds, 1.0e-9));

        // Key detection's windows, on a reader of our own to count decoder seeks.
        if (reader->getFormatName().startsWith ("Media Foundation") || reader->getFormatName() == "Windows Media")
        {
            auto opened = FFmpegMediaSourceReader::open (file);
            auto* source = opened.get();
            if (source != nullptr)
            {
                MediaFoundationAudioReader windows (nullptr, file, std::move (opened));
                const juce::int64 from = windows.lengthInSamples / 2;
                const juce::int64 to = std::min (windows.lengthInSamples, from + (juce::int64) (60 * windows.sampleRate));
                const auto start = std::chrono::steady_clock::now();
                int count = 0;
                for (juce::int64 p = from; p + 4096 <= to; p += 2048, ++count)
                    windows.read (buffer.getArrayOfWritePointers(), 2, p, 4096);
                std::printf ("  key windows:      %8.1f ms for %d windows, %d decoder seeks   (target: 1 seek)\n",
                             secondsSince (start) * 1000, count, source->getDecoderSeekCount());
            }
        }

        std::mt19937_64 random (42);
        const int jumps = 200;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < jumps; ++i)
            reader->read (buffer.getArrayOfWritePointers(), 2, (juce::int64) (random() % (juce::uint64) length), 4096);
        std::printf ("  random jump:      %8.2f ms per 4096-frame read   (target < 20 ms)\n",
                     secondsSince (start) * 1000 / jumps);
    }
}

int main (int argc, char** argv)
{
    juce::Array<juce::File> files;
    for (int i = 1; i < argc; ++i)
        files.add (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
    if (files.isEmpty())
    {
        files.add (makeDefaultFile ("media_decode_music.m4a", { "-c:a", "aac", "-b:a", "192k" }));
        files.add (makeDefaultFile ("media_decode_music.mp3", { "-c:a", "libmp3lame", "-b:a", "320k" }));
    }

    for (auto& file : files)
    {
        if (file.existsAsFile())
            bench (file);
        else
            std::printf ("%s: no such file\n", file.getFullPathName().toRawUTF8());
    }
    return 0;
}
