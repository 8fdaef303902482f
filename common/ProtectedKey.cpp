/*
 * Moves API keys between plain text and their stored form, which is the key's UTF-8 bytes sealed,
 * Base64-encoded and put behind the prefix, and back again. Values without the prefix pass through
 * unchanged, and any failed step gives empty text.
 */
#include "common/ProtectedKey.h"
#include "platform/SecretProtector.h"

bool ProtectedKey::isProtectedForm (const juce::String& stored)
{
    return stored.startsWith (prefix);
}

juce::String ProtectedKey::toStoredForm (const juce::String& key)
{
    if (key.isEmpty())
        return {};
    const auto utf8 = key.toUTF8();
    // sizeInBytes counts the terminating zero, so one is subtracted: the key "ab" seals 2 bytes,
    // not 3.
    const auto sealed = SecretProtector::protect (juce::MemoryBlock (utf8.getAddress(), utf8.sizeInBytes() - 1));
    if (! sealed.has_value())
        return {};
    return juce::String (prefix) + juce::Base64::toBase64 (sealed->getData(), sealed->getSize());
}

juce::String ProtectedKey::fromStoredForm (const juce::String& stored)
{
    if (! isProtectedForm (stored))
        return stored;

    juce::MemoryOutputStream decoded;
    if (! juce::Base64::convertFromBase64 (decoded, stored.substring ((int) std::strlen (prefix))))
        return {};
    const auto plain = SecretProtector::unprotect (decoded.getMemoryBlock());
    if (! plain.has_value())
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (plain->getData()), (int) plain->getSize());
}
