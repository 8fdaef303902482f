#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>

// Records the master to a 24-bit WAV file: the audio thread pushes blocks
// into a lock-free queue, the recorder thread writes them.
class AudioRecorder : public juce::Thread
{
public:
    AudioRecorder();
    ~AudioRecorder() override;

    bool start (const juce::File& file, double sampleRate, int numChannels);
    void stop();
    void pushBlock (const juce::AudioBuffer<float>& master, int n);
    void run() override;
    int drainFifo();

    juce::File currentFile;
    std::atomic<bool> recording { false };
    std::atomic<double> elapsedSeconds { 0.0 };
    std::atomic<juce::int64> samplesRecorded { 0 };
};
