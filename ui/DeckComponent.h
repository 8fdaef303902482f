#pragma once

#include "online/YouTubeSearchResult.h"

#include <juce_gui_basics/juce_gui_basics.h>

class AudioEngine;
class DeckPlayer;

// One deck's view. The full view (jog wheel, waveforms, transport, hot cues,
// loop, video) is not here yet: this one draws an empty panel in the deck's
// accent and offers the operations the main component drives.
class DeckComponent : public juce::Component
{
public:
    DeckComponent (int deckIndex, DeckPlayer& player, AudioEngine& engine, juce::Colour accent);
    ~DeckComponent() override;

    // After every successful load: the file and the track's own tempo.
    std::function<void (const juce::File&, double bpm)> onTrackLoaded;
    // The deck's video button: the deck's index.
    std::function<void (int)> onVideoClicked;

    void loadFile (const juce::File& file);
    void loadYouTubeVideo (const YouTubeSearchResult& result);
    void togglePlay();
    void cue();
    bool isPlaying() const;

    void setVideoDisplayMode (int mode);
    int getVideoDisplayMode() const noexcept { return videoDisplayMode; }
    void setVideoVolume (float volume);
    float getVideoVolume() const noexcept { return videoVolume; }
    void pauseVideoForVisibility (const juce::String& reason);
    juce::Rectangle<int> getVideoScreenBounds() const;
    void debugLog (const juce::String& message);

    bool isVideoMode() const noexcept     { return videoMode; }
    bool isVideoPlaying() const noexcept  { return videoPlaying; }
    const juce::String& getVideoId() const noexcept { return videoId; }

    // The current texts of the title, artist and key labels.
    juce::String getTitleText() const  { return titleText; }
    juce::String getArtistText() const { return artistText; }
    juce::String getKeyText() const    { return keyText; }

    int getDeckIndex() const noexcept { return deckIndex; }

    void paint (juce::Graphics&) override;

private:
    const int deckIndex;
    DeckPlayer& player;
    AudioEngine& engine;
    juce::Colour accent;

    int videoDisplayMode = 0;
    float videoVolume = 1.0f;
    bool videoMode = false, videoPlaying = false;
    juce::String videoId, titleText, artistText, keyText { "--" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckComponent)
};
