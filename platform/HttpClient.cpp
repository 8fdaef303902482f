/*
 * Performs one HTTP GET with libcurl under a policy: scheme and cancel checks come first, each
 * address curl tries is checked when its socket opens, and the body is counted against a cap while
 * 2xx bodies go to a sink. The three callbacks share one Transfer on get's stack through their
 * user pointers and record why they stopped; after curl_easy_perform returns, get turns those
 * flags and curl's code into one Status. Test hooks cap time limits through two process-wide
 * atomics.
 */
#include "platform/HttpClient.h"
#include "platform/CurlUrl.h"

#include <curl/curl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace
{
    //==========================================================================
    // Address classes. IPv4 addresses in host order.
    bool inRange (uint32_t address, uint32_t network, int prefixBits)
    {
        // A prefix of 0 matches everything; shifting a 32-bit value by 32 is undefined, hence the
        // special case. 12 bits gives 0xFFF00000.
        const uint32_t mask = prefixBits == 0 ? 0u : ~uint32_t (0) << (32 - prefixBits);
        return (address & mask) == (network & mask);
    }

    constexpr uint32_t v4 (unsigned a, unsigned b, unsigned c, unsigned d)
    {
        // v4 (10, 0, 0, 0) is 0x0A000000.
        return (uint32_t (a) << 24) | (uint32_t (b) << 16) | (uint32_t (c) << 8) | uint32_t (d);
    }

    bool isLoopbackV4 (uint32_t a) { return inRange (a, v4 (127, 0, 0, 0), 8); }

    // Public means outside every refused range.
    bool isPublicV4 (uint32_t a)
    {
        struct Range { uint32_t network; int bits; };
        static constexpr Range refused[] = {
            { v4 (0, 0, 0, 0), 8 },          // "this network", unspecified
            { v4 (10, 0, 0, 0), 8 },         // private
            { v4 (100, 64, 0, 0), 10 },      // shared address space (carrier NAT)
            { v4 (127, 0, 0, 0), 8 },        // loopback
            { v4 (169, 254, 0, 0), 16 },     // link-local
            { v4 (172, 16, 0, 0), 12 },      // private
            { v4 (192, 0, 0, 0), 24 },       // protocol assignments
            { v4 (192, 0, 2, 0), 24 },       // documentation
            { v4 (192, 88, 99, 0), 24 },     // 6to4 relay anycast
            { v4 (192, 168, 0, 0), 16 },     // private
            { v4 (198, 18, 0, 0), 15 },      // benchmarking
            { v4 (198, 51, 100, 0), 24 },    // documentation
            { v4 (203, 0, 113, 0), 24 },     // documentation
            { v4 (224, 0, 0, 0), 4 },        // multicast
            { v4 (240, 0, 0, 0), 4 },        // reserved, broadcast
        };
        for (const auto& r : refused)
            if (inRange (a, r.network, r.bits))
                return false;
        return true;
    }

    // Four bytes in network order into a host-order value comparable with v4.
    uint32_t v4At (const uint8_t* bytes)
    {
        return (uint32_t (bytes[0]) << 24) | (uint32_t (bytes[1]) << 16) | (uint32_t (bytes[2]) << 8) | uint32_t (bytes[3]);
    }

    bool allZero (const uint8_t* bytes, int count)
    {
        for (int i = 0; i < count; ++i)
            if (bytes[i] != 0)
                return false;
        return true;
    }

    // Any policy other than loopbackOnly means public addresses only.
    bool isAllowedV4 (uint32_t a, HttpClient::AddressPolicy policy)
    {
        return policy == HttpClient::AddressPolicy::loopbackOnly ? isLoopbackV4 (a) : isPublicV4 (a);
    }

    // b holds the 16 address bytes in network order.
    bool isAllowedV6 (const uint8_t* b, HttpClient::AddressPolicy policy)
    {
        // IPv4-mapped (::ffff:a.b.c.d) and IPv4-translated (::ffff:0:a.b.c.d):
        // the kernel or a translator connects to the IPv4 address inside.
        if (allZero (b, 10) && b[10] == 0xff && b[11] == 0xff)
            return isAllowedV4 (v4At (b + 12), policy);
        // Under loopbackOnly this form is refused outright.
        if (allZero (b, 8) && b[8] == 0xff && b[9] == 0xff && b[10] == 0 && b[11] == 0)
            return policy == HttpClient::AddressPolicy::publicOnly && isPublicV4 (v4At (b + 12));

        // Only ::1 counts as IPv6 loopback.
        const bool isLoopback = allZero (b, 15) && b[15] == 1;
        if (policy == HttpClient::AddressPolicy::loopbackOnly)
            return isLoopback;

        // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) reach the IPv4 address they carry.
        static constexpr uint8_t nat64[12] = { 0x00, 0x64, 0xff, 0x9b, 0, 0, 0, 0, 0, 0, 0, 0 };
        // Twelve bytes of prefix, then the IPv4 address in the last four.
        if (std::memcmp (b, nat64, sizeof (nat64)) == 0)
            return isPublicV4 (v4At (b + 12));
        // For 2002:AABB:CCDD::, bytes 2 to 5 hold the IPv4 address.
        if (b[0] == 0x20 && b[1] == 0x02)
            return isPublicV4 (v4At (b + 2));

        // Everything else public lies in global unicast, 2000::/3 ...
        if ((b[0] & 0xe0) != 0x20)
            return false;   // ::, ::1, IPv4-compatible, 100::/64, fc00::/7, fe80::/10, fec0::/10, ff00::/8 ...
        // ... less the protocol assignments (Teredo among them), documentation ranges.
        if (b[0] == 0x20 && b[1] == 0x01 && b[2] <= 0x01)
            return false;   // 2001::/23
        if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8)
            return false;   // 2001:db8::/32
        if (b[0] == 0x3f && (b[1] & 0xf0) == 0xf0)
            return false;   // 3fff::/20
        return true;
    }

    //==========================================================================
    struct Transfer
    {
        CURL* handle = nullptr;
        const HttpClient::Request* request = nullptr;
        const HttpClient::BodySink* sink = nullptr;
        HttpClient::Response* response = nullptr;
        // Set on the first body call, which reads the status and length once.
        bool started = false;
        bool deliver = false;          // a 2xx answer: the body goes to the sink
        // Set when any address is refused, even if another one later connects.
        bool addressRefused = false;
        bool tooLarge = false;
        bool sinkRefused = false;
        juce::int64 received = 0;      // all body bytes of this answer
    };

    // Returning anything but bytes makes curl stop with a write error; the flags record which
    // limit stopped it.
    size_t onBody (char* data, size_t size, size_t count, void* user)
    {
        auto& t = *static_cast<Transfer*> (user);
        const auto bytes = size * count;

        if (! t.started)
        {
            t.started = true;
            long status = 0;
            curl_easy_getinfo (t.handle, CURLINFO_RESPONSE_CODE, &status);
            // Only a 2xx answer is delivered; other bodies are consumed and counted.
            t.deliver = status >= 200 && status < 300;
            curl_off_t length = -1;
            if (curl_easy_getinfo (t.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
                t.response->announcedLength = (juce::int64) length;
            // With maxBytes 1000 and an announced 5000, the transfer stops before any byte is
            // taken.
            if (t.response->announcedLength > t.request->maxBytes)
            {
                t.tooLarge = true;
                return 0;
            }
        }

        // The cap counts what arrives, not what was announced: a chunked or
        // lying answer stops here all the same.
        if (t.received + (juce::int64) bytes > t.request->maxBytes)
        {
            t.tooLarge = true;
            return 0;
        }
        // With 900 received, a 200-byte piece is refused and received stays 900.
        t.received += (juce::int64) bytes;

        if (! t.deliver || bytes == 0)
            return bytes;
        // An empty sink accepts everything; a sink returning false stops the transfer.
        if (*t.sink && ! (*t.sink) (data, bytes, t.response->announcedLength))
        {
            t.sinkRefused = true;
            return 0;
        }
        // bodyBytes counts delivered bytes only, unlike received.
        t.response->bodyBytes += (juce::int64) bytes;
        return bytes;
    }

    // Called for each address curl tries; CURL_SOCKET_BAD makes curl try the next or end with
    // CURLE_COULDNT_CONNECT.
    curl_socket_t onOpenSocket (void* user, curlsocktype purpose, curl_sockaddr* address)
    {
        auto& t = *static_cast<Transfer*> (user);
        if (purpose != CURLSOCKTYPE_IPCXN
            || ! HttpClient::isAllowedAddress (&address->addr, (size_t) address->addrlen, t.request->policy))
        {
            t.addressRefused = true;
            return CURL_SOCKET_BAD;
        }
        // Close-on-exec: a child started meanwhile (yt-dlp, curl) never inherits it.
        return ::socket (address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    // A nonzero return aborts with CURLE_ABORTED_BY_CALLBACK; it only runs because
    // CURLOPT_NOPROGRESS is 0.
    int onProgress (void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        const auto& t = *static_cast<Transfer*> (user);
        return t.request->cancel != nullptr && t.request->cancel->load() ? 1 : 0;
    }

    struct EasyDeleter { void operator() (CURL* h) const noexcept { curl_easy_cleanup (h); } };
    struct ListDeleter { void operator() (curl_slist* l) const noexcept { curl_slist_free_all (l); } };

    // Caps that tests put on every request's time limits (0: none).
    std::atomic<int> deadlineCapMs { 0 };
    std::atomic<int> lowSpeedCapSeconds { 0 };

    // Requested 30000 with cap 5000 gives 5000; a request of 0 stays 0 and is never capped.
    int cappedDeadlineMs (int requested)
    {
        if (requested <= 0)
            return 0;   // curl's "no overall time-out"
        const auto cap = deadlineCapMs.load();
        return cap > 0 ? juce::jmin (requested, cap) : requested;
    }

    int cappedLowSpeedSeconds (int requested)
    {
        const auto cap = lowSpeedCapSeconds.load();
        return cap > 0 ? juce::jmin (requested, cap) : requested;
    }

    // curl_global_init runs once per process, and call_once makes the first concurrent callers
    // wait for it.
    void initialiseOnce()
    {
        static std::once_flag once;
        std::call_once (once, [] { curl_global_init (CURL_GLOBAL_DEFAULT); });
    }
}

//==============================================================================
bool HttpClient::isAllowedAddress (const sockaddr* address, size_t length, AddressPolicy policy)
{
    // Families other than IPv4 and IPv6, and addresses shorter than their structure, are refused.
    if (address == nullptr)
        return false;
    if (address->sa_family == AF_INET && length >= sizeof (sockaddr_in))
    {
        const auto* in = reinterpret_cast<const sockaddr_in*> (address);
        // ntohl puts the address in host order, the order the v4 constants use.
        return isAllowedV4 (ntohl (in->sin_addr.s_addr), policy);
    }
    if (address->sa_family == AF_INET6 && length >= sizeof (sockaddr_in6))
    {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*> (address);
        return isAllowedV6 (in6->sin6_addr.s6_addr, policy);
    }
    return false;
}

void HttpClient::setTimeLimitCapsForTesting (int longestDeadlineMs, int longestLowSpeedSeconds)
{
    // A negative cap becomes 0, which means no cap.
    deadlineCapMs = juce::jmax (0, longestDeadlineMs);
    lowSpeedCapSeconds = juce::jmax (0, longestLowSpeedSeconds);
}

HttpClient::Response HttpClient::get (const Request& request, const BodySink& sink)
{
    Response response;

    // An address that fails to parse has an empty scheme and is refused like any other scheme.
    const auto parts = CurlUrl::parse (request.address);
    const auto scheme = parts ? parts->scheme.toLowerCase() : juce::String();
    if (! (scheme == "https" || (scheme == "http" && request.allowPlainHttp)))
    {
        response.status = Status::refusedScheme;
        return response;
    }
    // A cancel already set ends the request before any connection.
    if (request.cancel != nullptr && request.cancel->load())
    {
        response.status = Status::cancelled;
        return response;
    }

    initialiseOnce();
    std::unique_ptr<CURL, EasyDeleter> handle (curl_easy_init());
    // If curl cannot make a handle, the response is returned as constructed.
    if (handle == nullptr)
        return response;

    std::unique_ptr<curl_slist, ListDeleter> headers;
    for (const auto& line : request.headers)
        if (auto* appended = curl_slist_append (headers.get(), line.toRawUTF8()))
        {
            // The returned pointer is the list head, usually the same one already held; releasing
            // first keeps reset from freeing it. A failed append skips that line and keeps the
            // list.
            headers.release();
            headers.reset (appended);
        }

    // The callbacks point at these locals, which live until curl_easy_perform returns.
    Transfer transfer;
    transfer.handle = handle.get();
    transfer.request = &request;
    transfer.sink = &sink;
    transfer.response = &response;

    auto* h = handle.get();
    curl_easy_setopt (h, CURLOPT_URL, request.address.toRawUTF8());
    curl_easy_setopt (h, CURLOPT_PROTOCOLS_STR, request.allowPlainHttp ? "http,https" : "https");
    // Redirects are not followed; a 3xx target is only reported.
    curl_easy_setopt (h, CURLOPT_FOLLOWLOCATION, 0L);
    // An empty proxy disables any proxy, including one named in the environment.
    curl_easy_setopt (h, CURLOPT_PROXY, "");   // no proxy from the environment
    // Keeps curl's timeouts from using signals, which is needed when several threads use curl.
    curl_easy_setopt (h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt (h, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt (h, CURLOPT_CONNECTTIMEOUT_MS, (long) request.connectTimeoutMs);
    curl_easy_setopt (h, CURLOPT_TIMEOUT_MS, (long) cappedDeadlineMs (request.totalTimeoutMs));
    // Both values stay at least 1, so the low-speed abort always stays in force.
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_LIMIT, (long) juce::jmax (1, request.lowSpeedBytesPerSecond));
    curl_easy_setopt (h, CURLOPT_LOW_SPEED_TIME, (long) juce::jmax (1, cappedLowSpeedSeconds (request.lowSpeedSeconds)));
    // An early refusal of an announced length; the write callback's cap holds for the rest.
    curl_easy_setopt (h, CURLOPT_MAXFILESIZE_LARGE, (curl_off_t) request.maxBytes);
    curl_easy_setopt (h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt (h, CURLOPT_WRITEFUNCTION, &onBody);
    curl_easy_setopt (h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt (h, CURLOPT_OPENSOCKETFUNCTION, &onOpenSocket);
    curl_easy_setopt (h, CURLOPT_OPENSOCKETDATA, &transfer);
    curl_easy_setopt (h, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt (h, CURLOPT_XFERINFODATA, &transfer);
    curl_easy_setopt (h, CURLOPT_NOPROGRESS, 0L);

    const auto code = curl_easy_perform (h);

    long status = 0;
    // Status stays 0 when no answer arrived.
    curl_easy_getinfo (h, CURLINFO_RESPONSE_CODE, &status);
    response.httpStatus = (int) status;
    if (status >= 300 && status < 400)
    {
        char* target = nullptr;
        if (curl_easy_getinfo (h, CURLINFO_REDIRECT_URL, &target) == CURLE_OK && target != nullptr)
            response.redirectTarget = juce::String::fromUTF8 (target);
    }
    // When no body arrived, onBody never read the length, so it is read here.
    if (response.announcedLength < 0)
    {
        curl_off_t length = -1;
        if (curl_easy_getinfo (h, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            response.announcedLength = (juce::int64) length;
    }

    // A name may resolve to several addresses: a refused one counts only
    // when no other one connected.
    if (code == CURLE_OK)
        response.status = Status::ok;
    else if (transfer.addressRefused && code == CURLE_COULDNT_CONNECT)
        response.status = Status::refusedAddress;
    else if (transfer.tooLarge || code == CURLE_FILESIZE_EXCEEDED)
        response.status = Status::tooLarge;
    else if (transfer.sinkRefused)
        response.status = Status::sinkRefused;
    else if (code == CURLE_ABORTED_BY_CALLBACK)
        response.status = Status::cancelled;
    else if (code == CURLE_OPERATION_TIMEDOUT)
        response.status = Status::timedOut;
    else if (code == CURLE_UNSUPPORTED_PROTOCOL)
        response.status = Status::refusedScheme;
    else
        response.status = Status::failed;
    // Callback flags are tested before curl's general codes because each refusal by onBody reaches
    // curl only as a write error.
    return response;
}
