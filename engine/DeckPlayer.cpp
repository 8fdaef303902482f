/*
 * Keeps a deck's transport flags and pitch settings as atomics shared with other threads. Each
 * render takes sourceLock and writes silence into the requested region. loadFile returns false, so
 * loaded stays false and play() leaves the deck stopped.
 */
#include "engine/DeckPlayer.h"

DeckPlayer::DeckPlayer (juce::AudioFormatManager& formats, juce::TimeSliceThread& streamingThread)
    : formatManager (formats), thread (streamingThread) {}

DeckPlayer::~DeckPlayer() = default;

void DeckPlayer::prepareToPlay (int samplesPerBlockExpected, double rate)
{
    blockSize = samplesPerBlockExpected;
    sampleRate = rate;
}

void DeckPlayer::releaseResources() {}

void DeckPlayer::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    // Holding sourceLock for the whole block keeps anything else that takes it from running during
    // the render.
    const juce::ScopedLock sl (sourceLock);
    info.clearActiveBufferRegion();
}

bool DeckPlayer::loadFile (const juce::File&) { return false; }
// play() has no effect until loaded is set.
void DeckPlayer::play()  { if (loaded) playing = true; }
void DeckPlayer::pause() { playing = false; }
void DeckPlayer::stop()  { playing = false; }
void DeckPlayer::returnToCue() { playing = false; }
double DeckPlayer::getCurrentPosition() { return 0.0; }
void DeckPlayer::seekRelative (double) {}
void DeckPlayer::setPosition (double) {}

void DeckPlayer::setPitchPercent (float percent)
{
    pitchPercent = percent;
    // currentBpm follows the pitch: a base of 124 BPM at +2 % gives 124 × 1.02 = 126.48.
    currentBpm = baseBpm.load() * (1.0 + percent / 100.0);
    updatePlaybackRatio();
}

void DeckPlayer::setPitchBend (float offset)
{
    // The bend is stored apart from pitchPercent, so currentBpm ignores it.
    pitchBend = offset;
    updatePlaybackRatio();
}

void DeckPlayer::updatePlaybackRatio() {}
