#pragma once

#include "platform/HttpClient.h"

#include <juce_core/juce_core.h>

// A GET whose redirects our code follows hop by hop, for addresses that a
// server can steer: every hop (the first included) must be https on one of
// the allowed hosts, or, with no hosts named, on any host whose address
// is public. While DRAVIK_ENDPOINTS is set only loopback hosts are allowed
// (plain http too) and only loopback addresses are connected to; with no
// hosts named, only the host and port of an entry of the table (the table's
// servers stand for the outside world, other loopback ports for services of
// the user's own machine). The body
// goes through HttpClient's byte cap and time limits.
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

    struct Options
    {
        juce::StringArray allowedHosts;   // lower case; empty: any public host
        int maxHops = 5;                  // redirects followed at most
        juce::int64 maxBytes = 4 * 1024 * 1024;
        int connectTimeoutMs = 15000;
        int totalTimeoutMs = 60000;
        int lowSpeedSeconds = 30;
        juce::StringArray headers;
        const std::atomic<bool>* cancel = nullptr;
    };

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
    static bool isAllowedHop (const juce::String& address, const juce::StringArray& allowedHosts);

    // The hosts a release download may pass through: the host of the given
    // endpoint entries and the code-hosting service's download hosts.
    static juce::StringArray releaseHosts (const juce::StringArray& endpointNames);
};
