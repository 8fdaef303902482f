// The test kit's fence: whatever a test does to the endpoints, a name
// look-up or a connection that would leave this machine fails at once and
// fails the test, while loopback keeps working.
#include "support/LoopbackServer.h"
#include "support/NetworkFence.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
    int connectTo (const char* address, int family = AF_INET)
    {
        const int fd = ::socket (family, SOCK_STREAM, 0);
        int result = -1;
        int error = 0;
        if (family == AF_INET)
        {
            sockaddr_in in {};
            in.sin_family = AF_INET;
            in.sin_port = htons (9);
            inet_pton (AF_INET, address, &in.sin_addr);
            result = ::connect (fd, reinterpret_cast<sockaddr*> (&in), sizeof (in));
        }
        else
        {
            sockaddr_in6 in6 {};
            in6.sin6_family = AF_INET6;
            in6.sin6_port = htons (9);
            inet_pton (AF_INET6, address, &in6.sin6_addr);
            result = ::connect (fd, reinterpret_cast<sockaddr*> (&in6), sizeof (in6));
        }
        error = errno;
        ::close (fd);
        return result == 0 ? 0 : error;
    }
}

TEST (NetworkFence, LookingUpAnOutsideNameFailsTheTest)
{
    const int before = NetworkFence::refusedAttempts();
    EXPECT_NONFATAL_FAILURE (
        {
            addrinfo* found = nullptr;
            EXPECT_EQ (::getaddrinfo ("www.youtube.com", "443", nullptr, &found), EAI_NONAME);
            EXPECT_EQ (found, nullptr);
        },
        "outside this machine: name look-up of \"www.youtube.com\"");
    EXPECT_EQ (NetworkFence::refusedAttempts(), before + 1);
}

TEST (NetworkFence, ConnectingOutsideLoopbackFailsTheTest)
{
    const int before = NetworkFence::refusedAttempts();
    EXPECT_NONFATAL_FAILURE (EXPECT_EQ (connectTo ("192.0.2.1"), ENETUNREACH), "connection to 192.0.2.1");
    EXPECT_NONFATAL_FAILURE (EXPECT_EQ (connectTo ("2001:db8::1", AF_INET6), ENETUNREACH), "connection to 2001:db8::1");
    EXPECT_NONFATAL_FAILURE (EXPECT_EQ (connectTo ("::ffff:10.0.0.1", AF_INET6), ENETUNREACH), "connection to ::ffff:10.0.0.1");
    EXPECT_EQ (NetworkFence::refusedAttempts(), before + 3);
    // The discard port of loopback: refused by the machine, not by the fence.
    EXPECT_EQ (connectTo ("127.0.0.1"), ECONNREFUSED);
    EXPECT_EQ (NetworkFence::refusedAttempts(), before + 3);
}

TEST (NetworkFence, LoopbackNamesAndAddressesStillWork)
{
    LoopbackServer server;
    server.server().Get ("/ping", [] (const httplib::Request&, httplib::Response& res) { res.set_content ("pong", "text/plain"); });
    const int before = NetworkFence::refusedAttempts();

    for (const auto& host : { juce::String ("127.0.0.1"), juce::String ("localhost") })
    {
        const auto address = "http://" + host + ":" + juce::String (server.port()) + "/ping";
        EXPECT_EQ (juce::URL (address).readEntireTextStream(), "pong") << address;
    }
    addrinfo* found = nullptr;
    ASSERT_EQ (::getaddrinfo ("127.0.0.1", "80", nullptr, &found), 0);
    ::freeaddrinfo (found);
    EXPECT_EQ (NetworkFence::refusedAttempts(), before);
}
