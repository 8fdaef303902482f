#pragma once

#include "ui/DeckVideoPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class WebViewHost;

// The embedded YouTube player of a deck: a page of ours, shown by the web-view
// helper, that holds the video site's embed player in an iframe, relays its
// reports as "ytState" events and takes play, pause, seek and volume commands;
// above it a bar with the "YOUTUBE" badge, the view-mode button and the volume
// readout. Everything runs on the message thread.
class YouTubeVideoComponent : public DeckVideoPlayer,
                              private juce::Timer
{
public:
    YouTubeVideoComponent();
    ~YouTubeVideoComponent() override;

    void loadVideo (const juce::String& videoId, const juce::String& title, bool autoplay) override;
    void reloadVideo (double seconds, bool playing) override;
    void dropPage() override;
    bool hasPageLoaded() const override { return pageLoaded; }
    void play() override;
    void pause() override;
    void seekTo (double seconds) override;
    void setVolume (float volume) override;
    void setMode (int mode) override;
    void unload() override;
    bool hasBrowser() const override;

    int getMode() const noexcept { return mode; }
    float getVolume() const noexcept { return volume; }
    const juce::String& getVideoId() const noexcept { return videoId; }
    const juce::String& getTitle() const noexcept { return title; }

    // The web view that shows the page (for tests and diagnostics).
    WebViewHost& getWebViewHost() const;

    // The page for a request path ("player.html?v=<id>&a=1", with "&t=<s>"
    // to start at a whole second: the embed takes no fractions); other paths get the page of the video
    // loaded last.
    juce::String serveResource (const juce::String& path) const;
    // A "ytState" payload from the page.
    void handleStateEvent (const juce::var& payload);

    // The address our page stands under (its origin, with a trailing slash).
    static juce::String getResourceProviderRoot();
    // The embed player's origin ("https://www.youtube.com"): the only sender
    // the page listens to. Empty when the configured address has none.
    static juce::String getEmbedOrigin();

    // The player page. The title (shown as the page's title) is HTML-escaped;
    // an id that is not a valid video id gives a page without a player. A
    // start above 0 (whole seconds) starts the video there.
    static juce::String buildEmbeddedPlayerHtml (const juce::String& videoId, bool autoplay, const juce::String& origin,
                                                 const juce::String& title = {}, int startSeconds = 0);
    // The script that hands one command to the embed player.
    static juce::String commandScript (const juce::String& command);
    static juce::String escapeHtml (const juce::String& text);

    // Bar geometry from the component's size and mode: the whole bar, then
    // the badge, the mode button (as drawn; it is also the press area) and
    // the volume readout.
    struct BarLayout
    {
        juce::Rectangle<int> bar, badge, modeButton, readout;
    };
    static BarLayout barLayout (juce::Rectangle<int> bounds, int mode);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    struct TestAccess;

private:
    void timerCallback() override;
    void runCommand (const juce::String& command);
    void sendSeek (double seconds);
    void sendOwedSeek();
    void sendVolume();
    void pageEnded();
    void showBlank();
    void showPlayerPage (const juce::String& path);
    float barOpacity() const;
    void paintOverlay (juce::Graphics&, float opacity);

    struct Pimpl;
    int mode = 0;
    juce::uint32 overlayHideAt = 0;
    juce::String videoId, title;
    float volume = 1.0f;
    // A reloaded page's player starts at full volume: the volume set last is
    // sent again with its first report.
    bool volumeOwed = false;
    // A reloaded page's embed starts on the whole second at or before the
    // deck's position; the position itself, to the tenth of a second, is
    // sought once the player listens (its first report), or at the first
    // play of a paused reload. Below 0 when nothing is owed.
    double seekOwed = -1.0;
    // Whether the deck last asked the player to play.
    bool wantPlaying = false;
    // The page shown last has reported since it was asked for.
    bool pageHeard = false;
    // The address of the player page asked for last, and whether it loaded.
    juce::String pageAddress;
    bool pageLoaded = false;
    std::unique_ptr<Pimpl> pimpl;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YouTubeVideoComponent)
};
