/*
 * Checks that a failed load never disturbs audio already playing. The first test plays a 1 kHz AAC
 * tone on a DeckRig, then loads empty, random and truncated files under nine extensions into that
 * same deck. After each refusal the track, title, position, pitch and level must carry on
 * unchanged. The second test runs a paced audio thread feeding two decks that share one streaming
 * thread, while the other deck loads hostile files including a FIFO and a folder. A helper thread
 * frees any load stuck on the FIFO, and afterwards every block of the playing deck must hold the
 * tone.
 */
#include "engine/formats/EngineAudioFormats.h"

#include "engine/formats/AudioFileFixtures.h"
#include "engine/formats/HostileAudioFiles.h"
#include "engine/playback/DeckTestSetup.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

TEST (DeckBadFile, ALoadThatFailsLeavesTheDeckPlayingWhatItHad)
{
    DeckRig rig (48000.0, 512);
    // Clears whatever the rig registered so that exactly the engine's formats decide which files
    // count as unreadable.
    rig.formats.clearFormats();
    registerEngineAudioFormats (rig.formats);

    // An AAC track of a steady 1 kHz tone, playing.
    const auto good = DeckRig::tempFile ("playing.m4a");
    // ffmpeg renders 30 s of a stereo 1 kHz tone as AAC at 192k, long enough to outlast every
    // failed load below.
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=30",
                                                 "-ac", "2", "-c:a", "aac", "-b:a", "192k", good.getFullPathName() }));
    ASSERT_TRUE (rig.loadAndPlay (good, false, 0.0, 0.5));
    const auto title = rig.deck.getTitle();
    // RMS of 4800 frames (0.1 s at 48 kHz) is the reference each later render is compared with.
    const auto playingLevel = measure::rms (rig.render (4800).getReadPointer (0), 4800);
    ASSERT_GT (playingLevel, 0.01);

    juce::MemoryBlock goodBytes;
    ASSERT_TRUE (good.loadFileAsData (goodBytes));
    // A fixed seed gives the same 32768 noise bytes on every run.
    std::mt19937 random (99);
    juce::MemoryBlock noise (32768);
    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) random();

    int refused = 0;
    for (auto extension : { ".m4a", ".mp4", ".aac", ".wma", ".wav", ".aiff", ".flac", ".ogg", ".mp3" })
    {
        // Three variants per extension: an empty file, random bytes, and the first 200 bytes of
        // the good AAC file, which cuts it short.
        const juce::MemoryBlock variants[] = { {}, noise, juce::MemoryBlock (goodBytes.getData(), 200) };

        for (const auto& bytes : variants)
        {
            const auto bad = DeckRig::tempFile (juce::String ("bad") + extension);
            ASSERT_TRUE (bad.replaceWithData (bytes.getData(), bytes.getSize()));
            // Only files that no registered reader opens count as failing loads; anything a reader
            // accepts is skipped.
            if (std::unique_ptr<juce::AudioFormatReader> (rig.formats.createReaderFor (bad)) != nullptr)
                continue; // a file some reader accepts is not a failing load

            const double before = rig.deck.getCurrentPosition();
            EXPECT_FALSE (rig.deck.loadFile (bad)) << bad.getFileName();
            ++refused;

            EXPECT_TRUE (rig.deck.loaded.load());
            EXPECT_TRUE (rig.deck.playing.load());
            EXPECT_EQ (rig.deck.loadedFile, good);
            EXPECT_EQ (rig.deck.getTitle(), title);

            // The old track plays on from where it was, without a gap.
            const auto out = rig.render (4800);
            // Rendering 4800 frames at 48 kHz is 0.1 s, so the position must advance by 0.1 ± 0.01
            // with no jump back and no stall.
            EXPECT_NEAR (rig.deck.getCurrentPosition() - before, 0.1, 0.01) << bad.getFileName();
            EXPECT_NEAR (measure::toneFrequency (out.getReadPointer (0), 4800, 48000.0), 1000.0, 5.0) << bad.getFileName();
            EXPECT_NEAR (measure::rms (out.getReadPointer (0), 4800), playingLevel, playingLevel * 0.1) << bad.getFileName();
        }
    }

    // Nine extensions times three variants make 27 attempts, and at least 20 of them must be real
    // refusals.
    EXPECT_GE (refused, 20);
}

namespace
{
    // The hostile files of HostileAudioFilesTest, all of them on disk.
    juce::Array<juce::File> hostileFiles()
    {
        using H = HostileAudioFiles;
        juce::Array<juce::File> files;
        int n = 0;
        // One file per tampered Vorbis variant, numbered so the names do not collide.
        for (auto& variant : H::vorbisWithTamperedSetup (10, 14))
            files.add (H::write ("other-deck-tampered" + juce::String (n++) + ".ogg", variant));
        files.add (H::write ("other-deck-liar.flac", H::flacDeclaringChannels (8)));
        files.add (H::write ("other-deck-rf64.wav", H::rf64WithCue (0x7fffff00u, 2)));
        files.add (H::write ("other-deck-huge-rate.wav", H::wavDeclaring (2147483647u, 2, 48000)));
        files.add (H::write ("other-deck-20hz.wav", H::wavDeclaring (20, 2, 48000)));
        files.add (H::write ("other-deck-channels.wav", H::wavDeclaring (48000, 65535, 8)));
        files.add (H::write ("other-deck-huge-rate.ogg", H::vorbisDeclaring (2147483647u, 0)));

        // A named pipe with a .wav name; opening a FIFO for reading blocks until a writer opens
        // it, so a load on it can hang.
        const auto fifo = H::folder().getChildFile ("other-deck-fifo.wav");
        // Removes any leftover from a previous run, since mkfifo returns nonzero when the path
        // already exists.
        fifo.deleteRecursively();
        EXPECT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);
        files.add (fifo);

        // A directory named like a FLAC file.
        const auto folder = H::folder().getChildFile ("other-deck-folder.flac");
        folder.deleteRecursively();
        folder.createDirectory();
        files.add (folder);
        return files;
    }
}

TEST (DeckBadFile, EachHostileFileOnTheOtherDeckLeavesThePlayingDeckWithoutAGap)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;

    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    juce::TimeSliceThread streaming ("Deck Streaming");
    streaming.startThread();
    // Both decks share one streaming thread, so a load or read that stalls that thread would
    // starve the playing deck and leave a gap.
    DeckPlayer playing (formats, streaming), other (formats, streaming);
    playing.prepareToPlay (block, rate);
    other.prepareToPlay (block, rate);
    playing.keyLock = false;

    const auto tone = DeckRig::tempFile ("other-deck-tone.wav");
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=120",
                                                 "-ac", "2", "-c:a", "pcm_s16le", tone.getFullPathName() }));
    ASSERT_TRUE (playing.loadFile (tone));
    // Waits for a full second of read-ahead before playback starts.
    ASSERT_TRUE (playing.waitForReadAhead (48000, 5000));
    playing.play();

    const auto files = hostileFiles();

    // The audio thread: both decks, one block every 512 / 48000 s, as a device calls.
    const int capacity = (int) (rate * 100);
    juce::AudioBuffer<float> heard (1, capacity);
    heard.clear();
    std::atomic<int> written { 0 };
    std::atomic<bool> running { true };
    // Paced against an absolute deadline that advances 512 / 48000 s (10666 µs) per block, so late
    // wake-ups do not add up to drift.
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> a (2, block), b (2, block);
        auto next = std::chrono::steady_clock::now();
        while (running.load() && written.load() + block <= capacity)
        {
            // A loaded machine may run the streaming thread late; a stalled
            // one (a load holding it) still shows as a gap.
            playing.waitForReadAhead (4 * block, 200);
            playing.getNextAudioBlock (juce::AudioSourceChannelInfo (&a, 0, block));
            other.getNextAudioBlock (juce::AudioSourceChannelInfo (&b, 0, block));
            // Only the playing deck's left channel is kept; the other deck's output is rendered
            // and dropped.
            heard.copyFrom (0, written.load(), a, 0, 0, block);
            written += block;
            next += std::chrono::microseconds ((int) (1e6 * block / rate));
            std::this_thread::sleep_until (next);
        }
    });

    // A writer that frees a load blocked on the FIFO, should one block.
    std::atomic<bool> loading { false };
    std::atomic<bool> done { false };
    // Every 100 ms the watcher resets its clock while no load runs. Once a single load has lasted
    // over 5 s, it opens the FIFO for writing without blocking, which lets a reader blocked in
    // open proceed. If nobody holds the read end, that open fails and nothing happens.
    std::thread fifoWatch ([&]
    {
        auto since = std::chrono::steady_clock::now();
        while (! done.load())
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            if (! loading.load())
                since = std::chrono::steady_clock::now();
            else if (std::chrono::steady_clock::now() - since > std::chrono::seconds (5))
                for (auto& f : files)
                    if (f.getFileName().endsWith ("fifo.wav"))
                        if (const int fd = ::open (f.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK); fd >= 0)
                            ::close (fd);
        }
    });

    for (auto& file : files)
    {
        const auto start = std::chrono::steady_clock::now();
        // The flag brackets only the load call, so the watcher times each load alone.
        loading = true;
        const bool loaded = other.loadFile (file);
        loading = false;
        // No single load, hostile or not, may take 5 s or more.
        EXPECT_LT (std::chrono::steady_clock::now() - start, std::chrono::seconds (5)) << file.getFileName();

        if (loaded)
        {
            // Played, then sought: the streaming thread reads it from the middle and from the start.
            other.play();
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
            other.setPosition (other.durationSeconds.load() / 2);
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
            other.setPosition (0.01);
            std::this_thread::sleep_for (std::chrono::milliseconds (150));
        }
    }

    // At least two seconds of output in all.
    for (int i = 0; i < 100 && written.load() < (int) (2 * rate); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    // The audio thread is stopped before the watcher, while the watcher can still free a stuck
    // FIFO read.
    running = false;
    audio.join();
    done = true;
    fifoWatch.join();

    // Every block the playing deck gave in all that time is the tone at its level.
    const int frames = written.load();
    ASSERT_GT (frames, (int) rate);
    const auto* signal = heard.getReadPointer (0);
    // The reference level comes from blocks 20 to 39, clear of the start.
    const double level = measure::rms (signal + block * 20, (size_t) block * 20);
    EXPECT_GT (level, 0.03); // ffmpeg's sine is at 1/8 of full scale
    int gaps = 0;
    // The first four blocks are skipped, and every later block whose RMS falls below 80 % of the
    // reference counts as a gap.
    for (int at = block * 4; at + block <= frames; at += block)
        if (measure::rms (signal + at, (size_t) block) < level * 0.8)
            ++gaps;
    EXPECT_EQ (gaps, 0) << "of " << frames / block << " blocks";
    // The tone's frequency over everything after the first four blocks must be 1000 Hz within 1
    // Hz.
    EXPECT_NEAR (measure::toneFrequency (signal + block * 4, (size_t) (frames - block * 4), rate), 1000.0, 1.0);

    // deleteRecursively also removes the FIFO and the folder made above.
    for (auto& f : files)
        f.deleteRecursively();
}
