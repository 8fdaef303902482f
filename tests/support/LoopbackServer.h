#pragma once

#include <httplib.h>

#include <map>
#include <memory>
#include <string>
#include <thread>

// An HTTP server on 127.0.0.1 at a free port, run by its own thread for the
// lifetime of the object. Register handlers on server() before or after
// start (cpp-httplib allows both). pointEndpointsHere() rewrites the test's
// DRAVIK_ENDPOINTS file so that the named entries of the endpoints table
// lead here; the other entries keep their discard-port addresses.
class LoopbackServer
{
public:
    LoopbackServer();
    ~LoopbackServer();

    httplib::Server& server() { return *srv; }
    int port() const { return boundPort; }
    // "http://127.0.0.1:<port>"
    std::string url() const;

    // Entry name -> path on this server ("" for the root), e.g.
    // { { "youtubeWeb", "" }, { "youtubeDataApi", "/youtube/v3" } }.
    void pointEndpointsHere (const std::map<std::string, std::string>& entries);

private:
    std::unique_ptr<httplib::Server> srv;
    std::thread thread;
    int boundPort = 0;
};
