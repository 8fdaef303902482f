// library [N...]
//
// The track library at scale. For each N (default 10000 and 100000) it
// synthesises N tracks on disk (0.5 s WAV, FLAC and MP3 files, some tagged,
// hard-linked under many names into 100 x 10 nested folders) in a private
// HOME, and prints one line per figure with its target:
//   - metadata cache save and load of N records;
//   - a cold import (empty cache) and a warm import (cache valid) through the
//     real folder scanner into a real LibraryComponent, in tracks per second,
//     each with the longest message-thread stall seen meanwhile (the
//     background analysis runs as in the program);
//   - one search keystroke with a title sort active, and one sort change;
//   - background analysis in tracks per minute;
//   - resident memory added by the library with N tracks listed.
// Targets (at 100,000): cache load and save < 1 s, warm import < 10 s, no
// stall > 100 ms, keystroke < 50 ms, sort change < 150 ms, memory < 150 MB.

#include "library/BackgroundBpmScanner.h"
#include "library/LibraryCache.h"
#include "library/LibraryComponent.h"
#include "engine/formats/EngineAudioFormats.h"
#include "platform/ProcessMemory.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
    double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

    // The longest gap between callbacks of a 1 ms timer on the message thread.
    struct StallMeter : juce::Timer
    {
        double last = 0.0, worst = 0.0;
        void begin() { last = nowMs(); worst = 0.0; startTimer (1); }
        void timerCallback() override
        {
            const auto t = nowMs();
            worst = juce::jmax (worst, t - last);
            last = t;
        }
        double end() { stopTimer(); timerCallback(); return worst; }
    };

    bool runUntil (const std::function<bool()>& done, double timeoutMs)
    {
        const auto deadline = nowMs() + timeoutMs;
        while (! done())
        {
            if (nowMs() > deadline)
                return false;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        }
        return true;
    }

    bool ffmpeg (const juce::StringArray& args)
    {
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y" };
        command.addArray (args);
        juce::ChildProcess p;
        if (! p.start (command, juce::ChildProcess::wantStdErr))
            return false;
        p.readAllProcessOutput();
        p.waitForProcessToFinish (60000);
        return p.getExitCode() == 0;
    }

    // Small real files of several formats: some with tempo and key tags, some
    // with none (those go to the background analysis).
    juce::Array<juce::File> makeTemplates (const juce::File& dir)
    {
        dir.createDirectory();
        juce::Array<juce::File> templates;
        const char* const specs[][3] = {
            { "t0.wav", "-c:a pcm_s16le", "" },
            { "t1.flac", "-c:a flac", "BPM=124" },
            { "t2.mp3", "-c:a libmp3lame -b:a 64k -id3v2_version 3", "TBPM=128" },
            { "t3.flac", "-c:a flac", "" },
            { "t4.mp3", "-c:a libmp3lame -b:a 64k -id3v2_version 3", "" },
        };
        int i = 0;
        for (auto& spec : specs)
        {
            const auto f = dir.getChildFile (spec[0]);
            juce::StringArray args { "-f", "lavfi", "-i", "sine=f=" + juce::String (220 + 110 * i++) + ":d=0.5", "-ac", "1", "-ar", "22050" };
            args.addTokens (spec[1], " ", {});
            if (juce::String (spec[2]).isNotEmpty())
                args.addArray ({ "-metadata", spec[2], "-metadata", "key=Am" });
            args.add (f.getFullPathName());
            if (ffmpeg (args))
                templates.add (f);
        }
        if (templates.isEmpty())
        {
            // Without ffmpeg: WAV from the framework's writer.
            const auto f = dir.getChildFile ("t0.wav");
            juce::WavAudioFormat wav;
            std::unique_ptr<juce::AudioFormatWriter> w (wav.createWriterFor (f.createOutputStream().release(), 22050.0, 1, 16, {}, 0));
            juce::AudioBuffer<float> b (1, 11025);
            b.clear();
            w->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
            templates.add (f);
        }
        return templates;
    }

    juce::File makeTracks (const juce::File& root, int n, const juce::Array<juce::File>& templates)
    {
        const char* words[] = { "Night", "Drive", "Sun", "Echo", "Deep", "Blue", "Rise", "Gold", "Storm", "Velvet", "Neon", "Silk" };
        juce::Random random (1);
        for (int i = 0; i < n; ++i)
        {
            const auto& t = templates[i % templates.size()];
            const auto folder = root.getChildFile ("Crate " + juce::String (i % 100)).getChildFile ("Set " + juce::String ((i / 100) % 10));
            if (i < 1000)
                folder.createDirectory();
            const auto name = juce::String (i % 20 + 1).paddedLeft ('0', 2) + " " + words[random.nextInt (12)] + " Artist "
                            + juce::String (random.nextInt (5000)) + " - " + words[random.nextInt (12)] + " " + words[random.nextInt (12)]
                            + " " + juce::String (i) + t.getFileExtension();
            const auto target = folder.getChildFile (name);
            if (::link (t.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
                t.copyFileTo (target);
        }
        return root;
    }

    void line (const char* what, double value, const char* unit, const juce::String& target)
    {
        std::printf ("%-44s %12.1f %-10s target %s\n", what, value, unit, target.toRawUTF8());
        std::fflush (stdout);
    }

    void runFor (int n)
    {
        std::printf ("== %d tracks ==\n", n);
        const auto base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-bench-library-" + juce::String (n));
        base.deleteRecursively();
        base.createDirectory();
        const auto templates = makeTemplates (base.getChildFile ("templates"));
        const auto synthStart = nowMs();
        const auto root = makeTracks (base.getChildFile ("Music"), n, templates);
        std::printf ("(synthesised %d files from %d templates in %.1f s)\n", n, templates.size(), (nowMs() - synthStart) / 1000.0);

        // Cache alone: N records saved and loaded.
        {
            const auto file = base.getChildFile ("records.json");
            LibraryCache cache (file);
            cache.waitUntilLoaded (10000);
            for (int i = 0; i < n; ++i)
            {
                LibraryCacheEntry e;
                e.title = "Title " + juce::String (i);
                e.artist = "Artist " + juce::String (i % 977);
                e.album = "Album " + juce::String (i % 311);
                e.duration = 180.0 + i % 240;
                e.bpm = i % 3 == 0 ? 0.0 : 120.0 + i % 10;
                e.key = i % 3 == 0 ? "--" : "8A / Am";
                e.modTime = 1700000000000LL + i;
                e.size = 5000000 + i;
                cache.put (juce::File ("/music/Crate " + juce::String (i % 100) + "/Track " + juce::String (i) + ".mp3"), e);
            }
            auto t = nowMs();
            cache.save();
            line ("cache save", nowMs() - t, "ms", n >= 100000 ? "< 1000 ms" : "-");
            t = nowMs();
            LibraryCache loaded (file);
            loaded.waitUntilLoaded (60000);
            line ("cache load", nowMs() - t, "ms", n >= 100000 ? "< 1000 ms" : "-");
        }

        juce::AudioFormatManager formats;
        registerEngineAudioFormats (formats);
        const auto rssBefore = ProcessMemory::residentBytes().value_or (0);
        LibraryCache cache (base.getChildFile ("library_cache.json"));
        cache.waitUntilLoaded (10000);
        StallMeter stalls;

        // Cold import: every file read.
        double analysisRate = 0.0;
        {
            LibraryComponent library (formats, cache);
            library.setSize (1400, 400);
            stalls.begin();
            const auto t = nowMs();
            library.startFolderImport (root);
            runUntil ([&] { return ! library.isSyncing(); }, 3600000.0);
            const auto took = nowMs() - t;
            const auto worst = stalls.end();
            line ("cold import", n / (took / 1000.0), "tracks/s", "- (" + juce::String (took / 1000.0, 1) + " s)");
            line ("  longest message-thread stall", worst, "ms", "< 100 ms");

            // Background analysis, measured with nothing else running.
            auto& analysis = library.getAnalysisScanner();
            const auto before = analysis.getAnalysedCount();
            const auto a0 = nowMs();
            stalls.begin();
            runUntil ([] { return false; }, 10000.0);
            const auto analysisStall = stalls.end();
            analysisRate = (analysis.getAnalysedCount() - before) / ((nowMs() - a0) / 60000.0);
            line ("background analysis", analysisRate, "tracks/min", "-");
            line ("  longest message-thread stall", analysisStall, "ms", "< 100 ms");
        }
        cache.save();

        // Warm import: every record valid.
        {
            LibraryComponent library (formats, cache);
            library.setSize (1400, 400);
            stalls.begin();
            const auto t = nowMs();
            library.startFolderImport (root);
            runUntil ([&] { return ! library.isSyncing(); }, 3600000.0);
            const auto took = nowMs() - t;
            const auto worst = stalls.end();
            line ("warm import", n / (took / 1000.0), "tracks/s", (n >= 100000 ? "< 10 s (" : "- (") + juce::String (took / 1000.0, 1) + " s)");
            line ("  longest message-thread stall", worst, "ms", "< 100 ms");

            library.selectSource ("Todas las Pistas");
            library.getAnalysisScanner().stop();
            const auto rssAfter = ProcessMemory::residentBytes().value_or (0);

            auto t0 = nowMs();
            library.sortOrderChanged (3, true);
            line ("sort change (to title)", nowMs() - t0, "ms", "< 150 ms");
            t0 = nowMs();
            library.sortOrderChanged (4, false);
            line ("sort change (to artist, descending)", nowMs() - t0, "ms", "< 150 ms");
            library.sortOrderChanged (3, true);

            double worstKey = 0.0;
            juce::String typed;
            for (auto c : juce::String ("night a"))
            {
                typed += c;
                t0 = nowMs();
                library.applyFilter (typed);
                worstKey = juce::jmax (worstKey, nowMs() - t0);
            }
            for (int i = 0; i < 7; ++i)
            {
                typed = typed.dropLastCharacters (1);
                t0 = nowMs();
                library.applyFilter (typed);
                worstKey = juce::jmax (worstKey, nowMs() - t0);
            }
            line ("search keystroke, title sort (worst of 14)", worstKey, "ms", "< 50 ms");

            stalls.begin();
            t0 = nowMs();
            cache.updateAnalysis (library.getTrackList()[0].file, 125.0, "8A / Am");
            cache.requestSave();
            runUntil ([&] { return ! cache.isDirty(); }, 60000.0);
            runUntil ([] { return false; }, 200.0);
            line ("  stall during a background cache save", stalls.end(), "ms", "< 100 ms");

            line ("resident memory added by the library", (double) (rssAfter - rssBefore) / (1024.0 * 1024.0), "MB",
                  n >= 100000 ? "< 150 MB" : "-");
        }

        base.deleteRecursively();
    }
}

int main (int argc, char** argv)
{
    // A private HOME: the library creates its downloads folder there.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-bench-home-" + juce::String (getpid()));
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back (juce::String (argv[i]).getIntValue());
    if (sizes.empty())
        sizes = { 10000, 100000 };

    {
        juce::ScopedJuceInitialiser_GUI gui;
        for (auto n : sizes)
            if (n > 0)
                runFor (n);
    }
    home.deleteRecursively();
    return 0;
}
