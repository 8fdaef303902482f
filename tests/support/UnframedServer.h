#pragma once

#include "support/SilentServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// An HTTP server on 127.0.0.1 that answers every request with 200 and a body
// sent without a Content-Length and without chunking: the end of the body
// is the server closing the connection, as an HTTP/1.0-style server does.
// Whatever part of a page it is given, the client cannot tell from the
// transfer itself that the page was cut.
class UnframedServer
{
public:
    UnframedServer()
    {
        fd = ::socket (AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl (INADDR_LOOPBACK);
        socklen_t length = sizeof (address);
        if (fd >= 0 && ::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0
            && ::listen (fd, 16) == 0
            && ::getsockname (fd, reinterpret_cast<sockaddr*> (&address), &length) == 0)
            boundPort = ntohs (address.sin_port);
        thread = std::thread ([this] { serve(); });
    }

    ~UnframedServer()
    {
        stopping = true;
        thread.join();
        if (fd >= 0)
            ::close (fd);
    }

    // The bytes every answer carries from now on.
    void setBody (const std::string& bytes)
    {
        std::lock_guard<std::mutex> l (lock);
        body = bytes;
    }

    int requests() const { return served.load(); }
    int port() const { return boundPort; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string (boundPort); }

    void pointEndpointsHere (const std::map<std::string, std::string>& entries) const
    {
        SilentServer::pointEndpointsAt (url(), entries);
    }

private:
    void serve()
    {
        while (! stopping.load())
        {
            pollfd listening { fd, POLLIN, 0 };
            if (::poll (&listening, 1, 50) <= 0)
                continue;
            const int client = ::accept4 (fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                continue;

            // The request's head, up to its blank line.
            std::string request;
            char buffer[4096];
            while (request.find ("\r\n\r\n") == std::string::npos && request.size() < 65536)
            {
                pollfd p { client, POLLIN, 0 };
                if (::poll (&p, 1, 2000) <= 0)
                    break;
                const auto n = ::recv (client, buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                request.append (buffer, (size_t) n);
            }

            std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nConnection: close\r\n\r\n";
            {
                std::lock_guard<std::mutex> l (lock);
                answer += body;
            }
            for (size_t done = 0; done < answer.size();)
            {
                const auto n = ::send (client, answer.data() + done, answer.size() - done, MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                done += (size_t) n;
            }
            ++served;
            ::shutdown (client, SHUT_WR);
            ::close (client);
        }
    }

    int fd = -1;
    int boundPort = 0;
    std::atomic<bool> stopping { false };
    std::atomic<int> served { 0 };
    std::mutex lock;
    std::string body;
    std::thread thread;   // last: starts once everything above exists

    UnframedServer (const UnframedServer&) = delete;
    UnframedServer& operator= (const UnframedServer&) = delete;
};
