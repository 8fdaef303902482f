// Decoding speed of the media source reader layer through the engine's
// formats: a whole-file decode in 65536-frame blocks (as the waveform overview
// reads), key detection's overlapping 4096-frame windows every 2048 frames
// over 60 s, and random jumps (hot cues, seeks).
//
//   media_decode [FILE...]   (without files: a 5-minute AAC file made with ffmpeg)
#include "engine/formats/EngineAudioFormats.h"
#include "engine/formats/MediaFoundationAudioReader.h"
#include "platform/FFmpegMediaSourceReader.h"

#include <chrono>
#include <cstdio>
#include <random>

namespace
{
    double secondsSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
    }

    juce::File makeDefaultFile()
    {
        auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("media_decode_bench.m4a");
        juce::ChildProcess ffmpeg;
        const juce::StringArray command { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                          "aevalsrc=0.5*sin(2*PI*(220+3*t)*t)|0.4*sin(2*PI*(900-2*t)*t):s=44100:d=300",
                                          "-c:a", "aac", "-b:a", "192k", file.getFullPathName() };
        if (! ffmpeg.start (command) || ! ffmpeg.waitForProcessToFinish (120000) || ffmpeg.getExitCode() != 0)
            return {};
        return file;
    }

    void bench (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerEngineAudioFormats (formats);

        auto start = std::chrono::steady_clock::now();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr)
        {
            std::printf ("%s: no reader\n", file.getFileName().toRawUTF8());
            return;
        }
        const double openSeconds = secondsSince (start);
        if (reader->lengthInSamples <= 0 || reader->sampleRate <= 0)
        {
            std::printf ("%s: no audio\n", file.getFileName().toRawUTF8());
            return;
        }
        const double audioSeconds = (double) reader->lengthInSamples / reader->sampleRate;

        juce::AudioBuffer<float> buffer (2, 65536);
        start = std::chrono::steady_clock::now();
        for (juce::int64 p = 0; p < reader->lengthInSamples; p += 65536)
            if (! reader->read (buffer.getArrayOfWritePointers(), 2, p, 65536))
                break;
        const double decodeSeconds = secondsSince (start);

        std::printf ("%s (%s, %.1f s of audio)\n", file.getFileName().toRawUTF8(), reader->getFormatName().toRawUTF8(), audioSeconds);
        std::printf ("  open:             %8.2f ms\n", openSeconds * 1000);
        std::printf ("  whole decode:     %8.1f x real time   (target >= 50 x)\n", audioSeconds / decodeSeconds);

        // Key detection's windows, on a reader of our own to count decoder seeks.
        auto opened = FFmpegMediaSourceReader::open (file);
        auto* source = opened.get();
        if (source != nullptr)
        {
            MediaFoundationAudioReader windows (nullptr, file, std::move (opened));
            const juce::int64 from = windows.lengthInSamples / 2;
            const juce::int64 to = std::min (windows.lengthInSamples, from + (juce::int64) (60 * windows.sampleRate));
            start = std::chrono::steady_clock::now();
            int count = 0;
            for (juce::int64 p = from; p + 4096 <= to; p += 2048, ++count)
                windows.read (buffer.getArrayOfWritePointers(), 2, p, 4096);
            std::printf ("  key windows:      %8.1f ms for %d windows, %d decoder seeks   (target: 1 seek)\n",
                         secondsSince (start) * 1000, count, source->getDecoderSeekCount());
        }

        std::mt19937 random (42);
        const int jumps = 50;
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < jumps; ++i)
            reader->read (buffer.getArrayOfWritePointers(), 2, (juce::int64) (random() % (juce::uint32) reader->lengthInSamples), 4096);
        std::printf ("  random jump:      %8.2f ms per 4096-frame read   (target < 20 ms)\n", secondsSince (start) * 1000 / jumps);
    }
}

int main (int argc, char** argv)
{
    juce::Array<juce::File> files;
    for (int i = 1; i < argc; ++i)
        files.add (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
    if (files.isEmpty())
        files.add (makeDefaultFile());

    for (auto& file : files)
        if (file.existsAsFile())
            bench (file);
    return 0;
}
