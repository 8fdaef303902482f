#include "online/CheckedFetch.h"
#include "online/Endpoints.h"
#include "platform/CurlUrl.h"

namespace
{
    // Scheme, host and port (the scheme's own when none is written).
    juce::String originOf (const juce::String& address)
    {
        const auto parts = CurlUrl::parse (address);
        if (! parts)
            return {};
        const auto scheme = parts->scheme.toLowerCase();
        auto port = parts->port;
        if (port.isEmpty())
            port = scheme == "https" ? "443" : "80";
        return scheme + "://" + Endpoints::hostOf (address) + ":" + port;
    }

    // Under the endpoints override the table's servers stand for the
    // outside world, and any other loopback port for a service of the
    // user's own machine, where a server-given address must not lead.
    bool isOriginOfTheTable (const juce::String& address)
    {
        const auto origin = originOf (address);
        for (const auto& name : Endpoints::names())
            if (const auto entry = Endpoints::get (name); entry.startsWith ("http") && originOf (entry) == origin)
                return true;
        return false;
    }
}

bool CheckedFetch::isAllowedHop (const juce::String& address, const juce::StringArray& allowedHosts)
{
    // Scheme http(s), no user info or fragment, loopback only under the override.
    if (! Endpoints::isAllowed (address))
        return false;
    if (Endpoints::isOverridden())
        return ! allowedHosts.isEmpty() || isOriginOfTheTable (address);

    const auto parts = CurlUrl::parse (address);
    if (! parts || ! parts->scheme.equalsIgnoreCase ("https"))
        return false;
    return allowedHosts.isEmpty() || allowedHosts.contains (Endpoints::hostOf (address));
}

juce::StringArray CheckedFetch::releaseHosts (const juce::StringArray& endpointNames)
{
    juce::StringArray hosts;
    for (auto name : endpointNames)
        for (const auto& entry : { name, juce::String ("releaseDownloads"), juce::String ("releaseAssets") })
            if (const auto address = Endpoints::get (entry); address.isNotEmpty())
                hosts.addIfNotAlreadyThere (Endpoints::hostOf (address));
    hosts.removeEmptyStrings();
    return hosts;
}

CheckedFetch::Result CheckedFetch::get (const juce::String& firstAddress, const Options& options,
                                        const HttpClient::BodySink& sink)
{
    Result result;
    const bool overridden = Endpoints::isOverridden();

    auto address = firstAddress;
    for (int hop = 0; hop <= options.maxHops; ++hop)
    {
        if (! isAllowedHop (address, options.allowedHosts))
        {
            result.outcome = Outcome::refusedHop;
            result.refusedAddress = address;
            return result;
        }

        HttpClient::Request request;
        request.address = address;
        request.headers = options.headers;
        request.allowPlainHttp = overridden;
        request.policy = overridden ? HttpClient::AddressPolicy::loopbackOnly : HttpClient::AddressPolicy::publicOnly;
        request.maxBytes = options.maxBytes;
        request.connectTimeoutMs = options.connectTimeoutMs;
        request.totalTimeoutMs = options.totalTimeoutMs;
        request.lowSpeedSeconds = options.lowSpeedSeconds;
        request.cancel = options.cancel;

        const auto response = HttpClient::get (request, sink);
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
            case HttpClient::Status::timedOut:
            case HttpClient::Status::failed:      result.outcome = Outcome::failed; return result;
        }

        const auto status = response.httpStatus;
        if (status >= 200 && status < 300)
        {
            result.outcome = Outcome::ok;
            return result;
        }
        const bool isRedirect = status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
        if (! isRedirect)
        {
            result.outcome = Outcome::httpError;
            return result;
        }
        if (response.redirectTarget.isEmpty())
        {
            result.outcome = Outcome::failed;
            return result;
        }
        address = response.redirectTarget;
    }

    result.outcome = Outcome::tooManyHops;
    return result;
}

CheckedFetch::Result CheckedFetch::getToMemory (const juce::String& address, const Options& options, juce::MemoryBlock& body)
{
    body.reset();
    return get (address, options, [&body] (const char* data, size_t size, juce::int64) {
        body.append (data, size);
        return true;
    });
}
