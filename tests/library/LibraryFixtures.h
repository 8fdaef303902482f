#pragma once

#include "engine/formats/EngineAudioFormats.h"
#include "library/AsyncFolderScanner.h"
#include "library/LibraryCache.h"
#include "support/FifoReleaser.h"
#include "support/MessageLoop.h"
#include "support/TestAudioFiles.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

// Reads ".mp3" files whose text is "name=value" lines: the values become the
// reader's tags ("seconds" sets the length, else defaultSeconds). A file that
// holds "unreadable" opens no reader. With a delay, every open first sleeps
// that many milliseconds, so that a scan lasts as long as a test needs.
class TagTextFormat : public juce::AudioFormat
{
public:
    explicit TagTextFormat (double defaultSecondsIn = 10.0, const std::atomic<int>* readDelayMsIn = nullptr)
        : juce::AudioFormat ("TagText", ".mp3"), defaultSeconds (defaultSecondsIn), readDelayMs (readDelayMsIn) {}

    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override
    {
        if (readDelayMs != nullptr)
            juce::Thread::sleep (readDelayMs->load());
        const auto text = stream->readEntireStreamAsString();
        if (text.contains ("unreadable"))
        {
            if (deleteStreamIfOpeningFails)
                delete stream;
            return nullptr;
        }

        struct Reader : juce::AudioFormatReader
        {
            explicit Reader (juce::InputStream* s) : juce::AudioFormatReader (s, "TagText") {}
            bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int num) override
            {
                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                        std::fill (dest[c] + offset, dest[c] + offset + num, 0);
                return true;
            }
        };
        auto* reader = new Reader (stream);
        reader->sampleRate = 44100.0;
        reader->numChannels = 1;
        reader->bitsPerSample = 16;
        reader->lengthInSamples = (juce::int64) (defaultSeconds * 44100.0);
        juce::StringArray lines;
        lines.addLines (text);
        for (auto& line : lines)
        {
            if (! line.containsChar ('='))
                continue;
            const auto name = line.upToFirstOccurrenceOf ("=", false, false);
            const auto value = line.fromFirstOccurrenceOf ("=", false, false);
            if (name == "seconds")
                reader->lengthInSamples = (juce::int64) (value.getDoubleValue() * 44100.0);
            else if (name.isNotEmpty())
                reader->metadataValues.set (name, value);
        }
        return reader;
    }

private:
    const double defaultSeconds;
    const std::atomic<int>* readDelayMs;
};

// Reads ".mp3" files as ten seconds of silence at 44.1 kHz, mono. A file
// whose text is "stall" holds the thread that reads it, in the open or in the
// first block read (as a read on a mount that stopped answering would),
// until the gate is released. The gate outlives the format: a worker let go
// of may still be inside the format when the test ends its part.
class StallingFormat : public juce::AudioFormat
{
public:
    enum class Where { open, read };

    struct Gate
    {
        juce::WaitableEvent entered { true };
        juce::WaitableEvent release { true };
        std::atomic<bool> left { false };
    };

    StallingFormat (Where whereIn, std::shared_ptr<Gate> gateIn)
        : juce::AudioFormat ("Stalling", ".mp3"), where (whereIn), gate (std::move (gateIn)) {}

    juce::Array<int> getPossibleSampleRates() override { return { 44100 }; }
    juce::Array<int> getPossibleBitDepths() override { return { 16 }; }
    bool canDoStereo() override { return false; }
    bool canDoMono() override { return true; }
    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int,
                                              const juce::StringPairArray&, int) override { return nullptr; }

    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool) override
    {
        const bool stalls = stream->readEntireStreamAsString().trim() == "stall";
        if (stalls && where == Where::open)
            hold (*gate);

        struct Reader : juce::AudioFormatReader
        {
            Reader (juce::InputStream* s, std::shared_ptr<Gate> g) : juce::AudioFormatReader (s, "Stalling"), gate (std::move (g)) {}
            bool readSamples (int* const* dest, int numDest, int offset, juce::int64, int num) override
            {
                if (gate != nullptr)
                    hold (*std::exchange (gate, nullptr));
                for (int c = 0; c < numDest; ++c)
                    if (dest[c] != nullptr)
                        std::fill (dest[c] + offset, dest[c] + offset + num, 0);
                return true;
            }
            std::shared_ptr<Gate> gate;
        };
        auto* reader = new Reader (stream, stalls && where == Where::read ? gate : nullptr);
        reader->sampleRate = 44100.0;
        reader->numChannels = 1;
        reader->bitsPerSample = 16;
        reader->lengthInSamples = 10 * 44100;
        return reader;
    }

private:
    static void hold (Gate& g)
    {
        g.entered.signal();
        g.release.wait (-1);
        g.left.store (true);
    }

    const Where where;
    const std::shared_ptr<Gate> gate;
};

// A FIFO named like audio. Whoever opens it for reading waits for a writer:
// after graceMs a FifoReleaser lets such a reader go, so that code which
// opens it makes its test fail on time rather than hang the run.
struct AudioNamedFifo
{
    juce::File file;
    bool made = false;
    std::unique_ptr<FifoReleaser> releaser;

    AudioNamedFifo (const juce::File& f, int graceMs = 20000) : file (f)
    {
        file.getParentDirectory().createDirectory();
        made = ::mkfifo (file.getFullPathName().toRawUTF8(), 0644) == 0;
        EXPECT_TRUE (made);
        releaser = std::make_unique<FifoReleaser> (file, graceMs);
    }
};

// Milliseconds a call took.
template <typename Fn>
double millisecondsTaken (Fn&& fn)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    fn();
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// A symbolic link at link that points to a path with nothing at it.
inline juce::File danglingLink (const juce::File& link)
{
    link.getParentDirectory().createDirectory();
    EXPECT_EQ (::symlink (link.getSiblingFile ("nothing-here.flac").getFullPathName().toRawUTF8(),
                          link.getFullPathName().toRawUTF8()), 0);
    return link;
}

// A private folder for one test's files and cache, removed afterwards.
struct LibraryTestFolder
{
    juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                         .getChildFile ("lib-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    LibraryTestFolder() { dir.createDirectory(); }
    ~LibraryTestFolder()
    {
        // Files made unreadable by a test must still be removable.
        for (const auto& e : juce::RangedDirectoryIterator (dir, true, "*", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
            ::chmod (e.getFile().getFullPathName().toRawUTF8(), 0755);
        dir.deleteRecursively (false);
    }

    juce::File cacheFile() const { return dir.getChildFile ("library_cache.json"); }

    // A file of raw bytes (created with its folders).
    juce::File bytes (const juce::String& relative, const juce::MemoryBlock& data) const
    {
        auto f = dir.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        if (data.getSize() == 0)
        {
            f.deleteFile();   // (replaceWithData deletes the file for no bytes)
            f.create();
        }
        else
            f.replaceWithData (data.getData(), data.getSize());
        return f;
    }

    juce::File text (const juce::String& relative, const juce::String& content = "x") const
    {
        return bytes (relative, juce::MemoryBlock (content.toRawUTF8(), content.getNumBytesAsUTF8()));
    }

    // A short real WAV (a sine).
    juce::File wav (const juce::String& relative, double seconds = 0.2, double frequency = 440.0) const
    {
        auto f = dir.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE (testaudio::writeSineWav (f, 44100.0, 1, (int) (seconds * 44100.0), frequency, 0.3f));
        return f;
    }

    // An encoded file made by ffmpeg from a lavfi source, with tags.
    juce::File encoded (const juce::String& relative, const juce::String& source, double seconds,
                        const juce::StringPairArray& tags = {}) const
    {
        auto f = dir.getChildFile (relative);
        f.getParentDirectory().createDirectory();
        juce::StringArray command { "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
                                    "-f", "lavfi", "-i", source + ":d=" + juce::String (seconds) };
        for (auto& key : tags.getAllKeys())
            command.addArray ({ "-metadata", key + "=" + tags[key] });
        const auto ext = f.getFileExtension().toLowerCase();
        if (ext == ".mp3")
            command.addArray ({ "-c:a", "libmp3lame", "-b:a", "128k", "-id3v2_version", "3" });
        else if (ext == ".flac")
            command.addArray ({ "-c:a", "flac" });
        else if (ext == ".m4a")
            command.addArray ({ "-c:a", "aac", "-b:a", "96k" });
        else if (ext == ".ogg")
            command.addArray ({ "-c:a", "libvorbis" });
        command.add (f.getFullPathName());

        juce::ChildProcess process;
        EXPECT_TRUE (process.start (command, juce::ChildProcess::wantStdErr));
        const auto output = process.readAllProcessOutput();
        process.waitForProcessToFinish (60000);
        EXPECT_EQ (process.getExitCode(), 0u) << output;
        return f;
    }
};

// What a scanner delivered, with the generation of each delivery.
struct ScanRecorder
{
    std::vector<std::vector<TrackItem>> batches;
    std::vector<juce::uint64> batchGenerations;
    std::vector<int> progressCounts;
    int finishedCount = -1;
    juce::uint64 finishedGeneration = 0;
    int finishedCalls = 0;

    void attach (AsyncFolderScanner& scanner)
    {
        scanner.onBatch = [this] (const std::vector<TrackItem>& items, juce::uint64 g) {
            batches.push_back (items);
            batchGenerations.push_back (g);
        };
        scanner.onProgress = [this] (int found, const juce::String&, juce::uint64) { progressCounts.push_back (found); };
        scanner.onFinished = [this] (int found, juce::uint64 g) {
            finishedCount = found;
            finishedGeneration = g;
            ++finishedCalls;
        };
    }

    bool waitForFinish (int timeoutMs = 60000)
    {
        return runMessageLoopUntil ([this] { return finishedCalls > 0; }, timeoutMs);
    }

    std::vector<TrackItem> all() const
    {
        std::vector<TrackItem> items;
        for (auto& b : batches)
            items.insert (items.end(), b.begin(), b.end());
        return items;
    }

    const TrackItem* find (const juce::String& fileName) const
    {
        for (auto& b : batches)
            for (auto& t : b)
                if (t.file.getFileName() == fileName)
                    return &t;
        return nullptr;
    }
};

struct EngineFormats
{
    // Held jointly, as the library and its threads hold their formats.
    std::shared_ptr<juce::AudioFormatManager> shared = std::make_shared<juce::AudioFormatManager>();
    juce::AudioFormatManager& manager = *shared;
    EngineFormats() { registerEngineAudioFormats (manager); }
};
