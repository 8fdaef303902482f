// analysis FILE...
//
// For each audio file: the time of the load analyses together (tempo, key with
// the deck's 60-second window and the waveform overview, in one pass through
// TrackAnalysis), the time of one plain decode of the same file, their ratio,
// the time of the three analyses run separately, the BPM and key found, and the
// peak extra memory during the analysis (heap bytes, counted by interposing
// malloc, and resident-set growth from VmHWM after resetting it).
//
// Targets: analyses <= 1.5 x one plain decode; peak extra memory < 64 MB.
//
// Test material used for the figures: a 126 BPM kick, a shimmering A-minor pad
// and noise hats from ffmpeg's expression source, 44.1 kHz stereo, e.g.
//   B=0.476190476; ffmpeg -f lavfi -i "aevalsrc=exprs='0.5*sin(2*PI*52*mod(t\,$B))*exp(-9*mod(t\,$B))
//     + 0.06*(sin(2*PI*220*t)+sin(2*PI*261.63*t)+sin(2*PI*329.63*t))*(0.7+0.3*sin(2*PI*0.125*t))
//     + 0.04*(random(0)-0.5)*exp(-40*mod(t+0.238\,$B))|...:s=44100:d=60" -c:a pcm_s16le track1min.wav
// then "-c:a flac" and "-c:a libmp3lame -b:a 320k" from the WAV.

#include "engine/analysis/BeatAnalysis.h"
#include "engine/analysis/KeyAnalysis.h"
#include "engine/analysis/TrackAnalysis.h"
#include "engine/analysis/WaveformOverview.h"
#include "engine/formats/EngineAudioFormats.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

// ---- heap accounting: every malloc family call of the process goes through here.
extern "C" void* __libc_malloc (size_t);
extern "C" void* __libc_calloc (size_t, size_t);
extern "C" void* __libc_realloc (void*, size_t);
extern "C" void* __libc_memalign (size_t, size_t);
extern "C" void  __libc_free (void*);

namespace
{
    std::atomic<long long> heapNow { 0 }, heapPeak { 0 };

    void noteAllocated (void* p)
    {
        if (p == nullptr)
            return;
        const auto now = heapNow.fetch_add ((long long) malloc_usable_size (p)) + (long long) malloc_usable_size (p);
        auto peak = heapPeak.load();
        while (now > peak && ! heapPeak.compare_exchange_weak (peak, now)) {}
    }

    void noteFreed (void* p)
    {
        if (p != nullptr)
            heapNow.fetch_sub ((long long) malloc_usable_size (p));
    }
}

extern "C"
{
    void* malloc (size_t n)             { auto* p = __libc_malloc (n); noteAllocated (p); return p; }
    void* calloc (size_t n, size_t s)   { auto* p = __libc_calloc (n, s); noteAllocated (p); return p; }
    void  free (void* p)                { noteFreed (p); __libc_free (p); }
    void* realloc (void* old, size_t n)
    {
        noteFreed (old);
        auto* p = __libc_realloc (old, n);
        noteAllocated (p != nullptr ? p : (n == 0 ? nullptr : old));
        return p;
    }
    void* memalign (size_t a, size_t n) { auto* p = __libc_memalign (a, n); noteAllocated (p); return p; }
    void* aligned_alloc (size_t a, size_t n) { return memalign (a, n); }
    int posix_memalign (void** out, size_t a, size_t n)
    {
        *out = memalign (a, n);
        return *out != nullptr ? 0 : 12;
    }
}

namespace
{
    long long statusKb (const char* field)
    {
        std::ifstream status ("/proc/self/status");
        std::string line;
        const std::string key = std::string (field) + ":";
        while (std::getline (status, line))
            if (line.rfind (key, 0) == 0)
                return std::atoll (line.c_str() + key.size());
        return -1;
    }

    bool resetPeakRss()
    {
        std::ofstream clear ("/proc/self/clear_refs");
        clear << "5";
        clear.flush();
        return (bool) clear;
    }

    double millisecondsOf (const std::function<void()>& work)
    {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }

    double median (std::vector<double> v)
    {
        std::sort (v.begin(), v.end());
        return v[v.size() / 2];
    }

    // One plain decode: the whole file, every channel, in blocks of 65536.
    void plainDecode (juce::AudioFormatReader& reader)
    {
        const int channels = juce::jmax (1, (int) reader.numChannels);
        juce::AudioBuffer<float> buffer (channels, 65536);
        for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += 65536)
        {
            const int n = (int) juce::jmin ((juce::int64) 65536, reader.lengthInSamples - pos);
            if (! reader.read (buffer.getArrayOfWritePointers(), channels, pos, n))
                break;
        }
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: analysis [--repeat N] FILE...\n");
        return 2;
    }

    int repeats = 3;
    std::vector<juce::File> files;
    for (int i = 1; i < argc; ++i)
    {
        if (std::string (argv[i]) == "--repeat" && i + 1 < argc)
            repeats = juce::jmax (1, std::atoi (argv[++i]));
        else
            files.push_back (juce::File::getCurrentWorkingDirectory().getChildFile (argv[i]));
    }

    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    std::printf ("%-22s %7s %9s %9s %6s %9s %6s %-10s %9s %9s\n", "file", "min", "decode ms", "fused ms", "ratio",
                 "separate", "bpm", "key", "heap MB", "rss MB");
    std::printf ("%-22s %7s %9s %9s %6s %9s %6s %-10s %9s %9s\n", "", "", "", "", "<=1.5", "ms", "", "", "<64", "<64");

    for (const auto& file : files)
    {
        auto open = [&] { return std::unique_ptr<juce::AudioFormatReader> (formats.createReaderFor (file)); };

        if (open() == nullptr)
        {
            std::printf ("%-22s cannot be read\n", file.getFileName().toRawUTF8());
            continue;
        }

        std::vector<double> decodeTimes, fusedTimes, separateTimes;
        TrackAnalysis result;
        long long heapExtra = 0, rssExtra = -1;
        double minutes = 0;

        { auto warm = open(); plainDecode (*warm); minutes = (double) warm->lengthInSamples / warm->sampleRate / 60.0; }

        for (int r = 0; r < repeats; ++r)
        {
            {
                auto reader = open();
                decodeTimes.push_back (millisecondsOf ([&] { plainDecode (*reader); }));
            }
            {
                auto reader = open();
                const bool rssReset = resetPeakRss();
                const auto rssBefore = statusKb ("VmRSS");
                const auto heapBefore = heapNow.load();
                heapPeak.store (heapBefore);

                fusedTimes.push_back (millisecondsOf ([&] { result = TrackAnalysis::analyse (*reader, 60.0); }));

                heapExtra = juce::jmax (heapExtra, heapPeak.load() - heapBefore);
                if (rssReset)
                    rssExtra = juce::jmax (rssExtra, statusKb ("VmHWM") - rssBefore);
            }
            {
                auto reader = open();
                separateTimes.push_back (millisecondsOf ([&] {
                    detectBpm (reader.get());
                    detectKey (reader.get(), 60.0);
                    buildWaveformOverview (reader.get());
                }));
            }
        }

        const double decodeMs = median (decodeTimes), fusedMs = median (fusedTimes);
        std::printf ("%-22s %7.1f %9.1f %9.1f %6.2f %9.1f %6.0f %-10s %9.2f %9s\n",
                     file.getFileName().toRawUTF8(), minutes, decodeMs, fusedMs, fusedMs / decodeMs,
                     median (separateTimes), result.beat.bpm, result.keyResult.display.toRawUTF8(),
                     (double) heapExtra / (1024.0 * 1024.0),
                     rssExtra >= 0 ? juce::String ((double) rssExtra / 1024.0, 2).toRawUTF8() : "n/a");
        std::fflush (stdout);
    }

    return 0;
}
