/*
 * Tests `SecretProtector`, which seals bytes with a key kept in a per-user key file whose path
 * tests redirect with `setKeyFileForTesting`. The first `protect` creates the key file with mode
 * 0600, folders included. `unprotect` fails under another key file, on tampered bytes and on input
 * that `protect` did not make, and a key file that others can read or that has the wrong length is
 * refused. `ProtectedKey` turns a key into a "dpapi:"-prefixed base64 string and back. Values
 * without the prefix pass through unchanged, and any failure gives an empty string.
 */
#include "platform/SecretProtector.h"
#include "common/ProtectedKey.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
    struct SecretProtectorTest : public ::testing::Test
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("secret-test");
        void SetUp() override
        {
            dir.deleteRecursively();
            // The wipe above removes folder "a", so the first `protect` must create the missing
            // folders as well as the key file.
            SecretProtector::setKeyFileForTesting (dir.getChildFile ("a").getChildFile ("secret.key"));
        }
        void TearDown() override { SecretProtector::setKeyFileForTesting ({}); }

        // The length comes from `strlen`, so the block holds the text without its terminating NUL.
        static juce::MemoryBlock bytes (const char* text) { return juce::MemoryBlock (text, std::strlen (text)); }
    };
}

TEST_F (SecretProtectorTest, SealedBytesOpenOnlyUnderTheSameKey)
{
    const auto sealed = SecretProtector::protect (bytes ("sk-secret-123"));
    ASSERT_TRUE (sealed.has_value());
    // The sealed bytes must not contain the secret's text.
    EXPECT_EQ (sealed->toString().indexOf ("sk-secret"), -1);
    const auto opened = SecretProtector::unprotect (*sealed);
    ASSERT_TRUE (opened.has_value());
    EXPECT_EQ (*opened, bytes ("sk-secret-123"));

    const auto keyFile = SecretProtector::getKeyFile();
    struct stat st {};
    ASSERT_EQ (::stat (keyFile.getFullPathName().toRawUTF8(), &st), 0);
    EXPECT_EQ (st.st_mode & 0777, 0600u) << "only this user may read the key";

    // Another user's (another file's) key, and a tampered box.
    SecretProtector::setKeyFileForTesting (dir.getChildFile ("b").getChildFile ("secret.key"));
    EXPECT_FALSE (SecretProtector::unprotect (*sealed).has_value());
    SecretProtector::setKeyFileForTesting (keyFile);
    auto tampered = *sealed;
    // Flipping the low bit of the last byte is enough to make `unprotect` refuse.
    static_cast<char*> (tampered.getData())[tampered.getSize() - 1] ^= 1;
    EXPECT_FALSE (SecretProtector::unprotect (tampered).has_value());
    // Ten bytes that `protect` never produced are refused too.
    EXPECT_FALSE (SecretProtector::unprotect (juce::MemoryBlock (10)).has_value());
}

TEST_F (SecretProtectorTest, AKeyFileOthersCanReadIsNotTrusted)
{
    ASSERT_TRUE (SecretProtector::protect (bytes ("x")).has_value());
    const auto keyFile = SecretProtector::getKeyFile();
    ::chmod (keyFile.getFullPathName().toRawUTF8(), 0644);
    // Widening the mode to 0644 makes `protect` refuse the key file; after setting 0600 again it
    // is accepted.
    EXPECT_FALSE (SecretProtector::protect (bytes ("x")).has_value());
    ::chmod (keyFile.getFullPathName().toRawUTF8(), 0600);
    EXPECT_TRUE (SecretProtector::protect (bytes ("x")).has_value());

    // A key file of the wrong length is not ours either.
    keyFile.replaceWithText ("short");
    ::chmod (keyFile.getFullPathName().toRawUTF8(), 0600);
    // "short" has the wrong length, so it is refused even with mode 0600.
    EXPECT_FALSE (SecretProtector::protect (bytes ("x")).has_value());
}

TEST_F (SecretProtectorTest, StoredFormOfAKey)
{
    // A non-ASCII character and a trailing space must survive the round trip exactly.
    const auto key = juce::String::fromUTF8 ("AIza-\xc3\xb1-key ");
    const auto stored = ProtectedKey::toStoredForm (key);
    EXPECT_TRUE (stored.startsWith ("dpapi:"));
    EXPECT_FALSE (stored.contains ("AIza"));
    juce::MemoryOutputStream decoded;
    // The part after the prefix must be valid base64.
    EXPECT_TRUE (juce::Base64::convertFromBase64 (decoded, stored.fromFirstOccurrenceOf ("dpapi:", false, false)));
    EXPECT_EQ (ProtectedKey::fromStoredForm (stored), key);

    // A value without the prefix is returned as it is; malformed base64 or a too-short payload
    // after the prefix gives an empty string.
    EXPECT_EQ (ProtectedKey::fromStoredForm ("plain-legacy-key"), "plain-legacy-key");
    EXPECT_EQ (ProtectedKey::fromStoredForm ("dpapi:not base64 !!"), "");
    EXPECT_EQ (ProtectedKey::fromStoredForm ("dpapi:AAAA"), "");
    // An empty key is stored as an empty string.
    EXPECT_EQ (ProtectedKey::toStoredForm (""), "");

    // Written under another user's key: absent, not garbage.
    SecretProtector::setKeyFileForTesting (dir.getChildFile ("other").getChildFile ("secret.key"));
    // The stored form comes from the first key file, so reading it under another key gives an
    // empty string.
    EXPECT_EQ (ProtectedKey::fromStoredForm (stored), "");

    // No key file can be made: nothing is stored, never the key in clear.
    dir.getChildFile ("blocked").replaceWithText ("a file where a folder should be");
    // A plain file sits where the key file's folder should be, so no key file can be created;
    // `toStoredForm` must then give an empty string and never the key in clear.
    SecretProtector::setKeyFileForTesting (dir.getChildFile ("blocked").getChildFile ("secret.key"));
    EXPECT_EQ (ProtectedKey::toStoredForm ("k"), "");
}
