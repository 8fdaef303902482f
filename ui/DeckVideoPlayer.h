#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The embedded video player as a deck view drives it. The player itself (the
// YouTube page in a web view) belongs to the online services, a layer above
// the views; the application hands the decks a way to make one
// (DeckOnlineServices).
class DeckVideoPlayer : public juce::Component
{
public:
    ~DeckVideoPlayer() override = default;

    // Every report of the player that carries a value: state (-1 unknown),
    // time and duration in seconds (-1 unknown). On the message thread.
    std::function<void (int state, double time, double duration)> onPlayerState;
    // The bar's mode button was clicked.
    std::function<void()> onModeButton;
    // The page that showed the video ended under the player (its web process
    // or the web view's own helper crashed, was killed or ran out of memory):
    // the picture is blank and no command is heard until the video is loaded
    // again. On the message thread.
    std::function<void()> onVideoLost;

    virtual void loadVideo (const juce::String& videoId, const juce::String& title, bool autoplay) = 0;
    // Shows the video loaded last again from that position, to the tenth of
    // a second, playing or paused, at the volume set last. (The embed starts
    // on whole seconds: it starts on the one at or before the position and
    // is sought to the position once its player listens, or, paused, when
    // it is played.)
    virtual void reloadVideo (double seconds, bool playing) = 0;
    // Empties the view, dropping a page that is still loading (it would play
    // unseen by the deck); the video stays loaded for reloadVideo.
    virtual void dropPage() = 0;
    // The page of the video loaded or reloaded last has finished loading
    // (its embed player may not have reported yet).
    virtual bool hasPageLoaded() const = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void seekTo (double seconds) = 0;
    virtual void setVolume (float volume) = 0;
    // 0 inside the deck, 1 the deck shown alone, 2 the video fills the deck.
    virtual void setMode (int mode) = 0;
    virtual void unload() = 0;
    // False when no web view could be made; every command is then ignored.
    virtual bool hasBrowser() const = 0;
};
