/*
 * Checks InstallerCheck::verify against a small PE image made in memory and signed by a test CA. A
 * signature verifies only against a bundle holding that CA. Unsigned, altered, non-executable or
 * missing files fail, and so does any file when the bundle is missing. The trusted certificates
 * default to the system store, and setting an empty value returns to that default. Each test
 * builds a Fixture that writes the unsigned image into a shared temp folder, and it checks the
 * signer's ok() before signing.
 */
#include "platform/InstallerCheck.h"
#include "support/SignedInstaller.h"

#include <gtest/gtest.h>

namespace
{
    juce::File tempFolder (const char* name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        // Creating a folder that already exists succeeds, so every test reuses the same one.
        folder.createDirectory();
        return folder;
    }

    struct Fixture
    {
        juce::File folder = tempFolder ("installer-check");
        signedinstaller::TestSigner signer { folder.getChildFile ("ca") };
        juce::File unsignedExe = folder.getChildFile ("plain.exe");
        // The space in the name checks that the path is kept whole through signing and checking.
        juce::File signedExe = folder.getChildFile ("Dravik Setup.exe");   // a space in the path, too

        Fixture()
        {
            const auto pe = signedinstaller::minimalPe();
            unsignedExe.replaceWithData (pe.getData(), pe.getSize());
        }
    };
}

TEST (InstallerCheck, TheHandMadeImageIsAValidPeThatOsslsigncodeSigns)
{
    Fixture f;
    ASSERT_TRUE (f.signer.ok()) << "openssl could not make the test CA";
    // The image is 1024 bytes, and signing must grow it by the signature it adds.
    EXPECT_EQ (f.unsignedExe.getSize(), 1024);
    ASSERT_TRUE (f.signer.sign (f.unsignedExe, f.signedExe));
    EXPECT_GT (f.signedExe.getSize(), f.unsignedExe.getSize());
}

TEST (InstallerCheck, OnlyASignatureThatChainsToTheTrustedStoreVerifies)
{
    Fixture f;
    ASSERT_TRUE (f.signer.ok());
    ASSERT_TRUE (f.signer.sign (f.unsignedExe, f.signedExe));

    const auto good = InstallerCheck::verify (f.signedExe, f.signer.caBundle());
    EXPECT_TRUE (good.verified) << good.detail;

    const auto plain = InstallerCheck::verify (f.unsignedExe, f.signer.caBundle());
    EXPECT_FALSE (plain.verified) << "an unsigned file must not pass";

    // The same signature is worth nothing to the system's store: the test CA
    // is not one of its roots.
    const auto system = InstallerCheck::verify (f.signedExe, InstallerCheck::systemCertificates());
    EXPECT_FALSE (system.verified) << system.detail;

    // One byte of code changed after signing breaks the digest.
    juce::MemoryBlock bytes;
    f.signedExe.loadFileAsData (bytes);
    bytes[0x201] = (char) 0x90;
    // The changed bytes go to their own file, so the signed original stays intact.
    const auto tampered = f.folder.getChildFile ("tampered.exe");
    tampered.replaceWithData (bytes.getData(), bytes.getSize());
    const auto changed = InstallerCheck::verify (tampered, f.signer.caBundle());
    EXPECT_FALSE (changed.verified) << changed.detail;
}

TEST (InstallerCheck, FilesThatAreNotSignedExecutablesFail)
{
    Fixture f;
    ASSERT_TRUE (f.signer.ok());

    const auto text = f.folder.getChildFile ("notes.exe");
    text.replaceWithText (juce::String::repeatedString ("not a program ", 200));
    EXPECT_FALSE (InstallerCheck::verify (text, f.signer.caBundle()).verified);
    // A missing file gives an unverified result.
    EXPECT_FALSE (InstallerCheck::verify (f.folder.getChildFile ("missing.exe"), f.signer.caBundle()).verified);

    // A name that looks like an option is still only a file.
    const auto dashed = f.folder.getChildFile ("-h.exe");
    ASSERT_TRUE (f.signer.sign (f.unsignedExe, dashed));
    // A file name with a leading dash must not be read as an option, so the signed copy verifies
    // like any other.
    EXPECT_TRUE (InstallerCheck::verify (dashed, f.signer.caBundle()).verified);

    // No trust bundle: nothing verifies.
    ASSERT_TRUE (f.signer.sign (f.unsignedExe, f.signedExe));
    // A bundle path that does not exist trusts nothing, so even a correctly signed file fails.
    EXPECT_FALSE (InstallerCheck::verify (f.signedExe, f.folder.getChildFile ("no-such-bundle.pem")).verified);
}

TEST (InstallerCheck, TheDefaultTrustIsTheSystemStoreUnlessATestNamesItsOwn)
{
    Fixture f;
    ASSERT_TRUE (f.signer.ok());
    ASSERT_TRUE (f.signer.sign (f.unsignedExe, f.signedExe));

    // Before any override the default is the system store, and the test signature fails against
    // it.
    EXPECT_EQ (InstallerCheck::getTrustedCertificates(), InstallerCheck::systemCertificates());
    EXPECT_FALSE (InstallerCheck::verify (f.signedExe).verified);

    InstallerCheck::setTrustedCertificates (f.signer.caBundle());
    // After the override, calls that name no bundle use the test CA.
    EXPECT_TRUE (InstallerCheck::verify (f.signedExe).verified);

    // An empty File restores the system default, leaving the setting as it was for later tests.
    InstallerCheck::setTrustedCertificates ({});
    EXPECT_EQ (InstallerCheck::getTrustedCertificates(), InstallerCheck::systemCertificates());
}
