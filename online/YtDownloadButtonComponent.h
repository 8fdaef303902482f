#pragma once

#include "common/YouTubeSearchResult.h"
#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The download cell of a YouTube results row: extracts the row's audio ahead
// of time through the audio downloader and shows the state: idle, busy with
// the progress, ready (the audio is cached) or failed. The table reuses the
// cell for whatever row it shows next (setResult); an answer of a download
// started for another row's video is not shown.
class YtDownloadButtonComponent : public juce::Component
{
public:
    YtDownloadButtonComponent();

    // A download of this cell failed: the row's title and why (the
    // downloader's message). The button itself only has room for "Error"
    // (the reason is also its tooltip).
    std::function<void (const juce::String& title, const juce::String& reason)> onFailed;

    void setResult (const YouTubeSearchResult& result);
    void setState (const juce::String& text, bool busy);
    void startDownload();

    void resized() override;

    const juce::String& getVideoId() const noexcept { return videoId; }
    DjButton& getButton() noexcept { return button; }

    // "37%" for 0.37; the small epsilon keeps 0.29 (0.28999…) at 29.
    static juce::String percentText (float fraction);

private:
    bool isCached() const;

    DjButton button { "download" };
    juce::String videoId, title, channel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YtDownloadButtonComponent)
};
