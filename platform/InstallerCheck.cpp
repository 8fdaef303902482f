#include "platform/InstallerCheck.h"
#include "platform/ProcessRunner.h"

#include <mutex>

namespace
{
    std::mutex trustLock;
    // Held by a pointer that is never freed: a download worker may still ask
    // for it while static objects are destroyed at exit.
    juce::File& trustOverride()
    {
        static auto* file = new juce::File();
        return *file;
    }
}

juce::File InstallerCheck::systemCertificates()
{
    return juce::File ("/etc/ssl/certs/ca-certificates.crt");
}

void InstallerCheck::setTrustedCertificates (const juce::File& bundle)
{
    const std::lock_guard<std::mutex> lock (trustLock);
    trustOverride() = bundle;
}

juce::File InstallerCheck::getTrustedCertificates()
{
    const std::lock_guard<std::mutex> lock (trustLock);
    return trustOverride() == juce::File() ? systemCertificates() : trustOverride();
}

InstallerCheck::Result InstallerCheck::verify (const juce::File& installer)
{
    return verify (installer, getTrustedCertificates());
}

InstallerCheck::Result InstallerCheck::verify (const juce::File& installer, const juce::File& trustedCertificates)
{
    Result result;
    if (! installer.existsAsFile())
    {
        result.detail = "no such file: " + installer.getFullPathName();
        return result;
    }
    if (! trustedCertificates.existsAsFile())
    {
        result.detail = "no trusted certificates at " + trustedCertificates.getFullPathName();
        return result;
    }

    const auto program = ProcessRunner::findOnPath ("osslsigncode");
    if (program == juce::File())
    {
        result.detail = "osslsigncode is not installed";
        return result;
    }

    // The paths go in as whole arguments (absolute, so none starts with '-').
    // The CA file is also the timestamp authority's trust: a counter-signature
    // from an authority outside it does not count either.
    ProcessRunner::Options options;
    options.arguments = { program.getFullPathName(), "verify",
                          "-CAfile", trustedCertificates.getFullPathName(),
                          "-TSA-CAfile", trustedCertificates.getFullPathName(),
                          "-in", installer.getFullPathName() };
    options.timeoutMs = timeoutMs;

    juce::StringArray lines;
    options.onLine = [&lines] (const juce::String& line)
    {
        if (line.trim().isNotEmpty())
            lines.add (line.trim());
        if (lines.size() > 8)
            lines.remove (0);
    };

    ProcessRunner runner;
    const auto run = runner.run (options);
    if (! run.started)
    {
        result.detail = "osslsigncode could not start: " + run.startError;
        return result;
    }

    // osslsigncode ends with 0 only when every signature and its chain
    // verified; an unsigned file, a changed file or an unknown signer end
    // with 1.
    result.verified = run.exitCode == 0 && ! run.timedOut && ! run.killed;
    result.detail = run.timedOut ? juce::String ("osslsigncode took too long") : lines.joinIntoString (" | ");
    return result;
}
