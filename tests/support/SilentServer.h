#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <juce_core/juce_core.h>

#include <map>
#include <string>

// A port on 127.0.0.1 where connections are taken (the kernel completes
// them from the listen queue) and never answered: a server that hangs.
class SilentServer
{
public:
    SilentServer()
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof (address);
        if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::listen (fd, 64) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            boundPort = ntohs (address.sin_port);
    }

    ~SilentServer()
    {
        if (fd >= 0)
            ::close (fd);
    }

    int port() const { return boundPort; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string (boundPort); }

    // As LoopbackServer::pointEndpointsHere: the named entries of the test's
    // endpoints table lead here (entry name -> path).
    void pointEndpointsHere (const std::map<std::string, std::string>& entries) const
    {
        pointEndpointsAt (url(), entries);
    }

    // The same for any base address (a closed port: "http://127.0.0.1:9").
    static void pointEndpointsAt (const std::string& base, const std::map<std::string, std::string>& entries)
    {
        const juce::File file (juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {}));
        auto parsed = juce::JSON::parse (file);
        if (parsed.getDynamicObject() == nullptr)
            parsed = juce::var (new juce::DynamicObject());
        for (const auto& [name, path] : entries)
            parsed.getDynamicObject()->setProperty (juce::Identifier (name), juce::String (base + path));
        file.replaceWithText (juce::JSON::toString (parsed));
    }

private:
    int fd = -1;
    int boundPort = 0;

    SilentServer (const SilentServer&) = delete;
    SilentServer& operator= (const SilentServer&) = delete;
};
