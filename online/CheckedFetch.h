#pragma once

#include "platform/HttpClient.h"

#include <juce_core/juce_core.h>

// A GET whose redirects our code follows hop by hop, for addresses that a
// server can steer: every hop (the first included) must be https on one of
// the allowed origins (host and port), or, with none named, on any host whose
// address is public. While DRAVIK_ENDPOINTS is set only loopback hosts are
// allowed (plain http too) and only loopback addresses are connected to, and
// only on a host and port of the table: the origins named, or with none
// named any entry of the table (the table's servers stand for the outside
// world, other loopback ports for services of the user's own machine).
//
// Time: a small answer (an API answer, a list, a thumbnail) has an overall
// deadline; a big transfer (an installer, the yt-dlp build, media) has none
// and ends only on a stall (below stallBytesPerSecond for stallSeconds), on
// its byte bound or on a cancel, so a slow but steady line still finishes.
// Every body goes through HttpClient's byte cap.
// Blocks the calling thread.
class CheckedFetch
{
public:
    enum class Outcome
    {
        ok,           // a 2xx answer arrived whole
        refusedHop,   // an address on the way was not allowed (host, scheme or resolved address)
        tooManyHops,
        tooLarge,
        httpError,    // a final answer other than 2xx
        cancelled,
        sinkRefused,
        failed        // network error, time limit
    };

    // The floor below which a big transfer counts as stalled.
    static constexpr int stallBytesPerSecond = 1024;
    static constexpr int stallSeconds = 30;

    struct Options
    {
        // "host:port" in lower case (see originOf); empty: any public host,
        // or under the override any host and port of the table.
        juce::StringArray allowedOrigins;
        int maxHops = 5;                  // redirects followed at most
        juce::int64 maxBytes = 4 * 1024 * 1024;
        int connectTimeoutMs = 15000;
        // The whole answer, over all its hops, within this time; 0: none
        // (a big transfer).
        int totalTimeoutMs = 60000;
        // Below this many bytes a second for lowSpeedSeconds, a hop ends.
        int lowSpeedBytesPerSecond = 1;
        int lowSpeedSeconds = 30;
        juce::StringArray headers;
        const std::atomic<bool>* cancel = nullptr;
    };

    // A small answer: whole within deadlineMs, at most maxBytes.
    static Options smallAnswer (int connectTimeoutMs, int deadlineMs, juce::int64 maxBytes);
    // A big transfer: no overall deadline; it ends on a stall (below
    // stallBytesPerSecond for stallSeconds, waiting for the answer included),
    // at maxBytes or on a cancel.
    static Options bigTransfer (int connectTimeoutMs, juce::int64 maxBytes);

    struct Result
    {
        Outcome outcome = Outcome::failed;
        int httpStatus = 0;
        juce::int64 announcedLength = -1;   // of the final answer
        juce::int64 bodyBytes = 0;
        juce::String refusedAddress;        // the hop that was refused, when one was
    };

    static Result get (const juce::String& address, const Options& options, const HttpClient::BodySink& sink);
    // The whole body into memory (at most options.maxBytes).
    static Result getToMemory (const juce::String& address, const Options& options, juce::MemoryBlock& body);

    // Whether a hop to this address may be made at all (before connecting).
    static bool isAllowedHop (const juce::String& address, const juce::StringArray& allowedOrigins);

    // "host:port" of an address, the port the scheme's own when none is
    // written (IPv6 hosts in brackets); empty when curl would not take it.
    static juce::String originOf (const juce::String& address);

    // The origins a release download may pass through: those of the given
    // endpoint entries and of the code-hosting service's download hosts.
    static juce::StringArray releaseOrigins (const juce::StringArray& endpointNames);
};
