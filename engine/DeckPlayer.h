#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>
#include <atomic>
#include <vector>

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
    void startScratch();
    void endScratch();
    void setLoop (double startSeconds, double lengthSeconds, bool enabled);
    void exitLoop();
    void setHotCue (int index, double seconds);
    bool isHotCueSet (int index) const;
    void jumpToHotCue (int index);
    void clearHotCue (int index);
    double getHotCuePosition (int index) const;
    juce::String getTitle();
    juce::String getArtist();
    juce::String getKeyText();
    juce::Colour getKeyColour();

    juce::CriticalSection sourceLock;
    juce::File loadedFile;
    std::atomic<int> blockSize { 512 };
    std::atomic<bool> loaded { false };
    std::atomic<bool> playing { false };
    std::atomic<double> durationSeconds { 0.0 };
    std::atomic<double> baseBpm { 0.0 };
    std::atomic<double> currentBpm { 0.0 };
    std::atomic<float> pitchPercent { 0.0f };
    std::atomic<float> pitchBend { 0.0f };
    std::atomic<float> pitchRangePercent { 8.0f };
    std::atomic<int> jogMode { 0 };
    std::atomic<bool> keyLock { true };
    std::atomic<bool> scratching { false };
    std::atomic<float> jogVelocity { 0.0f };
    std::atomic<bool> loopEnabled { false };
    std::atomic<double> loopStartSeconds { 0.0 };
    std::atomic<double> loopLengthSeconds { 0.0 };
    std::atomic<double> hotCuePositions[4] { {0.0}, {0.0}, {0.0}, {0.0} };
    std::atomic<bool> hotCueSet[4] { {false}, {false}, {false}, {false} };
    std::vector<float> waveformPeak, waveformBody, waveformTransient;
    std::atomic<double> sampleRate { 44100.0 };

private:
    juce::AudioFormatManager& formatManager;
    juce::TimeSliceThread& thread;
};
