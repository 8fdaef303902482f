/*
 * Declares one deck as a juce::AudioSource. The engine calls prepareToPlay and then
 * getNextAudioBlock from the audio thread, while control code calls the transport and pitch
 * methods. Settings read by both sides are atomics, and sourceLock guards rendering against
 * anything else that takes it. The format manager and the streaming thread are held by reference,
 * so both must outlive the deck.
 */
#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <atomic>

// One deck's player: loads and analyses a file, reads it ahead on the
// engine's streaming thread and renders it at the device rate.
class DeckPlayer : public juce::AudioSource
{
public:
    DeckPlayer (juce::AudioFormatManager& formats, juce::TimeSliceThread& streamingThread);
    ~DeckPlayer() override;

    void prepareToPlay (int samplesPerBlockExpected, double sampleRate) override;
    void releaseResources() override;
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;

    bool loadFile (const juce::File& file);
    void play();
    void pause();
    void stop();
    void returnToCue();
    double getCurrentPosition();
    void seekRelative (double seconds);
    void setPosition (double seconds);
    void setPitchPercent (float percent);
    void setPitchBend (float offset);
    void updatePlaybackRatio();

    juce::CriticalSection sourceLock;
    juce::File loadedFile;
    // blockSize and sampleRate hold the last values given to prepareToPlay; before the first call
    // they are 512 and 44100.
    std::atomic<int> blockSize { 512 };
    std::atomic<bool> loaded { false };
    std::atomic<bool> playing { false };
    std::atomic<double> durationSeconds { 0.0 };
    std::atomic<double> baseBpm { 0.0 };
    std::atomic<double> currentBpm { 0.0 };
    // pitchPercent is a percentage of baseBpm: +2 makes currentBpm 2 % above it.
    std::atomic<float> pitchPercent { 0.0f };
    std::atomic<float> pitchBend { 0.0f };
    std::atomic<float> pitchRangePercent { 8.0f };
    std::atomic<int> jogMode { 0 };
    std::atomic<bool> keyLock { true };
    std::atomic<bool> scratching { false };
    std::atomic<double> sampleRate { 44100.0 };

private:
    juce::AudioFormatManager& formatManager;
    juce::TimeSliceThread& thread;
};
