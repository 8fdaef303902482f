#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// An address split into its parts by libcurl's own URL parser (curl_url), the
// parser the transfer itself uses: what this gives as the host is the host
// curl would connect to. Parts are as curl stores them (not percent-decoded);
// numeric IPv4 forms such as "127.1" or "2130706433" come back dotted
// ("127.0.0.1"), IPv6 hosts in brackets ("[::1]").
class CurlUrl
{
public:
    struct Parts
    {
        juce::String scheme, user, password, host, port, path, query, fragment;
    };

    // nullopt when curl would not take the address: no scheme, a scheme curl
    // does not speak, a malformed host or port.
    static std::optional<Parts> parse (const juce::String& address);
};
