#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <functional>

struct sockaddr;

// One HTTP GET over libcurl with the limits that a download whose address
// came from a server needs:
// - https only (plain http only when the caller allows it),
// - never a redirect: a 3xx answer comes back with its target, and the caller
//   decides whether to go there,
// - the address actually connected to is checked against a policy before the
//   socket is opened (after name resolution, so a name that resolves to the
//   user's own network is refused as well as a number),
// - every body is read through a byte cap that holds whatever the transfer
//   encoding (chunked answers announce no length),
// - an overall deadline (for small answers; a big transfer has none) and a
//   low-speed floor (a stall ends any transfer), and a cancel flag,
// - no proxy from the environment: the address checked is the one connected.
// Blocks the calling thread; never call it on the message thread.
class HttpClient
{
public:
    enum class AddressPolicy
    {
        publicOnly,    // refuse loopback, private, link-local, multicast, unspecified and reserved ranges
        loopbackOnly   // 127.0.0.0/8 and ::1 (also in their IPv4-mapped form) only
    };

    enum class Status
    {
        ok,              // an answer arrived whole (any HTTP status; see httpStatus)
        refusedScheme,   // not https (nor http where allowed), or not an address curl takes
        refusedAddress,  // the host resolved to an address the policy refuses
        tooLarge,        // the announced length or the bytes received passed maxBytes
        timedOut,
        cancelled,
        sinkRefused,     // the caller's sink asked to stop
        failed           // any other network or protocol error
    };

    struct Request
    {
        juce::String address;
        juce::StringArray headers;          // "Name: value" lines
        bool allowPlainHttp = false;
        AddressPolicy policy = AddressPolicy::publicOnly;
        juce::int64 maxBytes = 4 * 1024 * 1024;
        int connectTimeoutMs = 15000;
        // The whole answer within this time; 0 or less: no overall deadline
        // (a big transfer, which only the low-speed floor, the byte cap or a
        // cancel end).
        int totalTimeoutMs = 60000;
        // Below this many bytes a second for lowSpeedSeconds, the transfer ends.
        int lowSpeedBytesPerSecond = 1;
        int lowSpeedSeconds = 30;
        const std::atomic<bool>* cancel = nullptr;
    };

    struct Response
    {
        Status status = Status::failed;
        int httpStatus = 0;
        juce::String redirectTarget;     // absolute target of a 3xx answer, else empty
        juce::int64 announcedLength = -1;
        juce::int64 bodyBytes = 0;       // bytes handed to the sink
    };

    // Receives the body of a 2xx answer piece by piece, with the length the
    // answer announced (-1 when none); the bodies of other answers are read,
    // counted against the cap, and dropped. Returning false ends the
    // transfer with sinkRefused.
    using BodySink = std::function<bool (const char* data, size_t size, juce::int64 announcedLength)>;

    static Response get (const Request& request, const BodySink& sink);

    // Tests shorten the time limits of every request made from now on: an
    // overall deadline (where a request has one) to at most longestDeadlineMs,
    // the low-speed window to at most longestLowSpeedSeconds; 0 leaves that
    // limit as each request says. Limits are only ever shortened: a request
    // without an overall deadline keeps having none.
    static void setTimeLimitCapsForTesting (int longestDeadlineMs, int longestLowSpeedSeconds);

    // The policy on one socket address (IPv4 or IPv6, IPv4-mapped and
    // embedded IPv4 forms judged by the IPv4 address they carry).
    static bool isAllowedAddress (const sockaddr* address, size_t length, AddressPolicy policy);
};
