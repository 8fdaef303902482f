/*
 * Offers a download button for one search result that shows idle, busy with a percent, ready or
 * failed, and starts an asynchronous audio download through the downloader singleton. setResult
 * rebinds it to a result and reads back whether the audio is cached or already downloading. The
 * download's callbacks update the button only while it still exists and still shows the same id.
 */
#include "online/YtDownloadButtonComponent.h"

#include "common/LanguageManager.h"
#include "common/YouTubeVideoId.h"
#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

#include "online/YouTubeAudioDownloader.h"

#include <cmath>

using Role = DjPalette::Role;

namespace
{
    juce::String idleText()    { return LanguageManager::choose ("Descargar", "Download", "Baixar"); }
    juce::String startedText() { return LanguageManager::choose ("Descargando...", "Downloading...", "Baixando..."); }
    juce::String readyText()   { return LanguageManager::choose ("Listo", "Ready", "Pronto"); }
    juce::String failedText()  { return LanguageManager::choose ("Error", "Error", "Erro"); }
}

YtDownloadButtonComponent::YtDownloadButtonComponent()
{
    button.setFontSize (10.5f);
    button.setCornerRadius (4.0f);
    button.onClick = [this] { startDownload(); };
    addAndMakeVisible (button);
    setState (idleText(), false);
}

// The fraction is clamped to [0, 1] and floored to whole percent; the 1e-3 lets 0.29 f, stored
// just under 0.29, read "29%" rather than "28%".
juce::String YtDownloadButtonComponent::percentText (float fraction)
{
    const double f = juce::jlimit (0.0, 1.0, (double) fraction);
    return juce::String ((int) std::floor (f * 100.0 + 1.0e-3)) + "%";
}

bool YtDownloadButtonComponent::isCached() const
{
    return YouTubeVideoId::isValid (videoId)
           && YouTubeAudioDownloader::getInstance().findCachedAudio (videoId).existsAsFile();
}

void YtDownloadButtonComponent::setResult (const YouTubeSearchResult& result)
{
    // A failure tooltip belongs to its id, so it is cleared when the id changes.
    if (videoId != result.videoId)
        button.setTooltip ({});
    videoId = result.videoId;
    title = result.title;
    channel = result.channel;

    if (isCached())
        setState (readyText(), false);
    else if (YouTubeVideoId::isValid (videoId) && YouTubeAudioDownloader::getInstance().isDownloading (videoId))
        setState (startedText(), true);
    else
        setState (idleText(), false);
}

void YtDownloadButtonComponent::setState (const juce::String& text, bool busy)
{
    button.setFontSize (11.0f);
    // A cached id takes the ready look whatever text was passed in, so a stale busy or failed
    // state cannot cover it.
    if (isCached())
    {
        button.setIcon (LucideIcons::IconType::Check, 11.0f);
        button.setText (readyText());
        const auto ready = DjPalette::get (Role::libraryOverlaySaved);
        const auto readyText = DjPalette::get (Role::libraryDrivesTab);
        button.setColours (ready.withAlpha (0.2f), readyText, readyText, ready.withAlpha (0.35f));
    }
    else
    {
        button.setIcon (LucideIcons::IconType::Download, 11.0f);
        button.setText (text);
        if (busy)
        {
            const auto face = DjPalette::get (Role::youTubeBusy);
            const auto ink = DjPalette::get (Role::youTubeBusyText);
            button.setColours (face.withAlpha (0.2f), ink, ink, face.withAlpha (0.35f));
        }
        else
        {
            const auto ink = DjPalette::get (Role::libraryLoadDeck1Text);
            button.setColours (DjPalette::get (Role::youTubeDownloadFace), ink, ink, DjPalette::get (Role::youTubeEdge));
        }
    }
    button.repaint();
}

void YtDownloadButtonComponent::startDownload()
{
    // Ids become file names in the cache: only a well-formed one is sent.
    if (! YouTubeVideoId::isValid (videoId) || isCached())
        return;

    auto& downloader = YouTubeAudioDownloader::getInstance();
    if (downloader.isDownloading (videoId))
        return;

    setState (startedText(), true);
    button.setTooltip ({});
    // The SafePointer and the captured id make late callbacks do nothing once the component is
    // gone or has been rebound to another id.
    juce::Component::SafePointer<YtDownloadButtonComponent> safe (this);
    const auto id = videoId;
    downloader.downloadAudioAsync (id, title, channel,
        [safe, id] (float fraction, const juce::String&)
        {
            if (safe != nullptr && safe->videoId == id)
                safe->setState (percentText (fraction), true);
        },
        [safe, id] (const juce::File& file, bool ok, const juce::String& message)
        {
            if (safe == nullptr || safe->videoId != id)
                return;
            // Success needs both the ok flag and the file on disk; anything else shows the
            // failure, puts the message in the tooltip and reports it through onFailed.
            if (ok && file.existsAsFile())
            {
                safe->setState (readyText(), false);
                return;
            }
            safe->setState (failedText(), false);
            safe->button.setTooltip (message);
            if (safe->onFailed)
                safe->onFailed (safe->title, message);
        });
}

void YtDownloadButtonComponent::resized()
{
    // The button is 26 px high, centred vertically, with 4 px side margins.
    button.setBounds (4, (getHeight() - 26) / 2, juce::jmax (0, getWidth() - 8), 26);
}
