#pragma once

#include <juce_core/juce_core.h>

// The stored form of an API key in "settings.json": "dpapi:" followed by the
// standard Base64 (with padding) of the key's UTF-8 bytes sealed by the
// platform's secret protector. A value without that prefix is a plain key
// written by an earlier version and is read unchanged.
class ProtectedKey
{
public:
    static constexpr const char* prefix = "dpapi:";

    // The stored form of a key; empty when the key could not be protected
    // (a key is never stored in clear). An empty key gives an empty text.
    static juce::String toStoredForm (const juce::String& key);

    // The key a stored value holds: a "dpapi:" value unprotected (empty when
    // it cannot be decoded or unprotected), any other value unchanged.
    static juce::String fromStoredForm (const juce::String& stored);

    static bool isProtectedForm (const juce::String& stored);
};
