/*
 * Resolves the program's service addresses from a fixed table, where a settings key or an override
 * JSON file named by an environment variable can replace the default. get picks the source, strips
 * trailing slashes from address entries and returns them only when isAllowed accepts them.
 * isAllowed relies on hostOf and, under the override, on isLoopbackHost. isOverridden reads the
 * environment on every call, so every function follows the variable's current value.
 */
#include "online/Endpoints.h"
#include "common/JsonReader.h"
#include "common/SettingsFile.h"
#include "platform/CurlUrl.h"

namespace
{
    struct Entry
    {
        const char* name;
        const char* settingsKey; // nullptr: not a setting
        const char* defaultAddress;
    };

    // find matches names from the top; entries whose default does not start with http are plain
    // values, not addresses.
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
        { "releasePages",   nullptr,                "https://github.com" },
        // Where the code-hosting service sends release downloads on to.
        { "releaseDownloads", nullptr,              "https://objects.githubusercontent.com" },
        { "releaseAssets",  nullptr,                "https://release-assets.githubusercontent.com" },
        { "donatePage",     nullptr,                "https://cafecito.app/dravik" },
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
        // Any non-empty value turns the override on.
        return juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {});
    }

    // Owner and repository names are not addresses.
    bool isAddressEntry (const Entry& e)
    {
        // Decided by the default, not the current value, so an owner name stays a plain value
        // whatever a setting holds.
        return juce::String (e.defaultAddress).startsWith ("http");
    }
}

bool Endpoints::isOverridden()
{
    return overrideFilePath().isNotEmpty();
}

juce::String Endpoints::hostOf (const juce::String& address)
{
    const auto parts = CurlUrl::parse (address);
    if (! parts)
        return {};

    auto host = parts->host.toLowerCase();
    if (host.startsWithChar ('[') && host.endsWithChar (']'))
        host = host.substring (1, host.length() - 1);
    return host;
}

bool Endpoints::isLoopbackHost (const juce::String& host)
{
    if (host == "localhost" || host == "::1")
        return true;

    // A dotted IPv4 address in 127.0.0.0/8. curl has already turned the
    // other numeric forms ("127.1", "2130706433", "0x7f.1") into this one;
    // anything else with dots is a name that DNS would resolve.
    const auto parts = juce::StringArray::fromTokens (host, ".", {});
    if (parts.size() != 4)
        return false;

    for (const auto& p : parts)
        if (p.isEmpty() || p.length() > 3 || ! p.containsOnly ("0123456789") || p.getIntValue() > 255)
            return false;

    return parts[0] == "127";
}

bool Endpoints::isAllowed (const juce::String& address)
{
    const auto parts = CurlUrl::parse (address);
    if (! parts)
        return false;

    const auto scheme = parts->scheme.toLowerCase();
    if (scheme != "http" && scheme != "https")
        return false;

    // User info, fragments and backslashes have no business in a service
    // address, and they are where parsers disagree about the host ("a#@b",
    // "a\\@b"): refused even where curl's host would pass.
    if (parts->user.isNotEmpty() || parts->password.isNotEmpty() || parts->fragment.isNotEmpty()
        || address.containsChar ('\\'))
        return false;

    const auto host = hostOf (address);
    if (host.isEmpty())
        return false;
    // Without the override, any host curl parses passes here.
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
        // The file is read and parsed again on every call, bounded to 64 KiB and a nesting depth
        // of 8.
        JsonReader::Limits limits;
        limits.maxBytes = 64 * 1024;
        limits.maxDepth = 8;
        const auto parsed = JsonReader::parseFile (juce::File (overrideFilePath()), limits).value;
        // A missing key gives an empty value; for an address entry it stays empty and is refused
        // below, so no default public address is used under the override.
        value = parsed.getProperty (juce::Identifier (entry->name), juce::var()).toString().trim();
        if (value.isEmpty() && ! isAddressEntry (*entry))
            value = entry->defaultAddress;
    }
    else
    {
        // Outside the override, a non-empty setting replaces the default when the entry has a
        // settings key.
        if (entry->settingsKey != nullptr)
            value = SettingsFile::readString (entry->settingsKey).trim();
        if (value.isEmpty())
            value = entry->defaultAddress;
    }

    if (isAddressEntry (*entry))
    {
        while (value.endsWithChar ('/'))
            value = value.dropLastCharacters (1);
        // An address that isAllowed refuses comes back empty, whichever source supplied it.
        if (! isAllowed (value))
            return {};
    }
    // Non-address entries come back trimmed (defaults as written) but unchecked.
    return value;
}

juce::StringArray Endpoints::names()
{
    juce::StringArray result;
    // In table order, with non-address entries included.
    for (const auto& e : entries)
        result.add (e.name);
    return result;
}
