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

    // Whether the key file can be used: there is none yet (the first key
    // stored makes it), or it reads as ours. False for a file that is not
    // ours, not private, or not a key: then nothing can be protected or
    // unprotected until it is moved away.
    static bool isKeyStoreUsable();

    // The key file: the settings folder / "secret.key". Its folder may be
    // changed for tests (an empty file restores the default).
    static juce::File getKeyFile();
    // A key file's temporary files that a killed run left and nobody holds:
    // removed (at start). Returns how many went.
    static int removeLeftovers();
    static void setKeyFileForTesting (const juce::File& file);
};
