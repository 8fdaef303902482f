/*
 * Names the recorder's thread; start reports failure, and stop only clears the recording flag.
 */
#include "engine/AudioRecorder.h"

AudioRecorder::AudioRecorder() : juce::Thread ("Dravik Audio Recorder Thread") {}
// Destruction goes through stop.
AudioRecorder::~AudioRecorder() { stop(); }

bool AudioRecorder::start (const juce::File&, double, int) { return false; }
void AudioRecorder::stop() { recording = false; }
void AudioRecorder::pushBlock (const juce::AudioBuffer<float>&, int) {}
void AudioRecorder::run() {}
int AudioRecorder::drainFifo() { return 0; }
