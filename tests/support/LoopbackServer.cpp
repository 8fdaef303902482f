#include "support/LoopbackServer.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <stdexcept>

LoopbackServer::LoopbackServer()
    : srv (std::make_unique<httplib::Server>())
{
    boundPort = srv->bind_to_any_port ("127.0.0.1");
    if (boundPort <= 0)
        throw std::runtime_error ("cannot bind a loopback port");
    thread = std::thread ([this] { srv->listen_after_bind(); });
    // The wait for the server to run is bounded at 500 rounds of 2 ms, about one second, and the
    // constructor returns even if it has not started by then.
    for (int i = 0; i < 500 && ! srv->is_running(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
}

LoopbackServer::~LoopbackServer()
{
    // stop() makes listen_after_bind return, so the join that follows does not block forever.
    srv->stop();
    if (thread.joinable())
        thread.join();
}

std::string LoopbackServer::url() const
{
    return "http://127.0.0.1:" + std::to_string (boundPort);
}

void LoopbackServer::pointEndpointsHere (const std::map<std::string, std::string>& entries)
{
    const juce::File file (juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {}));
    auto parsed = juce::JSON::parse (file);
    auto* object = parsed.getDynamicObject();
    // A file that is missing, empty or not a JSON object is replaced by an empty object that holds
    // only the given entries.
    if (object == nullptr)
    {
        parsed = juce::var (new juce::DynamicObject());
        object = parsed.getDynamicObject();
    }
    for (const auto& [name, path] : entries)
        object->setProperty (juce::Identifier (name), juce::String (url() + path));
    file.replaceWithText (juce::JSON::toString (parsed));
}
