/*
 * Defines getaddrinfo and connect in the test executable so that its calls resolve to them. Each
 * one fetches the C library's own function through dlsym(RTLD_NEXT) and passes loopback names and
 * addresses through. Anything else is refused with an error code, counted, printed to stderr and
 * recorded as a non-fatal gtest failure.
 */
#include "support/NetworkFence.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <netdb.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>

namespace
{
    // Atomic because look-ups and connections can happen on any thread.
    std::atomic<int> refused { 0 };

    void refuse (const std::string& what)
    {
        ++refused;
        std::fprintf (stderr, "\n*** A test tried to reach a host outside this machine: %s ***\n\n", what.c_str());
        // ADD_FAILURE is non-fatal, so the test goes on and the caller only sees the error return.
        ADD_FAILURE() << "a test tried to reach a host outside this machine: " << what;
    }

    bool isLoopbackName (const char* node)
    {
        const std::string name (node);
        std::string lower;
        // ASCII case is folded by hand and a trailing dot is dropped, so "App.LocalHost." becomes
        // "app.localhost" and matches the suffix.
        for (char c : name)
            lower += (char) ((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
        if (! lower.empty() && lower.back() == '.')
            lower.pop_back();
        const std::string suffix = ".localhost";
        return lower == "localhost"
               || (lower.size() > suffix.size() && lower.compare (lower.size() - suffix.size(), suffix.size(), suffix) == 0);
    }

    bool isLoopbackAddress (const sockaddr* address)
    {
        if (address->sa_family == AF_INET)
        {
            const auto* in = reinterpret_cast<const sockaddr_in*> (address);
            return (ntohl (in->sin_addr.s_addr) >> 24) == 127;
        }
        if (address->sa_family == AF_INET6)
        {
            const auto* in6 = reinterpret_cast<const sockaddr_in6*> (address);
            if (IN6_IS_ADDR_LOOPBACK (&in6->sin6_addr))
                return true;
            return IN6_IS_ADDR_V4MAPPED (&in6->sin6_addr) && in6->sin6_addr.s6_addr[12] == 127;
        }
        // Every family other than IPv4 and IPv6 is let through.
        return true;   // local sockets (X11, JACK, D-Bus) and the like
    }

    std::string describe (const sockaddr* address)
    {
        char text[INET6_ADDRSTRLEN] = "?";
        if (address->sa_family == AF_INET)
            inet_ntop (AF_INET, &reinterpret_cast<const sockaddr_in*> (address)->sin_addr, text, sizeof (text));
        else if (address->sa_family == AF_INET6)
            inet_ntop (AF_INET6, &reinterpret_cast<const sockaddr_in6*> (address)->sin6_addr, text, sizeof (text));
        return text;
    }

    using GetAddrInfo = int (*) (const char*, const char*, const addrinfo*, addrinfo**);
    using Connect = int (*) (int, const sockaddr*, socklen_t);

    template <typename Function>
    Function next (const char* name)
    {
        // RTLD_NEXT returns the next definition after this one in search order, so the wrappers
        // call the library's function instead of themselves.
        return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
    }
}

int NetworkFence::refusedAttempts()
{
    return refused.load();
}

extern "C" int getaddrinfo (const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    // The lookup is done once, on the first call; if it fails, every call returns EAI_SYSTEM.
    static const auto real = next<GetAddrInfo> ("getaddrinfo");
    if (real == nullptr)
        return EAI_SYSTEM;
    // A null node, as used for local bind look-ups, and loopback names go to the real function
    // unchanged.
    if (node == nullptr || isLoopbackName (node))
        return real (node, service, hints, result);

    // A numeric address needs no look-up; where it leads is judged when
    // something connects to it.
    addrinfo numeric {};
    if (hints != nullptr)
        numeric = *hints;
    numeric.ai_flags |= AI_NUMERICHOST;
    if (real (node, service, &numeric, result) == 0)
        return 0;

    refuse (std::string ("name look-up of \"") + node + "\"");
    return EAI_NONAME;
}

extern "C" int connect (int socket, const sockaddr* address, socklen_t length)
{
    static const auto real = next<Connect> ("connect");
    if (real == nullptr)
    {
        errno = ENOSYS;
        return -1;
    }
    // The length check makes sure sa_family can be read before it is inspected; a null address
    // goes to the real connect.
    if (address != nullptr && length >= (socklen_t) sizeof (sa_family_t) && ! isLoopbackAddress (address))
    {
        refuse ("connection to " + describe (address));
        errno = ENETUNREACH;
        return -1;
    }
    return real (socket, address, length);
}
