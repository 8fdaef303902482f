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

    // True when a request to this address may go out: http or https only, and
    // only loopback hosts while the override is active.
    static bool isAllowed (const juce::String& address);

    static bool isOverridden();
    static bool isLoopbackHost (const juce::String& host);
    static juce::String hostOf (const juce::String& address);

    static juce::StringArray names();
};
