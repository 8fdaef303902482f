#include "online/Endpoints.h"
#include "common/JsonReader.h"
#include "common/SettingsFile.h"

namespace
{
    struct Entry
    {
        const char* name;
        const char* settingsKey; // nullptr: not a setting
        const char* defaultAddress;
    };

    const Entry entries[] = {
        { "youtubeWeb",     nullptr,                "https://www.youtube.com" },
        { "youtubeShort",   nullptr,                "https://youtu.be" },
        { "youtubeDataApi", nullptr,                "https://www.googleapis.com/youtube/v3" },
        { "oembed",         nullptr,                "https://noembed.com" },
        { "thumbnails",     nullptr,                "https://i.ytimg.com" },
        { "ytDlpRelease",   nullptr,                "https://github.com/yt-dlp/yt-dlp/releases/latest/download" },
        { "soundcloudApi",  "soundcloudApiHost",    "https://api-v2.soundcloud.com" },
        { "releaseApi",     "releaseApiHost",       "https://api.github.com" },
        { "releaseOwner",   "releaseOwner",         "dravik-dj" },
        { "releaseRepo",    "releaseRepository",    "dravik" },
        { "gemini",         "aiHost_gemini",        "https://generativelanguage.googleapis.com" },
        { "openai",         "aiHost_openai",        "https://api.openai.com" },
        { "claude",         "aiHost_claude",        "https://api.anthropic.com" },
        { "deepseek",       "aiHost_deepseek",      "https://api.deepseek.com" },
        { "openrouter",     "aiHost_openrouter",    "https://openrouter.ai/api" },
        { "referer",        nullptr,                "https://www.youtube.com" },
    };

    const Entry* find (const juce::String& name)
    {
        for (const auto& e : entries)
            if (name == e.name)
                return &e;
        return nullptr;
    }

    juce::String overrideFilePath()
    {
        return juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {});
    }

    // Owner and repository names are not addresses.
    bool isAddressEntry (const Entry& e)
    {
        return juce::String (e.defaultAddress).startsWith ("http");
    }
}

bool Endpoints::isOverridden()
{
    return overrideFilePath().isNotEmpty();
}

juce::String Endpoints::hostOf (const juce::String& address)
{
    auto rest = address.fromFirstOccurrenceOf ("://", false, false);
    rest = rest.upToFirstOccurrenceOf ("/", false, false).upToFirstOccurrenceOf ("?", false, false);
    rest = rest.fromLastOccurrenceOf ("@", false, false);
    if (rest.startsWithChar ('['))
        return rest.fromFirstOccurrenceOf ("[", false, false).upToFirstOccurrenceOf ("]", false, false);
    return rest.upToFirstOccurrenceOf (":", false, false).toLowerCase();
}

bool Endpoints::isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "::1")
        return true;
    const auto parts = juce::StringArray::fromTokens (host, ".", {});
    return parts.size() == 4 && parts[0] == "127" && host.containsOnly ("0123456789.");
}

bool Endpoints::isAllowed (const juce::String& address)
{
    const auto scheme = address.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;
    const auto host = hostOf (address);
    if (host.isEmpty())
        return false;
    return ! isOverridden() || isLoopbackHost (host);
}

juce::String Endpoints::get (const juce::String& name)
{
    const auto* entry = find (name);
    if (entry == nullptr)
        return {};

    juce::String value;
    if (isOverridden())
    {
        JsonReader::Limits limits;
        limits.maxBytes = 64 * 1024;
        limits.maxDepth = 8;
        const auto parsed = JsonReader::parseFile (juce::File (overrideFilePath()), limits).value;
        value = parsed.getProperty (juce::Identifier (entry->name), juce::var()).toString().trim();
        if (value.isEmpty() && ! isAddressEntry (*entry))
            value = entry->defaultAddress;
    }
    else
    {
        if (entry->settingsKey != nullptr)
            value = SettingsFile::readString (entry->settingsKey).trim();
        if (value.isEmpty())
            value = entry->defaultAddress;
    }

    if (isAddressEntry (*entry))
    {
        while (value.endsWithChar ('/'))
            value = value.dropLastCharacters (1);
        if (! isAllowed (value))
            return {};
    }
    return value;
}

juce::StringArray Endpoints::names()
{
    juce::StringArray result;
    for (const auto& e : entries)
        result.add (e.name);
    return result;
}
