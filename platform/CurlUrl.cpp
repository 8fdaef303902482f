/*
 * Parses an address through a curl URL handle, which a unique_ptr frees on every return, and
 * copies each part out as a juce::String. Any failure to create the handle or to parse the address
 * yields nullopt.
 */
#include "platform/CurlUrl.h"

#include <curl/curl.h>
#include <memory>

namespace
{
    struct HandleDeleter
    {
        void operator() (CURLU* h) const noexcept { curl_url_cleanup (h); }
    };

    // One part, or an empty string when the address has none.
    juce::String part (CURLU* handle, CURLUPart which)
    {
        char* text = nullptr;
        // Any error code, such as curl gives for a part the address lacks, gives an empty string,
        // as does a null text.
        if (curl_url_get (handle, which, &text, 0) != CURLUE_OK || text == nullptr)
            return {};
        const auto result = juce::String::fromUTF8 (text);
        // The text is curl's own allocation, so it is freed only after it has been copied into the
        // result.
        curl_free (text);
        return result;
    }
}

std::optional<CurlUrl::Parts> CurlUrl::parse (const juce::String& address)
{
    // A NUL inside would make curl see a shorter address than the caller has.
    if (address.isEmpty() || address.containsChar (0))
        return std::nullopt;

    std::unique_ptr<CURLU, HandleDeleter> handle (curl_url());
    if (handle == nullptr)
        return std::nullopt;

    // Parsing happens here; the getters below only read what this call stored.
    if (curl_url_set (handle.get(), CURLUPART_URL, address.toRawUTF8(), 0) != CURLUE_OK)
        return std::nullopt;

    Parts parts;
    parts.scheme = part (handle.get(), CURLUPART_SCHEME);
    parts.user = part (handle.get(), CURLUPART_USER);
    parts.password = part (handle.get(), CURLUPART_PASSWORD);
    parts.host = part (handle.get(), CURLUPART_HOST);
    parts.port = part (handle.get(), CURLUPART_PORT);
    parts.path = part (handle.get(), CURLUPART_PATH);
    parts.query = part (handle.get(), CURLUPART_QUERY);
    parts.fragment = part (handle.get(), CURLUPART_FRAGMENT);
    return parts;
}
