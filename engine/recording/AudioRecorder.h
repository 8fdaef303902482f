#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>
#include <memory>

// Records the master to a 24-bit WAV file: the audio thread pushes blocks
// into a lock-free queue, the recorder thread writes them.
class AudioRecorder : public juce::Thread
{
public:
    AudioRecorder();
    ~AudioRecorder() override;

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

    juce::File currentFile;
    std::atomic<bool> recording { false };
    std::atomic<double> elapsedSeconds { 0.0 };
    std::atomic<juce::int64> samplesRecorded { 0 };

protected:
    // Writes frames to the open writer; runs on the recorder thread, then
    // once more from stop() after that thread has ended.
    virtual void writeFrames (const juce::AudioBuffer<float>& frames, int numFrames);

private:
    // Moves up to maxFrames ready frames through work into the writer.
    int transferReady (juce::AudioBuffer<float>& work, int maxFrames);
    void waitForRecorderThread();

    juce::AbstractFifo fifo { fifoCapacity };
    juce::AudioBuffer<float> ring { 2, fifoCapacity };
    std::unique_ptr<juce::AudioFormatWriter> writer;
    double sampleRate = 44100.0;
    int numChannels = 2;
    juce::WaitableEvent dataReady;
    std::atomic<int> pushesInFlight { 0 };

    JUCE_DECLARE_NON_COPYABLE (AudioRecorder)
};
