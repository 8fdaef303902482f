#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// Per-user protection of stored secrets (API keys). Bytes are sealed with
// libsodium's crypto_secretbox under a random 256-bit key that lives in a
// file only this user may read (0600, created on first use). A sealed value
// is a random nonce followed by the box. A value sealed under another key (a
// settings file copied from another user or machine) cannot be opened.
class SecretProtector
{
public:
    // nullopt when the key file cannot be read or created.
    static std::optional<juce::MemoryBlock> protect (const juce::MemoryBlock& plain);
    // nullopt when the value was not sealed under this user's key or was altered.
    static std::optional<juce::MemoryBlock> unprotect (const juce::MemoryBlock& sealed);

    // The key file: the settings folder / "secret.key". Its folder may be
    // changed for tests (an empty file restores the default).
    static juce::File getKeyFile();
    static void setKeyFileForTesting (const juce::File& file);
};
