// Redirects followed hop by hop by our code, each hop checked before any
// connection; addresses a server hands over only to the table's servers
// under the endpoints override.
#include "online/CheckedFetch.h"

#include "online/Endpoints.h"
#include "support/LoopbackServer.h"
#include "support/PacedBody.h"
#include "support/ShortTimeLimits.h"
#include "support/WithoutEndpointsOverride.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    CheckedFetch::Options quick (juce::StringArray origins = {})
    {
        CheckedFetch::Options o;
        o.allowedOrigins = origins;
        o.totalTimeoutMs = 20000;
        return o;
    }
}

TEST (CheckedFetch, WithoutTheOverrideEachHopIsHttpsOnAnAllowedHostAndPort)
{
    const juce::StringArray releaseOrigins { "github.com:443", "objects.githubusercontent.com:443" };
    struct Case { const char* address; bool allowed; };
    const Case cases[] = {
        { "https://github.com/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux", true },
        { "https://github.com:443/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux", true },
        { "https://GitHub.com/x", true },
        { "https://objects.githubusercontent.com/github-production-release-asset/1", true },
        // The allowed host on another port is another service.
        { "https://github.com:8443/yt-dlp_linux", false },
        { "https://objects.githubusercontent.com:444/github-production-release-asset/1", false },
        { "https://github.com:80/x", false },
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
        const WithoutEndpointsOverride noOverride;
        ASSERT_FALSE (Endpoints::isOverridden());
        for (const auto& c : cases)
            EXPECT_EQ (CheckedFetch::isAllowedHop (c.address, releaseOrigins), c.allowed) << c.address;

        // The release paths' origins are the table's hosts on the https port.
        const auto origins = CheckedFetch::releaseOrigins ({ "ytDlpRelease" });
        EXPECT_TRUE (origins.contains ("github.com:443")) << origins.joinIntoString (" ");
        EXPECT_TRUE (origins.contains ("objects.githubusercontent.com:443")) << origins.joinIntoString (" ");
        EXPECT_FALSE (CheckedFetch::isAllowedHop ("https://github.com:8443/yt-dlp/yt-dlp/releases/latest/download/yt-dlp_linux",
                                                  origins));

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

    const auto hosts = CheckedFetch::releaseOrigins ({ "ytDlpRelease" });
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

TEST (CheckedFetch, UnderTheOverrideAReleaseRedirectGoesOnlyToTheNamedEntriesHostAndPort)
{
    LoopbackServer release, downloads, otherService, outside;
    release.pointEndpointsHere ({ { "ytDlpRelease", "/rel" } });
    downloads.pointEndpointsHere ({ { "releaseDownloads", "" } });
    // In the table, but not one of the release's entries.
    otherService.pointEndpointsHere ({ { "soundcloudApi", "" } });

    std::atomic<int> wrongHits { 0 }, downloadHits { 0 };
    for (auto* s : { &otherService, &outside })
        s->server().Get (".*", [&] (const httplib::Request&, httplib::Response& res) {
            ++wrongHits;
            res.set_content (std::string (2000, 'x'), "application/octet-stream");
        });
    downloads.server().Get ("/asset", [&] (const httplib::Request&, httplib::Response& res) {
        ++downloadHits;
        res.set_content ("the build", "application/octet-stream");
    });

    const auto port = std::to_string (release.port());
    const std::string targets[] = {
        outside.url() + "/yt-dlp_linux",                        // a loopback port outside the table
        otherService.url() + "/yt-dlp_linux",                   // another entry's server
        "http://127.0.0.2:" + port + "/rel/yt-dlp_linux",       // the release's port on another address
        "http://localhost:" + port + "/rel/yt-dlp_linux",       // the same server by another name
    };
    for (size_t i = 0; i < std::size (targets); ++i)
        release.server().Get ("/rel/away/" + std::to_string (i), [target = targets[i]] (const httplib::Request&, httplib::Response& res) {
            res.set_redirect (target, 302);
        });
    release.server().Get ("/rel/ok", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_redirect (downloads.url() + "/asset", 302);
    });

    const auto origins = CheckedFetch::releaseOrigins ({ "ytDlpRelease" });
    juce::StringArray expected;
    expected.add ("127.0.0.1:" + juce::String (release.port()));
    expected.add ("127.0.0.1:" + juce::String (downloads.port()));
    EXPECT_EQ (origins, expected);
    juce::MemoryBlock body;
    for (size_t i = 0; i < std::size (targets); ++i)
    {
        const auto r = CheckedFetch::getToMemory (release.url() + "/rel/away/" + std::to_string (i), quick (origins), body);
        EXPECT_EQ (r.outcome, CheckedFetch::Outcome::refusedHop) << targets[i];
        EXPECT_EQ (r.refusedAddress, juce::String (targets[i]));
        EXPECT_EQ (body.getSize(), 0u);
    }
    EXPECT_EQ (wrongHits.load(), 0);

    // The release's own download host is followed.
    EXPECT_EQ (CheckedFetch::getToMemory (release.url() + "/rel/ok", quick (origins), body).outcome, CheckedFetch::Outcome::ok);
    EXPECT_EQ (body.toString(), "the build");
    EXPECT_EQ (downloadHits.load(), 1);
}

TEST (CheckedFetch, ABigTransferHasNoClockButEndsOnAStall)
{
    // Every deadline at most 1.5 s and the stall window 2 s: what still runs
    // after that has no wall clock at all.
    const ShortTimeLimits limits (1500, 2);
    LoopbackServer server;
    server.pointEndpointsHere ({ { "soundcloudApi", "" } });
    // 4 kB every 100 ms (40 kB/s, well above the floor) for about 4 s.
    const PacedBody steady (std::string (160 * 1024, 's'), 4096, 100);
    // 2 kB, then nothing while the connection stays open.
    const PacedBody stalling (std::string (400 * 1024, 'x'), 1024, 20, 2048);
    // 100 bytes every 100 ms: 1 kB/s less a little, below the floor.
    const PacedBody crawling (std::string (400 * 1024, 'c'), 100, 110);
    server.server().Get ("/steady", [&] (const httplib::Request&, httplib::Response& res) { steady.serve (res, "application/octet-stream"); });
    server.server().Get ("/stall", [&] (const httplib::Request&, httplib::Response& res) { stalling.serve (res, "application/octet-stream"); });
    server.server().Get ("/crawl", [&] (const httplib::Request&, httplib::Response& res) { crawling.serve (res, "application/octet-stream"); });

    const auto big = CheckedFetch::bigTransfer (5000, 1 << 20);
    juce::MemoryBlock body;
    auto started = juce::Time::getMillisecondCounterHiRes();
    const auto arrived = CheckedFetch::getToMemory (server.url() + "/steady", big, body);
    const auto took = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_EQ (arrived.outcome, CheckedFetch::Outcome::ok);
    EXPECT_EQ (body.getSize(), steady.bytes().size());
    EXPECT_GT (took, 3000.0) << "the send took longer than any deadline of this test";

    // The same answer as a small one ends at its (shortened) deadline.
    started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (CheckedFetch::getToMemory (server.url() + "/steady", CheckedFetch::smallAnswer (5000, 60000, 1 << 20), body).outcome,
               CheckedFetch::Outcome::failed);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 3000.0);

    for (const char* path : { "/stall", "/crawl" })
    {
        started = juce::Time::getMillisecondCounterHiRes();
        const auto r = CheckedFetch::getToMemory (server.url() + path, big, body);
        const auto ended = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_EQ (r.outcome, CheckedFetch::Outcome::failed) << path;
        EXPECT_GE (ended, 1800.0) << path << ": not before the stall window";
        EXPECT_LT (ended, 12000.0) << path << ": soon after the stall window";
    }
}
