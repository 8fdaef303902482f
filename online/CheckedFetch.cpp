/*
 * Follows an HTTP GET through its redirects one hop at a time, so that each address a server names
 * is checked before any connection is made to it. get checks each hop with isAllowedHop and builds
 * an HttpClient request whose plain-http permission and address policy follow the endpoints
 * override. It then either ends on the answer or moves on to the redirect target. originOf gives
 * the host:port form that allowedOrigins and the table comparison use, and releaseOrigins builds
 * such a list from endpoint entries. smallAnswer and bigTransfer fill Options for the two timing
 * modes, and getToMemory is get with a sink that collects the body.
 */
#include "online/CheckedFetch.h"
#include "online/Endpoints.h"
#include "platform/CurlUrl.h"

namespace
{
    juce::String schemeOf (const juce::String& address)
    {
        const auto parts = CurlUrl::parse (address);
        return parts ? parts->scheme.toLowerCase() : juce::String();
    }

    // Under the endpoints override the table's servers stand for the
    // outside world, and any other loopback port for a service of the
    // user's own machine, where a server-given address must not lead.
    bool isOriginOfTheTable (const juce::String& address)
    {
        const auto origin = CheckedFetch::originOf (address);
        const auto scheme = schemeOf (address);
        // Entries that are not addresses (owner and repository names), and entries that
        // Endpoints::get refuses and returns empty, fail the "http" prefix test and are skipped.
        for (const auto& name : Endpoints::names())
            if (const auto entry = Endpoints::get (name);
                entry.startsWith ("http") && schemeOf (entry) == scheme && CheckedFetch::originOf (entry) == origin)
                return true;
        return false;
    }

    juce::int64 nowMs()
    {
        // A millisecond counter that does not follow wall-clock changes, so setting the clock does
        // not move a deadline.
        return (juce::int64) juce::Time::getMillisecondCounterHiRes();
    }
}

juce::String CheckedFetch::originOf (const juce::String& address)
{
    // A written port such as 0080 becomes 80; with none written, https gets 443 and every other
    // scheme gets 80.
    const auto parts = CurlUrl::parse (address);
    const auto host = Endpoints::hostOf (address);
    if (! parts || host.isEmpty())
        return {};
    // In decimal without leading zeros, so that one port has one spelling.
    const auto port = parts->port.isEmpty() ? juce::String (parts->scheme.equalsIgnoreCase ("https") ? "443" : "80")
                                            : juce::String (parts->port.getLargeIntValue());
    return (host.containsChar (':') ? "[" + host + "]" : host) + ":" + port;
}

bool CheckedFetch::isAllowedHop (const juce::String& address, const juce::StringArray& allowedOrigins)
{
    // Scheme http(s), no user info or fragment, loopback only under the override.
    if (! Endpoints::isAllowed (address))
        return false;
    // Under the override the scheme is not checked here, so plain http to a loopback host passes;
    // an empty list then means any table origin, not any host.
    if (Endpoints::isOverridden())
        return allowedOrigins.isEmpty() ? isOriginOfTheTable (address) : allowedOrigins.contains (originOf (address));

    // Outside the override only https hops are made, whatever the origin list says.
    if (schemeOf (address) != "https")
        return false;
    return allowedOrigins.isEmpty() || allowedOrigins.contains (originOf (address));
}

juce::StringArray CheckedFetch::releaseOrigins (const juce::StringArray& endpointNames)
{
    juce::StringArray origins;
    // An empty endpointNames gives an empty list; duplicates are added once, and missing or
    // refused entries (empty, so no http prefix) add nothing.
    for (auto name : endpointNames)
        for (const auto& entry : { name, juce::String ("releaseDownloads"), juce::String ("releaseAssets") })
            if (const auto address = Endpoints::get (entry); address.startsWith ("http"))
                origins.addIfNotAlreadyThere (originOf (address));
    // originOf is empty for an address curl will not parse; dropping those keeps an empty string
    // from counting as an allowed origin.
    origins.removeEmptyStrings();
    return origins;
}

CheckedFetch::Options CheckedFetch::smallAnswer (int connectTimeoutMs, int deadlineMs, juce::int64 maxBytes)
{
    Options options;
    options.connectTimeoutMs = connectTimeoutMs;
    // Floored at 1 because 0 means "no deadline at all" in get.
    options.totalTimeoutMs = juce::jmax (1, deadlineMs);
    // Stall window in whole seconds, at least 1: a 15000 ms connect timeout gives 15 s and 500 ms
    // gives 1 s, while the byte rate keeps its default of 1 byte a second.
    options.lowSpeedSeconds = juce::jmax (1, connectTimeoutMs / 1000);
    options.maxBytes = juce::jmax ((juce::int64) 0, maxBytes);
    return options;
}

CheckedFetch::Options CheckedFetch::bigTransfer (int connectTimeoutMs, juce::int64 maxBytes)
{
    Options options;
    options.connectTimeoutMs = connectTimeoutMs;
    // 0 turns off the overall deadline in get, leaving the stall floor, byte bound and cancel flag
    // to end the transfer.
    options.totalTimeoutMs = 0;
    options.lowSpeedBytesPerSecond = stallBytesPerSecond;
    options.lowSpeedSeconds = stallSeconds;
    options.maxBytes = juce::jmax ((juce::int64) 0, maxBytes);
    return options;
}

CheckedFetch::Result CheckedFetch::get (const juce::String& firstAddress, const Options& options,
                                        const HttpClient::BodySink& sink)
{
    Result result;
    const bool overridden = Endpoints::isOverridden();

    // A small answer's deadline holds for all its hops together.
    const bool hasDeadline = options.totalTimeoutMs > 0;
    // Fixed once before the first hop, so time spent on earlier hops shortens later ones: with
    // 60000 ms and a first hop taking 20000 ms, the redirect target gets about 40000 ms.
    const auto deadline = nowMs() + options.totalTimeoutMs;

    auto address = firstAddress;
    // hop runs from 0 to maxHops inclusive: the first request plus at most maxHops redirects, so
    // six requests with maxHops 5.
    for (int hop = 0; hop <= options.maxHops; ++hop)
    {
        // The first address is checked too, and each redirect target is checked before any
        // connection to it.
        if (! isAllowedHop (address, options.allowedOrigins))
        {
            result.outcome = Outcome::refusedHop;
            result.refusedAddress = address;
            return result;
        }

        HttpClient::Request request;
        request.address = address;
        request.headers = options.headers;
        // Under the override, plain http is allowed and the policy is loopback only; otherwise the
        // policy is public only.
        request.allowPlainHttp = overridden;
        request.policy = overridden ? HttpClient::AddressPolicy::loopbackOnly : HttpClient::AddressPolicy::publicOnly;
        request.maxBytes = options.maxBytes;
        request.connectTimeoutMs = options.connectTimeoutMs;
        if (hasDeadline)
        {
            const auto left = deadline - nowMs();
            // Time ran out between hops; this counts as failed, like any other time limit.
            if (left <= 0)
            {
                result.outcome = Outcome::failed;
                return result;
            }
            request.totalTimeoutMs = (int) left;
        }
        else
        {
            request.totalTimeoutMs = 0;
        }
        request.lowSpeedBytesPerSecond = options.lowSpeedBytesPerSecond;
        request.lowSpeedSeconds = options.lowSpeedSeconds;
        request.cancel = options.cancel;

        const auto response = HttpClient::get (request, sink);
        // These fields are overwritten on every hop, so after redirects they describe the last
        // answer received.
        result.httpStatus = response.httpStatus;
        result.announcedLength = response.announcedLength;
        result.bodyBytes = response.bodyBytes;

        switch (response.status)
        {
            case HttpClient::Status::ok: break;
            case HttpClient::Status::refusedScheme:
            case HttpClient::Status::refusedAddress:
                result.outcome = Outcome::refusedHop;
                result.refusedAddress = address;
                return result;
            case HttpClient::Status::tooLarge:    result.outcome = Outcome::tooLarge; return result;
            case HttpClient::Status::cancelled:   result.outcome = Outcome::cancelled; return result;
            case HttpClient::Status::sinkRefused: result.outcome = Outcome::sinkRefused; return result;
            // A time limit and any other network error give the same outcome.
            case HttpClient::Status::timedOut:
            case HttpClient::Status::failed:      result.outcome = Outcome::failed; return result;
        }

        const auto status = response.httpStatus;
        if (status >= 200 && status < 300)
        {
            result.outcome = Outcome::ok;
            return result;
        }
        // Only these codes are followed; any other non-2xx answer, 304 included, ends as
        // httpError.
        const bool isRedirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (! isRedirect)
        {
            result.outcome = Outcome::httpError;
            return result;
        }
        // A redirect without a target cannot be followed.
        if (response.redirectTarget.isEmpty())
        {
            result.outcome = Outcome::failed;
            return result;
        }
        address = response.redirectTarget;
    }

    // Reached only when the last permitted request was answered with yet another redirect.
    result.outcome = Outcome::tooManyHops;
    return result;
}

CheckedFetch::Result CheckedFetch::getToMemory (const juce::String& address, const Options& options, juce::MemoryBlock& body)
{
    // Earlier contents are dropped. The sink always accepts, so sinkRefused never comes from it,
    // and the body is bounded by options.maxBytes through the request's byte cap.
    body.reset();
    return get (address, options, [&body] (const char* data, size_t size, juce::int64) {
        body.append (data, size);
        return true;
    });
}
