#include "engine/recording/AudioRecorder.h"
#include "support/ScopedFileSizeLimit.h"
#include "support/ScopedSmallDisk.h"
#include "support/TestAudioFiles.h"
#include "support/WavHeader.h"

#include <gtest/gtest.h>
#include <atomic>
#include <cmath>
#include <thread>

namespace
{
    juce::File recordingsFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("recordings");
        folder.createDirectory();
        return folder;
    }

    // Frame f of the test signal on channel ch: the two channels together
    // spell f (modulo 2^20) in steps far above the 24-bit resolution, so
    // swapped, shifted, repeated or lost frames show.
    float testSignal (int ch, juce::int64 f)
    {
        return ch == 0 ? (float) ((f % 4096) - 2048) / 4096.0f
                       : (float) (((f / 4096) % 256) - 128) / 256.0f;
    }

    juce::int64 frameOf (float left, float right)
    {
        return juce::roundToInt (left * 4096.0f + 2048.0f) + 4096 * juce::roundToInt (right * 256.0f + 128.0f);
    }

    // Pushes `blocks` blocks of `blockSize` frames from a separate thread, as
    // the audio thread would, starting at frame `first`.
    void pushFromThread (AudioRecorder& recorder, int blocks, int blockSize, juce::int64 first = 0, int pauseMs = 1)
    {
        std::thread audio ([&]
        {
            juce::AudioBuffer<float> block (2, blockSize);
            auto frame = first;

            for (int b = 0; b < blocks; ++b)
            {
                for (int i = 0; i < blockSize; ++i, ++frame)
                    for (int ch = 0; ch < 2; ++ch)
                        block.setSample (ch, i, testSignal (ch, frame));

                recorder.pushBlock (block, blockSize);

                if (pauseMs > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (pauseMs));
            }
        });
        audio.join();
    }

    void expectRecording (const juce::File& file, double rate, juce::int64 frames, juce::int64 firstFrame = 0)
    {
        testaudio::WavContents wav;
        ASSERT_TRUE (testaudio::readWav (file, wav)) << file.getFullPathName();
        EXPECT_EQ (wav.sampleRate, rate);
        EXPECT_EQ (wav.bitsPerSample, 24);
        EXPECT_EQ (wav.channels, 2);
        ASSERT_EQ (wav.frames, frames);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) frames; ++i)
                ASSERT_NEAR (wav.audio.getSample (ch, i), testSignal (ch, firstFrame + i), 1e-6f)
                    << "channel " << ch << ", frame " << i;
    }

    // Holds the recorder thread in its first write for a while: the write
    // must still complete before the writer is deleted.
    class SlowRecorder : public AudioRecorder
    {
    public:
        explicit SlowRecorder (int delayMs) : delay (delayMs) {}
        ~SlowRecorder() override { stop(); }

        std::atomic<bool> firstWriteStarted { false };
        std::atomic<bool> firstWriteFinished { false };

    protected:
        bool writeFrames (const juce::AudioBuffer<float>& frames, int numFrames) override
        {
            if (! firstWriteStarted.exchange (true))
            {
                juce::Thread::sleep (delay);
                const bool ok = AudioRecorder::writeFrames (frames, numFrames);
                firstWriteFinished = true;
                return ok;
            }

            return AudioRecorder::writeFrames (frames, numFrames);
        }

    private:
        int delay;
    };

    // Pushes one block, waits until the recorder thread is held in its write
    // of it, then pushes `blocks` more at full speed.
    bool pushWhileTheWriterIsHeld (SlowRecorder& recorder, int blocks)
    {
        pushFromThread (recorder, 1, 512);

        for (int i = 0; i < 2000 && ! recorder.firstWriteStarted.load(); ++i)
            juce::Thread::sleep (1);

        if (! recorder.firstWriteStarted.load())
            return false;

        pushFromThread (recorder, blocks, 512, 512, 0);
        return true;
    }
}

TEST (AudioRecorder, RecordsPushedBlocksAsTwentyFourBitStereo)
{
    for (double rate : { 44100.0, 48000.0 })
    {
        SCOPED_TRACE (rate);
        const auto file = recordingsFolder().getChildFile ("take_" + juce::String ((int) rate) + ".wav");
        AudioRecorder recorder;
        ASSERT_TRUE (recorder.start (file, rate, 2));
        EXPECT_TRUE (recorder.recording.load());
        EXPECT_TRUE (recorder.isThreadRunning());
        EXPECT_EQ (recorder.getThreadName(), juce::String ("Dravik Audio Recorder Thread"));

        // 144,000 frames, more than the queue holds, pushed at about twice
        // the speed of a sound card: a recorder thread kept from the CPU for
        // less than 0.6 s (a loaded machine) loses nothing, as on stage.
        pushFromThread (recorder, 300, 480, 0, 5);
        recorder.stop();

        EXPECT_FALSE (recorder.recording.load());
        EXPECT_FALSE (recorder.isThreadRunning());
        EXPECT_EQ (recorder.currentFile, file);
        EXPECT_EQ (recorder.samplesRecorded.load(), 300 * 480);
        EXPECT_DOUBLE_EQ (recorder.elapsedSeconds.load(), 300 * 480 / rate);
        expectRecording (file, rate, 300 * 480);
    }
}

TEST (AudioRecorder, PushesOutsideARecordingAreIgnored)
{
    AudioRecorder recorder;
    recorder.stop();   // nothing to stop
    juce::AudioBuffer<float> block (2, 256);
    block.clear();
    recorder.pushBlock (block, 256);
    EXPECT_EQ (recorder.samplesRecorded.load(), 0);

    const auto file = recordingsFolder().getChildFile ("short.wav");
    ASSERT_TRUE (recorder.start (file, 48000.0, 2));
    recorder.pushBlock (block, 0);
    recorder.pushBlock (block, -5);
    recorder.stop();
    recorder.stop();
    recorder.pushBlock (block, 256);

    EXPECT_EQ (recorder.samplesRecorded.load(), 0);
    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (file, wav));
    EXPECT_EQ (wav.frames, 0);
}

TEST (AudioRecorder, AMonoBlockRecordsSilenceOnTheSecondChannel)
{
    const auto file = recordingsFolder().getChildFile ("mono.wav");
    AudioRecorder recorder;
    ASSERT_TRUE (recorder.start (file, 48000.0, 2));
    juce::AudioBuffer<float> block (1, 100);
    for (int i = 0; i < 100; ++i)
        block.setSample (0, i, 0.25f);
    recorder.pushBlock (block, 100);
    recorder.stop();

    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (file, wav));
    ASSERT_EQ (wav.frames, 100);
    EXPECT_NEAR (wav.audio.getSample (0, 50), 0.25f, 1e-6f);
    EXPECT_EQ (wav.audio.getMagnitude (1, 0, 100), 0.0f);
}

TEST (AudioRecorder, TwoRecordingsWithTheSameNameBothSurvive)
{
    // The engine names takes by the second they start in; a second take in
    // the same second, or a file already there, must not be overwritten.
    const auto file = recordingsFolder().getChildFile ("Dravik_Mix_2026-12-14_103000.wav");
    AudioRecorder recorder;

    ASSERT_TRUE (recorder.start (file, 48000.0, 2));
    pushFromThread (recorder, 10, 512);
    recorder.stop();

    ASSERT_TRUE (recorder.start (file, 48000.0, 2));
    const auto second = recorder.currentFile;
    EXPECT_NE (second, file);
    EXPECT_EQ (second.getParentDirectory(), file.getParentDirectory());
    EXPECT_TRUE (second.hasFileExtension ("wav"));
    pushFromThread (recorder, 20, 512, 5000);
    recorder.stop();

    expectRecording (file, 48000.0, 10 * 512);
    expectRecording (second, 48000.0, 20 * 512, 5000);
}

TEST (AudioRecorder, StartWhileRecordingFinishesTheRunningFile)
{
    const auto first = recordingsFolder().getChildFile ("first.wav");
    const auto second = recordingsFolder().getChildFile ("second.wav");
    AudioRecorder recorder;

    ASSERT_TRUE (recorder.start (first, 48000.0, 2));
    pushFromThread (recorder, 8, 512);
    ASSERT_TRUE (recorder.start (second, 44100.0, 2));
    EXPECT_EQ (recorder.samplesRecorded.load(), 0);
    pushFromThread (recorder, 4, 512, 100);
    recorder.stop();

    expectRecording (first, 48000.0, 8 * 512);
    expectRecording (second, 44100.0, 4 * 512, 100);
}

TEST (AudioRecorder, AFileThatCannotBeOpenedFailsTheStart)
{
    AudioRecorder recorder;
    const auto file = recordingsFolder().getChildFile ("no such folder").getChildFile ("take.wav");
    EXPECT_FALSE (recorder.start (file, 48000.0, 2));
    EXPECT_FALSE (recorder.recording.load());
    EXPECT_FALSE (recorder.isThreadRunning());

    juce::AudioBuffer<float> block (2, 64);
    block.clear();
    recorder.pushBlock (block, 64);
    EXPECT_EQ (recorder.samplesRecorded.load(), 0);
}

TEST (AudioRecorder, TheWriterOutlivesASlowRecorderThread)
{
    // The recorder thread is stuck in a write for longer than stop() first
    // waits: stop() must wait for it (not kill it, not delete the writer
    // under it), so the file ends up complete.
    const auto file = recordingsFolder().getChildFile ("slow.wav");
    SlowRecorder recorder (3600);
    ASSERT_TRUE (recorder.start (file, 48000.0, 2));

    ASSERT_TRUE (pushWhileTheWriterIsHeld (recorder, 9));

    recorder.stop();
    EXPECT_TRUE (recorder.firstWriteFinished.load());
    EXPECT_FALSE (recorder.isThreadRunning());
    expectRecording (file, 48000.0, 10 * 512);
}

TEST (AudioRecorder, QueueOverflowDropsFramesButCountsTime)
{
    // With the writer held up, the queue fills: later frames of the burst
    // are lost, the elapsed time still counts them.
    const auto file = recordingsFolder().getChildFile ("overflow.wav");
    SlowRecorder recorder (400);
    ASSERT_TRUE (recorder.start (file, 48000.0, 2));

    ASSERT_TRUE (pushWhileTheWriterIsHeld (recorder, 160));   // 81920 frames into a 65536-frame queue
    recorder.stop();

    EXPECT_EQ (recorder.samplesRecorded.load(), 161 * 512);
    EXPECT_DOUBLE_EQ (recorder.elapsedSeconds.load(), 161 * 512 / 48000.0);

    testaudio::WavContents wav;
    ASSERT_TRUE (testaudio::readWav (file, wav));
    EXPECT_GE (wav.frames, 65000);
    EXPECT_LT (wav.frames, 161 * 512);
    for (int i = 0; i < (int) wav.frames; ++i)   // the kept frames are the first ones
        ASSERT_NEAR (wav.audio.getSample (0, i), testSignal (0, i), 1e-6f) << "frame " << i;
}

TEST (AudioRecorder, StartAndStopWhileTheAudioThreadKeepsPushing)
{
    // Each take holds an unbroken stretch of the pushed signal: no frame of
    // the previous take, none torn by the restart.
    AudioRecorder recorder;
    std::atomic<bool> done { false };
    std::atomic<juce::int64> blocksPushed { 0 };

    std::thread audio ([&]
    {
        juce::AudioBuffer<float> block (2, 256);
        juce::int64 frame = 0;

        while (! done.load())
        {
            for (int i = 0; i < 256; ++i, ++frame)
                for (int ch = 0; ch < 2; ++ch)
                    block.setSample (ch, i, testSignal (ch, frame));

            recorder.pushBlock (block, 256);
            ++blocksPushed;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    juce::Array<juce::File> takes;

    for (int take = 0; take < 12; ++take)
    {
        ASSERT_TRUE (recorder.start (recordingsFolder().getChildFile ("take.wav"), 48000.0, 2));
        takes.add (recorder.currentFile);
        // Each take lasts until the audio thread has pushed into it (on a
        // loaded machine that thread may not run for a while).
        const auto pushedAtStart = blocksPushed.load();
        juce::Thread::sleep (10 + take * 3);
        for (int waited = 0; blocksPushed.load() < pushedAtStart + 3 && waited < 5000; waited += 2)
            juce::Thread::sleep (2);
    }

    recorder.stop();
    done = true;
    audio.join();

    ASSERT_EQ (takes.size(), 12);

    for (const auto& file : takes)
    {
        SCOPED_TRACE (file.getFileName());
        testaudio::WavContents wav;
        ASSERT_TRUE (testaudio::readWav (file, wav));
        ASSERT_GT (wav.frames, 0);

        // Where in the signal the take begins, then follow it frame by frame.
        const auto first = frameOf (wav.audio.getSample (0, 0), wav.audio.getSample (1, 0));

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < (int) wav.frames; ++i)
                ASSERT_NEAR (wav.audio.getSample (ch, i), testSignal (ch, first + i), 1e-6f) << "frame " << i;
    }
}

//==============================================================================
// A full disk, stood in for by a file-size limit on this process.
using TakeStatus = AudioRecorder::Take::Status;

TEST (AudioRecorder, AFullDiskStopsTheTakeAndTheHeaderMatchesTheFramesKept)
{
    const auto file = recordingsFolder().getChildFile ("full.wav");
    AudioRecorder recorder;
    ASSERT_TRUE (recorder.start (file, 48000.0, 2));
    const auto headerBytes = file.getSize();
    ASSERT_GT (headerBytes, 40) << "the header is on the disk once the take has started";

    const juce::int64 limit = 200000;
    {
        ScopedFileSizeLimit full ((rlim_t) limit);
        ASSERT_TRUE (full.active());

        // 96,000 frames (576 kB) would be written; the disk takes about a third.
        pushFromThread (recorder, 200, 480);
        for (int i = 0; i < 3000 && ! recorder.writeFailed.load(); ++i)
            juce::Thread::sleep (1);
        EXPECT_TRUE (recorder.writeFailed.load());
        EXPECT_TRUE (recorder.recording.load()) << "the take stays open until it is stopped and reported";

        const auto secondsAtFailure = recorder.elapsedSeconds.load();
        pushFromThread (recorder, 10, 480);
        EXPECT_EQ (recorder.elapsedSeconds.load(), secondsAtFailure) << "the clock stops with the disk";

        recorder.stop();
    }

    const auto outcome = recorder.takeLastOutcome();
    EXPECT_EQ ((int) outcome.status, (int) TakeStatus::stoppedDiskFull);
    EXPECT_EQ (outcome.file, file);
    EXPECT_EQ ((int) recorder.takeLastOutcome().status, (int) TakeStatus::none) << "an outcome is handed out once";

    const auto header = WavHeader::read (file);
    ASSERT_TRUE (header.valid);
    EXPECT_TRUE (header.matchesFile()) << "RIFF " << header.riffSize << ", data " << header.dataBytes
                                       << ", file " << header.fileSize;
    EXPECT_LE (header.fileSize, limit);
    EXPECT_EQ (outcome.framesKept, (limit - header.dataStart) / 6) << "every whole frame the disk took is kept";
    EXPECT_EQ (header.framesInHeader(), outcome.framesKept);
    EXPECT_NEAR (outcome.secondsKept(), (double) outcome.framesKept / 48000.0, 1e-9);
    expectRecording (file, 48000.0, outcome.framesKept);
}

// Frames the writer had only buffered when the disk filled were counted in
// its header although they never reached the file.
TEST (AudioRecorder, ADiskThatFillsAtTheLastWriteIsNotReportedAsSaved)
{
    const auto file = recordingsFolder().getChildFile ("last.wav");
    AudioRecorder recorder;
    ASSERT_TRUE (recorder.start (file, 48000.0, 2));
    const auto headerBytes = file.getSize();

    // Room for 3,000 frames and half of one more.
    ScopedFileSizeLimit full ((rlim_t) (headerBytes + 3000 * 6 + 3));
    ASSERT_TRUE (full.active());
    pushFromThread (recorder, 10, 500);
    recorder.stop();

    const auto outcome = recorder.takeLastOutcome();
    EXPECT_EQ ((int) outcome.status, (int) TakeStatus::stoppedDiskFull);
    EXPECT_EQ (outcome.framesKept, 3000);

    const auto header = WavHeader::read (file);
    EXPECT_TRUE (header.matchesFile()) << "RIFF " << header.riffSize << ", data " << header.dataBytes
                                       << ", file " << header.fileSize;
    EXPECT_EQ (header.framesInHeader(), 3000);
    expectRecording (file, 48000.0, 3000);
}

TEST (AudioRecorder, ATakeWithNoRoomForItsHeaderDoesNotStartAndLeavesNoFile)
{
    const auto file = recordingsFolder().getChildFile ("none.wav");
    AudioRecorder recorder;
    {
        ScopedFileSizeLimit full (40);
        ASSERT_TRUE (full.active());
        EXPECT_FALSE (recorder.start (file, 48000.0, 2));
    }
    EXPECT_FALSE (recorder.recording.load());
    EXPECT_FALSE (file.exists()) << "no empty file is left behind";

    const auto outcome = recorder.takeLastOutcome();
    EXPECT_EQ ((int) outcome.status, (int) TakeStatus::notStartedDiskFull);
    EXPECT_EQ (outcome.file, file);

    // With room again, the next take records normally and says so.
    ASSERT_TRUE (recorder.start (file, 48000.0, 2));
    pushFromThread (recorder, 20, 480);
    recorder.stop();
    const auto saved = recorder.takeLastOutcome();
    EXPECT_EQ ((int) saved.status, (int) TakeStatus::saved);
    EXPECT_EQ (saved.framesKept, 20 * 480);
    EXPECT_TRUE (WavHeader::read (file).matchesFile());
    expectRecording (file, 48000.0, 20 * 480);
}

// A process that ends in the middle of a take (killed, or ended by the quit
// watchdog) leaves the file as it is on the disk at that instant: its header
// must already count the frames written, not the zero it starts with. A
// copy taken while the recorder runs is what such an end would leave. Mono
// takes have an odd frame size, which the framework's header writer would
// pad in the middle of the data if asked at an odd length.
TEST (AudioRecorder, WhileRecordingTheHeaderOnTheDiskCountsTheFramesWritten)
{
    for (int channels : { 2, 1 })
    {
        SCOPED_TRACE (channels);
        const auto file = recordingsFolder().getChildFile ("live_header_" + juce::String (channels) + ".wav");
        file.deleteFile();
        AudioRecorder recorder;
        ASSERT_TRUE (recorder.start (file, 48000.0, channels));

        pushFromThread (recorder, 100, 481, 0, 1);   // 48,100 frames, odd totals on the way
        const juce::int64 pushed = 100 * 481;
        const auto frameBytes = channels * 3;

        WavHeader header;
        const auto until = juce::Time::getMillisecondCounter() + 10000;
        while (juce::Time::getMillisecondCounter() < until)
        {
            header = WavHeader::read (file);
            if (header.valid && header.framesInHeader() == pushed)
                break;
            juce::Thread::sleep (20);
        }
        ASSERT_TRUE (header.valid);
        EXPECT_EQ (header.framesInHeader(), pushed) << "within " << AudioRecorder::headerUpdateMs << " ms of the last write";
        EXPECT_EQ (header.blockAlign, frameBytes);
        EXPECT_TRUE (header.matchesFile()) << "riff " << header.riffSize << ", data " << header.dataBytes << ", file " << header.fileSize;

        if (channels == 2)
        {
            const auto copy = recordingsFolder().getChildFile ("left_by_a_kill.wav");
            ASSERT_TRUE (file.copyFileTo (copy));
            expectRecording (copy, 48000.0, pushed);
            copy.deleteFile();
        }

        // The updates leave the data as it was: the finished take holds
        // every frame in order.
        pushFromThread (recorder, 10, 480, pushed, 1);
        recorder.stop();
        const auto finished = WavHeader::read (file);
        EXPECT_TRUE (finished.matchesFile());
        EXPECT_EQ (finished.framesInHeader(), pushed + 4800);
        if (channels == 2)
            expectRecording (file, 48000.0, pushed + 4800);
    }
}

//==============================================================================
// A real disk that fills: a small file system of its own, filled by one take
// at every size from 2 to 8 MiB in steps of 0.5 MiB (the header's rewrites
// meet the full disk at a different point of the take each time). Every take
// is kept, valid, and holds the signal up to where the disk filled.
namespace
{
    // Counts the frames that reached the writer, so that the test can push
    // as fast as the disk takes them without overflowing the queue.
    class CountingRecorder : public AudioRecorder
    {
    public:
        ~CountingRecorder() override { stop(); }
        std::atomic<juce::int64> framesWritten { 0 };

    protected:
        bool writeFrames (const juce::AudioBuffer<float>& frames, int numFrames) override
        {
            const bool ok = AudioRecorder::writeFrames (frames, numFrames);
            if (ok)
                framesWritten += numFrames;
            return ok;
        }
    };
}

TEST (AudioRecorder, ATakeThatFillsARealDiskIsKeptAndValidAtEverySize)
{
    for (int halfMiB = 4; halfMiB <= 16; ++halfMiB)
    {
        const juce::int64 diskBytes = (juce::int64) halfMiB << 19;
        SCOPED_TRACE (juce::String ((double) halfMiB / 2.0, 1).toStdString() + " MiB");

        ScopedSmallDisk disk (diskBytes);
        if (! disk.active())
            GTEST_SKIP() << disk.whyNot();

        const auto file = disk.folder().getChildFile ("take.wav");
        AudioRecorder::Take outcome;
        {
            CountingRecorder recorder;
            ASSERT_TRUE (recorder.start (file, 48000.0, 2));

            // Push until the disk refuses (more than the disk can hold would
            // be pushed otherwise), never more than the queue holds ahead of
            // the writer.
            std::thread audio ([&]
            {
                juce::AudioBuffer<float> block (2, 480);
                juce::int64 frame = 0;
                const auto most = diskBytes / 6 + 48000;
                const auto until = juce::Time::getMillisecondCounter() + 60000;

                while (! recorder.writeFailed.load() && frame < most && juce::Time::getMillisecondCounter() < until)
                {
                    if (frame - recorder.framesWritten.load() > AudioRecorder::fifoCapacity / 2)
                    {
                        juce::Thread::sleep (1);
                        continue;
                    }
                    for (int i = 0; i < 480; ++i)
                        for (int ch = 0; ch < 2; ++ch)
                            block.setSample (ch, i, testSignal (ch, frame + i));
                    recorder.pushBlock (block, 480);
                    frame += 480;
                }
            });
            audio.join();
            ASSERT_TRUE (recorder.writeFailed.load()) << "the disk filled";
            recorder.stop();
            outcome = recorder.takeLastOutcome();
        }

        EXPECT_EQ ((int) outcome.status, (int) TakeStatus::stoppedDiskFull);
        ASSERT_TRUE (file.existsAsFile()) << "a take that holds audio is never removed";
        EXPECT_EQ (outcome.file, file);

        // Our own reading of the header: the sizes match the file, which
        // holds as much as the disk took (to within a page and a block).
        const auto header = WavHeader::read (file);
        ASSERT_TRUE (header.valid) << "the RIFF header is on the disk";
        EXPECT_TRUE (header.matchesFile()) << "RIFF " << header.riffSize << ", data " << header.dataBytes
                                           << ", file " << header.fileSize;
        EXPECT_EQ (header.framesInHeader(), outcome.framesKept);
        EXPECT_GT (header.fileSize, diskBytes - 64 * 1024) << "kept to where the disk filled";
        EXPECT_GT (outcome.secondsKept(), (double) (diskBytes - 64 * 1024) / (48000.0 * 6));

        // The framework's reading: the same length, and the signal recorded.
        expectRecording (file, 48000.0, outcome.framesKept);
    }
}
