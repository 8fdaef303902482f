#pragma once

#include "engine/recording/WavTakeStream.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <memory>

// Records the master to a 24-bit WAV file: the audio thread pushes blocks
// into a lock-free queue, the recorder thread writes them.
//
// The file is written through a WavTakeStream: the header (format and data
// chunk heads) is on the disk whole before any audio, and from then on only
// its sizes are rewritten, in place over existing bytes, for the whole
// frames the disk really holds. That happens every headerUpdateMs while
// recording (by the recorder thread, between writes), so a process ended at
// any instant, or a disk that fills at any byte, leaves a valid WAV file.
//
// Every write is checked. When one fails (a full disk, a file-size limit)
// the recorder stops taking frames and writeFailed is set; stop() then
// finishes the file so that its header describes exactly the whole frames
// that reached the disk, and the outcome of each take (started or not) is
// kept for the interface to report. A take that holds audio is never
// removed.
class AudioRecorder : public juce::Thread
{
public:
    AudioRecorder();
    ~AudioRecorder() override;

    struct Take
    {
        enum class Status
        {
            none,            // nothing to report (or already reported)
            saved,           // every frame handed to the writer is in the file
            stoppedDiskFull, // a write failed: the file holds framesKept frames
            notStartedDiskFull, // not even the header could be written
            notStarted       // the file or the writer could not be created
        };

        Status status = Status::none;
        juce::File file;               // the take (the intended name when it never started)
        juce::int64 framesKept = 0;
        double sampleRate = 0.0;

        double secondsKept() const noexcept { return sampleRate > 0.0 ? (double) framesKept / sampleRate : 0.0; }
    };

    // Message thread: the outcome of the last start() that failed or the last
    // stop() that finished a take, handed out once.
    Take takeLastOutcome();

    // Message thread. Finishes a recording in progress, then opens a new WAV
    // file. An existing file is never replaced: when the name is taken the
    // recording goes to a free sibling name, which currentFile then holds.
    bool start (const juce::File& file, double sampleRate, int numChannels);
    // Finishes the file: waits for the recorder thread to end, writes what is
    // still queued and closes the writer. Does nothing when idle.
    void stop();
    // Audio thread: copies the first n frames into the queue; never waits.
    void pushBlock (const juce::AudioBuffer<float>& master, int n);
    void run() override;
    int drainFifo();

    static constexpr int fifoCapacity = 65536;
    static constexpr int writeBlockFrames = 2048;
    static constexpr int wakeIntervalMs = 20;
    static constexpr int headerUpdateMs = 500;

    juce::File currentFile;
    std::atomic<bool> recording { false };
    std::atomic<double> elapsedSeconds { 0.0 };
    std::atomic<juce::int64> samplesRecorded { 0 };
    // Set by the recorder thread when a write has failed; the take stays
    // open (recording stays true) until stop() finishes it.
    std::atomic<bool> writeFailed { false };

protected:
    // Writes frames to the open writer; runs on the recorder thread, then
    // once more from stop() after that thread has ended. False when the
    // frames did not all reach the stream.
    virtual bool writeFrames (const juce::AudioBuffer<float>& frames, int numFrames);

private:
    // Moves up to maxFrames ready frames through work into the writer.
    int transferReady (juce::AudioBuffer<float>& work, int maxFrames);
    void waitForRecorderThread();
    // Recorder thread: rewrites the header for the frames written so far.
    void updateHeader();

    juce::AbstractFifo fifo { fifoCapacity };
    juce::AudioBuffer<float> ring { 2, fifoCapacity };
    std::unique_ptr<juce::AudioFormatWriter> writer;
    WavTakeStream* fileStream = nullptr;   // owned by writer
    WavTakeStream::Outcome onDisk;         // what the stream left on the disk
    double sampleRate = 44100.0;
    int numChannels = 2;
    juce::WaitableEvent dataReady;
    std::atomic<int> pushesInFlight { 0 };
    juce::int64 framesHandedToWriter = 0;   // recorder thread, then stop()
    Take lastOutcome;                        // message thread

    JUCE_DECLARE_NON_COPYABLE (AudioRecorder)
};
