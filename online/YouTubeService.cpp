#include "online/YouTubeService.h"

#include "common/DownloadsFolder.h"
#include "common/ProtectedKey.h"
#include "common/SettingsFile.h"
#include "common/YouTubeVideoId.h"
#include "online/Endpoints.h"

#include <juce_events/juce_events.h>

#include <cstring>

namespace
{
    const char* const shortLinkMarker = "youtu.be/";
}

juce::String YouTubeService::extractVideoId (const juce::String& idOrLink)
{
    const auto text = idOrLink.trim();
    if (text.isEmpty())
        return {};

    if (YouTubeVideoId::isValid (text))
        return text;

    // The first marker that yields an id wins; an id taken from a link is held
    // to the same alphabet as a bare one, since it ends up in addresses, file
    // names and cache keys.
    for (const char* marker : { "v=", shortLinkMarker, "/shorts/", "/embed/", "/live/" })
    {
        const int at = text.indexOf (marker);
        if (at < 0)
            continue;

        auto rest = text.substring (at + (int) std::strlen (marker));
        const int cut = rest.indexOfAnyOf ("&?/");
        if (cut >= 0)
            rest = rest.substring (0, cut);

        if (rest.length() > 10)
        {
            const auto id = rest.substring (0, 11);
            if (YouTubeVideoId::isValid (id))
                return id;
        }
    }
    return {};
}

juce::String YouTubeService::sanitizeFileName (const juce::String& text)
{
    auto name = text.replace ("/", "-")
                    .replace (":", "-")
                    .replace ("\\", "-")
                    .replace ("*", " ")
                    .replace ("?", " ")
                    .replace ("\"", "'")
                    .replace ("<", " ")
                    .replace (">", " ")
                    .replace ("|", "-")
                    .trim();
    return name.isEmpty() ? juce::String ("Track") : name;
}

juce::String YouTubeService::getThumbnailUrl (const juce::String& videoId)
{
    if (! YouTubeVideoId::isValid (videoId))
        return {};
    return Endpoints::get ("thumbnails") + "/vi/" + videoId + "/mqdefault.jpg";
}

juce::String YouTubeService::getWatchPageUrl (const juce::String& videoId)
{
    if (! YouTubeVideoId::isValid (videoId))
        return {};
    return Endpoints::get ("youtubeWeb") + "/watch?v=" + videoId;
}

//==============================================================================
// Network (filled in below).

void YouTubeService::searchAsync (const juce::String& query, std::function<void (const ResultList&)> onResults)
{
    searchAsyncWithStatus (query, [onResults = std::move (onResults)] (const SearchOutcome& outcome)
                           {
                               if (onResults)
                                   onResults (outcome.results);
                           });
}

void YouTubeService::searchAsyncWithStatus (const juce::String& query, std::function<void (const SearchOutcome&)> onOutcome)
{
    juce::Thread::launch ([query, onOutcome = std::move (onOutcome)]
                          {
                              auto outcome = searchWithStatus (query);
                              juce::MessageManager::callAsync ([onOutcome, outcome = std::move (outcome)]
                                                               {
                                                                   if (onOutcome)
                                                                       onOutcome (outcome);
                                                               });
                          });
}

YouTubeService::ResultList YouTubeService::search (const juce::String& query)
{
    return searchWithStatus (query).results;
}

YouTubeService::SearchOutcome YouTubeService::searchWithStatus (const juce::String&) { return {}; }
YouTubeService::ResultList YouTubeService::searchWithDataApi (const juce::String&, const juce::String&) { return {}; }
YouTubeService::ResultList YouTubeService::searchByScraping (const juce::String&) { return {}; }

YouTubeSearchResult YouTubeService::getVideoInfo (const juce::String& idOrLink)
{
    YouTubeSearchResult r;
    r.videoId = extractVideoId (idOrLink);
    r.title = "YouTube Video (" + r.videoId + ")";
    r.channel = "YouTube";
    r.thumbnailUrl = getThumbnailUrl (r.videoId);
    r.durationSeconds = 210;
    r.durationText = "3:30";
    return r;
}

void YouTubeService::getVideoInfoAsync (const juce::String& idOrLink, std::function<void (const YouTubeSearchResult&)> onInfo)
{
    juce::Thread::launch ([idOrLink, onInfo = std::move (onInfo)]
                          {
                              auto info = getVideoInfo (idOrLink);
                              juce::MessageManager::callAsync ([onInfo, info]
                                                               {
                                                                   if (onInfo)
                                                                       onInfo (info);
                                                               });
                          });
}

juce::String YouTubeService::fetchPageWithBrowserHeaders (const juce::String&) { return {}; }
juce::StringArray YouTubeService::getAudienceSignals (const juce::String&, int) { return {}; }
juce::StringArray YouTubeService::getVideoTags (const juce::String&) { return {}; }
AudienceContext YouTubeService::fetchAudienceContext (const juce::String&) { return {}; }
void YouTubeService::prefetchAudienceSignals (const juce::String&) {}
juce::String YouTubeService::getBylineText (const juce::var&) { return {}; }

YouTubeService::MetadataCache& YouTubeService::getMetadataCache()
{
    static MetadataCache cache;
    return cache;
}

//==============================================================================
// Settings

juce::String YouTubeService::getApiKey()
{
    return ProtectedKey::fromStoredForm (SettingsFile::readString ("youtubeApiKey")).trim();
}

bool YouTubeService::setApiKey (const juce::String& key)
{
    const auto trimmed = key.trim();
    if (trimmed.isEmpty())
        return SettingsFile::remove ("youtubeApiKey");

    const auto stored = ProtectedKey::toStoredForm (trimmed);
    if (stored.isEmpty())
        return false;
    return SettingsFile::write ("youtubeApiKey", stored);
}

bool YouTubeService::hasApiKey()
{
    return getApiKey().isNotEmpty();
}

bool YouTubeService::getAutoplay()
{
    return SettingsFile::readBool ("youtubeAutoplay", true);
}

void YouTubeService::setAutoplay (bool autoplay)
{
    SettingsFile::write ("youtubeAutoplay", autoplay);
}

bool YouTubeService::isAudioPlaybackMode()
{
    const auto mode = SettingsFile::read ("youtubePlaybackMode");
    if (mode.isVoid())
        return true;
    return mode.toString().equalsIgnoreCase ("audio");
}

void YouTubeService::setPlaybackMode (bool audio)
{
    SettingsFile::write ("youtubePlaybackMode", audio ? "audio" : "video");
}

bool YouTubeService::getSaveDownloadedTracks()
{
    return DownloadsFolder::isSavingEnabled();
}

void YouTubeService::setSaveDownloadedTracks (bool save)
{
    SettingsFile::write ("saveDownloadedTracks", save);
}

juce::File YouTubeService::getDownloadsFolder()
{
    return DownloadsFolder::get();
}

juce::File YouTubeService::getDefaultDownloadsFolder()
{
    return DownloadsFolder::getDefault();
}

void YouTubeService::setDownloadsFolder (const juce::File& folder)
{
    SettingsFile::write ("downloadsFolder", folder.getFullPathName());
}
