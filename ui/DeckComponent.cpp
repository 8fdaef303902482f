#include "ui/DeckComponent.h"

#include "engine/AudioEngine.h"

DeckComponent::DeckComponent (int index, DeckPlayer& p, AudioEngine& e, juce::Colour accentColour)
    : deckIndex (index), player (p), engine (e), accent (accentColour)
{
}

DeckComponent::~DeckComponent() = default;

void DeckComponent::loadFile (const juce::File& file)
{
    if (! player.loadFile (file))
        return;

    videoMode = videoPlaying = false;
    titleText = file.getFileNameWithoutExtension();
    artistText = {};
    if (onTrackLoaded)
        onTrackLoaded (file, player.baseBpm.load());
    repaint();
}

void DeckComponent::loadYouTubeVideo (const YouTubeSearchResult&) {}

void DeckComponent::togglePlay()
{
    if (player.playing)
        player.pause();
    else
        player.play();
}

void DeckComponent::cue()
{
    player.returnToCue();
}

bool DeckComponent::isPlaying() const
{
    return videoMode ? videoPlaying : player.playing.load();
}

void DeckComponent::setVideoDisplayMode (int mode)
{
    videoDisplayMode = mode;
    resized();
    repaint();
}

void DeckComponent::setVideoVolume (float volume)
{
    videoVolume = volume;
}

void DeckComponent::pauseVideoForVisibility (const juce::String& reason)
{
    if (! videoPlaying)
        return;
    videoPlaying = false;
    debugLog ("video en pausa: " + reason);
}

juce::Rectangle<int> DeckComponent::getVideoScreenBounds() const
{
    return {};
}

void DeckComponent::debugLog (const juce::String& message)
{
    if (juce::SystemStats::getEnvironmentVariable ("DRAVIK_DEBUG_LAYOUT", {}) != "1")
        return;

    const auto log = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile ("Dravik").getChildFile ("video-player.log");
    log.getParentDirectory().createDirectory();
    log.appendText (juce::Time::getCurrentTime().toString (true, true, true, true)
                        + " deck" + juce::String (deckIndex + 1) + " " + message + "\r\n",
                    false, false, nullptr);
}

void DeckComponent::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (juce::Colour (17, 19, 24));
    g.fillRoundedRectangle (area, 8.0f);
    g.setColour (accent.withAlpha (0.35f));
    g.drawRoundedRectangle (area, 8.0f, 1.0f);
}
