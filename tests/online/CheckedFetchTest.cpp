// Redirects followed hop by hop by our code, each hop checked before any
// connection; addresses a server hands over only to the table's servers
// under the endpoints override.
#include "online/CheckedFetch.h"

#include "online/Endpoints.h"
#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

namespace
{
    // Takes the endpoints override away for pure checks that connect to
    // nothing, and puts it back whatever happens.
    struct WithoutOverride
    {
        juce::String saved = juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {});
        WithoutOverride() { unsetenv ("DRAVIK_ENDPOINTS"); }
        ~WithoutOverride() { setenv ("DRAVIK_ENDPOINTS", saved.toRawUTF8(), 1); }
    };

    CheckedFetch::Options quick (juce::StringArray hosts = {})
    {
        CheckedFetch::Options o;
        o.allowedHosts = hosts;
        o.totalTimeoutMs = 20000;
        return o;
    }
}

TEST (CheckedFetch, WithoutTheOverrideEachHopIsHttpsOnAnAllowedHost)
{
    const juce::StringArray releaseHosts { "github.com", "objects.githubusercontent.com" };
    struct Case { const char* address; bool allowed; };
    const Case cases[] = {
        { "https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux", true },
        { "https://objects.githubusercontent.com/github-production-release-asset/1", true },
        { "http://objects.githubusercontent.com/github-production-release-asset/1", false },  // downgrade
        { "http://github.com/x", false },
        { "https://evil.example/yt-dlp_linux", false },
        { "https://github.com.evil.example/x", false },
        { "https://user@github.com/x", false },
        { "https://github.com/x#frag", false },
        { "ftp://github.com/x", false },
        { "file:///etc/passwd", false },
        { "https://10.255.255.1/x", false },
    };
    {
        const WithoutOverride noOverride;
        ASSERT_FALSE (Endpoints::isOverridden());
        for (const auto& c : cases)
            EXPECT_EQ (CheckedFetch::isAllowedHop (c.address, releaseHosts), c.allowed) << c.address;

        // Server-given addresses: any host, https only; the address check follows at connection.
        EXPECT_TRUE (CheckedFetch::isAllowedHop ("https://cf-media.sndcdn.com/a.mp3", {}));
        EXPECT_FALSE (CheckedFetch::isAllowedHop ("http://cf-media.sndcdn.com/a.mp3", {}));
    }
    EXPECT_TRUE (Endpoints::isOverridden()) << "the override is back";
}

TEST (CheckedFetch, UnderTheOverrideARedirectOffLoopbackIsRefusedBeforeAnyConnection)
{
    LoopbackServer server;
    server.pointEndpointsHere ({ { "ytDlpRelease", "/rel" } });
    std::atomic<int> finalHits { 0 };
    server.server().Get ("/away", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_redirect ("http://10.255.255.1/yt-dlp_linux", 302);
    });
    server.server().Get ("/named", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_redirect ("https://github.com/yt-dlp_linux", 302);
    });
    server.server().Get ("/hop", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_redirect ("/final", 307);
    });
    server.server().Get ("/final", [&] (const httplib::Request&, httplib::Response& res) {
        ++finalHits;
        res.set_content ("payload", "application/octet-stream");
    });

    const auto hosts = CheckedFetch::releaseHosts ({ "ytDlpRelease" });
    for (const char* path : { "/away", "/named" })
    {
        int sinkCalls = 0;
        const auto r = CheckedFetch::get (juce::String (server.url()) + path, quick (hosts),
                                          [&] (const char*, size_t, juce::int64) { ++sinkCalls; return true; });
        EXPECT_EQ (r.outcome, CheckedFetch::Outcome::refusedHop) << path;
        EXPECT_FALSE (r.refusedAddress.startsWith (server.url())) << r.refusedAddress;
        EXPECT_EQ (sinkCalls, 0);
    }

    juce::MemoryBlock body;
    const auto followed = CheckedFetch::getToMemory (juce::String (server.url()) + "/hop", quick (hosts), body);
    EXPECT_EQ (followed.outcome, CheckedFetch::Outcome::ok);
    EXPECT_EQ (body.toString(), "payload");
    EXPECT_EQ (finalHits.load(), 1);

    auto noRedirects = quick (hosts);
    noRedirects.maxHops = 0;
    EXPECT_EQ (CheckedFetch::getToMemory (juce::String (server.url()) + "/hop", noRedirects, body).outcome,
               CheckedFetch::Outcome::tooManyHops);
    EXPECT_EQ (finalHits.load(), 1);
}

TEST (CheckedFetch, AServerGivenAddressOnAnotherLocalPortIsNotRequested)
{
    LoopbackServer service, other;
    service.pointEndpointsHere ({ { "soundcloudApi", "/api" } });
    std::atomic<int> otherHits { 0 };
    other.server().Get (".*", [&] (const httplib::Request&, httplib::Response& res) {
        ++otherHits;
        res.set_content ("secret", "text/plain");
    });
    service.server().Get ("/media/a", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_content ("audio", "audio/mpeg");
    });

    juce::MemoryBlock body;
    for (const auto& address : { other.url() + "/internal-admin?action=delete",
                                 "http://localhost:" + std::to_string (other.port()) + "/x" })
        EXPECT_EQ (CheckedFetch::getToMemory (address, quick(), body).outcome, CheckedFetch::Outcome::refusedHop) << address;
    EXPECT_EQ (otherHits.load(), 0);

    EXPECT_EQ (CheckedFetch::getToMemory (service.url() + "/media/a", quick(), body).outcome, CheckedFetch::Outcome::ok);
    EXPECT_EQ (body.toString(), "audio");
}
