// The checked HTTP layer against the loopback server: what it refuses is
// refused before a connection (the server counts none), and every body stops
// at its cap whatever the transfer encoding.
#include "platform/HttpClient.h"

#include "support/LoopbackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>

namespace
{
    using Policy = HttpClient::AddressPolicy;

    // The policy on an address in numeric text ("10.0.0.1", "::ffff:7f00:1"),
    // handed over as the socket address the connection would use; false for
    // anything that is not a numeric address.
    bool isAllowedAddress (const juce::String& numericAddress, Policy policy)
    {
        // IPv4 is tried first. inet_pton accepts only full dotted-quad text, so a short form like
        // "127.1" fails both parses and ends as false.
        sockaddr_in in {};
        if (::inet_pton (AF_INET, numericAddress.toRawUTF8(), &in.sin_addr) == 1)
        {
            in.sin_family = AF_INET;
            // inet_pton fills only the address, so the family is set by hand, and the whole struct
            // size is passed as the length.
            return HttpClient::isAllowedAddress (reinterpret_cast<const sockaddr*> (&in), sizeof (in), policy);
        }
        sockaddr_in6 in6 {};
        if (::inet_pton (AF_INET6, numericAddress.toRawUTF8(), &in6.sin6_addr) == 1)
        {
            in6.sin6_family = AF_INET6;
            return HttpClient::isAllowedAddress (reinterpret_cast<const sockaddr*> (&in6), sizeof (in6), policy);
        }
        // Names and empty text are never resolved here, so they are false under both policies.
        return false;
    }

    // Plain http and the loopback policy are needed for the test server's http URL on loopback.
    // The default cap is 1 << 20, which is 1048576 bytes.
    HttpClient::Request loopbackRequest (const std::string& address, juce::int64 maxBytes = 1 << 20)
    {
        HttpClient::Request r;
        r.address = address;
        r.allowPlainHttp = true;
        r.policy = Policy::loopbackOnly;
        r.maxBytes = maxBytes;
        // A generous total time, so only the test that lowers it sees a timeout.
        r.totalTimeoutMs = 20000;
        return r;
    }

    struct Collected
    {
        std::string body;
        int calls = 0;
        HttpClient::BodySink sink()
        {
            // The sink always returns true, so nothing here stops a transfer; any stop comes from
            // the client itself.
            return [this] (const char* data, size_t size, juce::int64) {
                ++calls;
                body.append (data, size);
                return true;
            };
        }
    };
}

//==============================================================================
TEST (HttpClient, AddressPolicyTable)
{
    // In this table no address is allowed under both policies. The loopback policy allows only the
    // native and IPv4-mapped loopback forms. A loopback or private address embedded in the
    // translated, compatible, NAT64 or 6to4 forms is refused under both, while a public one
    // embedded the same way passes as public.
    struct Case { const char* address; bool allowedAsPublic; bool allowedAsLoopback; };
    const Case cases[] = {
        // IPv4
        { "93.184.216.34",     true,  false },
        { "8.8.8.8",           true,  false },
        { "127.0.0.1",         false, true },
        { "127.255.255.254",   false, true },
        { "0.0.0.0",           false, false },
        { "0.1.2.3",           false, false },
        { "10.0.0.1",          false, false },
        { "10.255.255.1",      false, false },
        { "100.64.0.1",        false, false },
        { "100.128.0.1",       true,  false },
        { "169.254.169.254",   false, false },
        { "172.16.0.1",        false, false },
        { "172.31.255.255",    false, false },
        { "172.32.0.1",        true,  false },
        { "192.0.0.8",         false, false },
        { "192.0.2.1",         false, false },
        { "192.168.1.1",       false, false },
        { "198.18.0.1",        false, false },
        { "198.51.100.7",      false, false },
        { "203.0.113.9",       false, false },
        { "224.0.0.251",       false, false },
        { "239.255.255.250",   false, false },
        { "240.0.0.1",         false, false },
        { "255.255.255.255",   false, false },
        // IPv6
        { "2606:4700::1111",   true,  false },
        { "2a00:1450:4001::1", true,  false },
        { "::",                false, false },
        { "::1",               false, true },
        { "::ffff:127.0.0.1",  false, true },
        { "::ffff:7f00:1",     false, true },
        { "::ffff:10.0.0.1",   false, false },
        { "::ffff:192.168.0.1", false, false },
        { "::ffff:8.8.8.8",    true,  false },
        { "::ffff:0:127.0.0.1", false, false },
        { "::ffff:0:8.8.8.8",  true,  false },
        { "::127.0.0.1",       false, false },
        { "64:ff9b::7f00:1",   false, false },
        { "64:ff9b::a00:1",    false, false },
        { "64:ff9b::808:808",  true,  false },
        { "2002:7f00:1::1",    false, false },
        { "2002:c0a8:101::1",  false, false },
        { "2002:808:808::1",   true,  false },
        { "2001::1",           false, false },
        { "2001:db8::1",       false, false },
        { "fc00::1",           false, false },
        { "fd12:3456::1",      false, false },
        { "fe80::1",           false, false },
        { "fec0::1",           false, false },
        { "ff02::1",           false, false },
        { "100::1",            false, false },
        // Not numeric addresses at all.
        { "localhost",         false, false },
        { "example.com",       false, false },
        { "",                  false, false },
        { "127.1",             false, false },
    };
    // Every row is run under both policies, and the row's text is printed with any failure.
    for (const auto& c : cases)
    {
        EXPECT_EQ (isAllowedAddress (c.address, Policy::publicOnly), c.allowedAsPublic) << c.address;
        EXPECT_EQ (isAllowedAddress (c.address, Policy::loopbackOnly), c.allowedAsLoopback) << c.address;
    }
}

TEST (HttpClient, AnAddressThePolicyRefusesIsNeverConnectedTo)
{
    LoopbackServer server;
    std::atomic<int> hits { 0 };
    server.server().Get ("/x", [&] (const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content ("hello", "text/plain");
    });

    // "localhost" goes through name resolution: the check is on the address it gave.
    for (const auto& address : { server.url() + "/x", "http://localhost:" + std::to_string (server.port()) + "/x" })
    {
        // The refused status together with no sink calls shows that each refusal came before any
        // body arrived.
        auto request = loopbackRequest (address);
        request.policy = Policy::publicOnly;
        Collected got;
        const auto response = HttpClient::get (request, got.sink());
        EXPECT_EQ (response.status, HttpClient::Status::refusedAddress) << address;
        EXPECT_EQ (got.calls, 0);
    }
    // Zero hits after both refused requests shows neither request reached the server.
    EXPECT_EQ (hits.load(), 0);

    Collected got;
    // The same URL under the loopback policy reaches the server once, so the refusals above came
    // from the policy alone.
    const auto allowed = HttpClient::get (loopbackRequest (server.url() + "/x"), got.sink());
    EXPECT_EQ (allowed.status, HttpClient::Status::ok);
    EXPECT_EQ (allowed.httpStatus, 200);
    EXPECT_EQ (got.body, "hello");
    EXPECT_EQ (hits.load(), 1);
}

TEST (HttpClient, PlainHttpAndOtherSchemesAreRefusedUnlessAllowed)
{
    LoopbackServer server;
    std::atomic<int> hits { 0 };
    server.server().Get ("/x", [&] (const httplib::Request&, httplib::Response& res) {
        ++hits;
        res.set_content ("hello", "text/plain");
    });

    auto request = loopbackRequest (server.url() + "/x");
    // With plain http not allowed, an http URL is refused as a scheme even though its address
    // passes.
    request.allowPlainHttp = false;
    Collected got;
    EXPECT_EQ (HttpClient::get (request, got.sink()).status, HttpClient::Status::refusedScheme);

    // Other schemes, text with no scheme and empty text are refused as schemes even with plain
    // http allowed.
    for (const char* address : { "file:///etc/passwd", "ftp://127.0.0.1/", "gopher://127.0.0.1/", "127.0.0.1/x", "" })
        EXPECT_EQ (HttpClient::get (loopbackRequest (address), got.sink()).status, HttpClient::Status::refusedScheme) << address;
    EXPECT_EQ (hits.load(), 0);
    EXPECT_EQ (got.calls, 0);
}

TEST (HttpClient, ARedirectIsReportedNotFollowed)
{
    LoopbackServer server;
    std::atomic<int> targetHits { 0 };
    server.server().Get ("/from", [&] (const httplib::Request&, httplib::Response& res) {
        // The target is a relative path carrying a query.
        res.set_redirect ("/to?a=1", 302);
    });
    server.server().Get ("/to", [&] (const httplib::Request&, httplib::Response& res) {
        ++targetHits;
        res.set_content ("target", "text/plain");
    });

    Collected got;
    const auto response = HttpClient::get (loopbackRequest (server.url() + "/from"), got.sink());
    // A redirect counts as a completed request: status ok, with the 3xx code in httpStatus.
    EXPECT_EQ (response.status, HttpClient::Status::ok);
    EXPECT_EQ (response.httpStatus, 302);
    // The relative target comes back joined onto the server's base URL, with the query kept.
    EXPECT_EQ (response.redirectTarget, juce::String (server.url() + "/to?a=1"));
    EXPECT_EQ (got.calls, 0) << "a redirect's body is not the answer";
    // The target handler never ran, so the client made no second request.
    EXPECT_EQ (targetHits.load(), 0);
}

TEST (HttpClient, EveryBodyStopsAtItsCap)
{
    LoopbackServer server;
    // Each write sends 64 KiB, so a 1 MiB cap is reached after 16 blocks.
    const std::string block (65536, 'z');
    std::atomic<size_t> endlessSent { 0 };
    // Chunked and endless: no length announced, only the cap ends it.
    server.server().Get ("/endless", [&] (const httplib::Request&, httplib::Response& res) {
        // This provider never returns false on its own, so only the client closing the connection
        // ends it.
        res.set_chunked_content_provider ("application/octet-stream", [&] (size_t, httplib::DataSink& sink) {
            endlessSent += block.size();
            return sink.write (block.data(), block.size());
        });
    });
    // A length above the cap is refused before its body is read.
    std::atomic<size_t> announcedSent { 0 };
    server.server().Get ("/announced", [&] (const httplib::Request&, httplib::Response& res) {
        // 64 MiB is announced as the length, 64 times the cap, so the client can refuse on the
        // header alone; the zero sink calls below check that.
        res.set_content_provider (64u * 1024u * 1024u, "application/octet-stream",
                                  [&] (size_t, size_t, httplib::DataSink& sink) {
                                      announcedSent += block.size();
                                      return sink.write (block.data(), block.size());
                                  });
    });
    server.server().Get ("/fits", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_content (std::string (100000, 'f'), "application/octet-stream");
    });

    constexpr juce::int64 cap = 1 << 20;
    {
        Collected got;
        const auto r = HttpClient::get (loopbackRequest (server.url() + "/endless", cap), got.sink());
        EXPECT_EQ (r.status, HttpClient::Status::tooLarge);
        EXPECT_LE ((juce::int64) got.body.size(), cap);
        // The bytes counted in bodyBytes equal what the sink received, so nothing past the cap was
        // counted as delivered.
        EXPECT_EQ (r.bodyBytes, (juce::int64) got.body.size());
    }
    {
        Collected got;
        const auto r = HttpClient::get (loopbackRequest (server.url() + "/announced", cap), got.sink());
        EXPECT_EQ (r.status, HttpClient::Status::tooLarge);
        EXPECT_EQ (got.calls, 0);
    }
    {
        Collected got;
        // The cap equals the body size exactly, and reaching the cap exactly is still ok.
        const auto r = HttpClient::get (loopbackRequest (server.url() + "/fits", 100000), got.sink());
        EXPECT_EQ (r.status, HttpClient::Status::ok);
        EXPECT_EQ (got.body.size(), 100000u);
        EXPECT_EQ (r.announcedLength, 100000);
    }
    // The server wrote no more than its socket buffers took beyond the cap.
    EXPECT_LT (endlessSent.load(), (size_t) (cap + 16 * 1024 * 1024));
}

TEST (HttpClient, CancelAndTimeLimitsEndATransfer)
{
    LoopbackServer server;
    std::atomic<bool> stop { false };
    server.server().Get ("/slow", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider ("text/plain", [&] (size_t, httplib::DataSink& sink) {
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
            // One byte every 50 ms keeps the body flowing well past a 500 ms limit. The stop flag
            // lets the handler finish once the test is done.
            return ! stop.load() && sink.write ("a", 1);
        });
    });

    auto timed = loopbackRequest (server.url() + "/slow");
    // Bytes keep arriving, so only a limit on the whole transfer, not an idle timeout, can end it.
    timed.totalTimeoutMs = 500;
    Collected got;
    EXPECT_EQ (HttpClient::get (timed, got.sink()).status, HttpClient::Status::timedOut);

    // The flag is already set before the call, so the transfer is expected to end as cancelled.
    std::atomic<bool> cancel { true };
    auto cancelled = loopbackRequest (server.url() + "/slow");
    cancelled.cancel = &cancel;
    EXPECT_EQ (HttpClient::get (cancelled, got.sink()).status, HttpClient::Status::cancelled);
    // Setting stop makes the provider return false on its next call, so any handler still running
    // finishes.
    stop = true;
}
