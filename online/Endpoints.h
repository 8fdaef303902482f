#pragma once

#include <juce_core/juce_core.h>

// Every host the program talks to, in one table. Some entries can be changed
// by a key of "settings.json"; the environment variable DRAVIK_ENDPOINTS may
// name a JSON file that overrides every entry (tests, offline work). While
// that variable is set, only loopback hosts are allowed at all.
class Endpoints
{
public:
    // Base address of an entry ("youtubeWeb", "soundcloudApi", "gemini" ...),
    // without a trailing slash; empty for an unknown entry or one that the
    // override refuses.
    static juce::String get (const juce::String& name);

    // True when a request to this address may go out: an address libcurl
    // parses, http or https, without user info, fragment or backslash, and
    // only a loopback host while the override is active.
    static bool isAllowed (const juce::String& address);

    static bool isOverridden();
    // 127.0.0.0/8 in dotted form, "::1" or exactly "localhost".
    static bool isLoopbackHost (const juce::String& host);
    // The host libcurl finds in the address (lower case, IPv6 without its
    // brackets); empty when curl would not take the address.
    static juce::String hostOf (const juce::String& address);

    static juce::StringArray names();
};
