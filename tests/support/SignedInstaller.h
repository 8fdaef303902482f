#pragma once

#include <juce_core/juce_core.h>

// Windows executables for the installer checks, made in the test: the
// smallest valid PE32+ image (headers, one code section holding "ret"), and
// a throwaway certificate authority (openssl) whose code-signing certificate
// signs copies of it with osslsigncode.
namespace signedinstaller
{
    // 1024 bytes: the headers in the first 512, the ".text" section after.
    juce::MemoryBlock minimalPe();

    class TestSigner
    {
    public:
        // Makes the CA and the signing certificate in the folder; ok() tells
        // whether openssl managed.
        explicit TestSigner (const juce::File& folder);

        bool ok() const noexcept { return ready; }
        // The CA's certificate: the trust bundle under which signed files verify.
        juce::File caBundle() const { return folder.getChildFile ("ca.pem"); }
        // Signs in into out (Authenticode, SHA-256); false when osslsigncode failed.
        bool sign (const juce::File& in, const juce::File& out) const;

    private:
        juce::File folder;
        bool ready = false;
    };

    // Runs a program from an argument list, waiting up to 60 s; true when it
    // ended with 0. Its output goes to output when given.
    bool run (const juce::StringArray& arguments, juce::String* output = nullptr);
}
