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
    const juce::ScopedLock sl (sourceLock);
    info.clearActiveBufferRegion();
}

bool DeckPlayer::loadFile (const juce::File&) { return false; }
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
    currentBpm = baseBpm.load() * (1.0 + percent / 100.0);
    updatePlaybackRatio();
}

void DeckPlayer::setPitchBend (float offset)
{
    pitchBend = offset;
    updatePlaybackRatio();
}

void DeckPlayer::updatePlaybackRatio() {}

void DeckPlayer::startScratch() { scratching = true; }
void DeckPlayer::endScratch()   { scratching = false; }

void DeckPlayer::setLoop (double startSeconds, double lengthSeconds, bool enabled)
{
    loopStartSeconds = startSeconds;
    loopLengthSeconds = lengthSeconds;
    loopEnabled = enabled;
}

void DeckPlayer::exitLoop() { loopEnabled = false; }

void DeckPlayer::setHotCue (int index, double seconds)
{
    if (index < 0 || index > 3)
        return;
    hotCuePositions[index] = seconds;
    hotCueSet[index] = true;
}

bool DeckPlayer::isHotCueSet (int index) const { return index >= 0 && index < 4 && hotCueSet[index].load(); }

void DeckPlayer::jumpToHotCue (int index)
{
    if (isHotCueSet (index))
    {
        setPosition (hotCuePositions[index]);
        play();
    }
}

void DeckPlayer::clearHotCue (int index)
{
    if (index >= 0 && index < 4)
        hotCueSet[index] = false;
}

double DeckPlayer::getHotCuePosition (int index) const { return isHotCueSet (index) ? hotCuePositions[index].load() : 0.0; }

juce::String DeckPlayer::getTitle()     { return {}; }
juce::String DeckPlayer::getArtist()    { return {}; }
juce::String DeckPlayer::getKeyText()   { return "--"; }
juce::Colour DeckPlayer::getKeyColour() { return juce::Colour (142, 149, 165); }
