#pragma once

#include <juce_core/juce_core.h>

// Whether a downloaded Windows installer carries a valid code signature
// (Authenticode), checked by "osslsigncode verify" against a bundle of
// trusted root certificates: the system's CA store unless a test has named
// its own. The check runs osslsigncode through the process runner and blocks
// until it ends: call it from a worker thread, never the message thread.
class InstallerCheck
{
public:
    struct Result
    {
        bool verified = false;
        juce::String detail;   // the last lines osslsigncode printed, or why it could not run
    };

    static Result verify (const juce::File& installer);
    static Result verify (const juce::File& installer, const juce::File& trustedCertificates);

    // The system's CA store (Debian's bundle of the ca-certificates package).
    static juce::File systemCertificates();

    // The bundle that verify (installer) uses; an empty file restores the
    // system store. For tests that sign with a throwaway CA.
    static void setTrustedCertificates (const juce::File& bundle);
    static juce::File getTrustedCertificates();

    // How long osslsigncode may take before it counts as failed.
    static constexpr int timeoutMs = 60000;
};
