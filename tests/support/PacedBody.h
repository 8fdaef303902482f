#pragma once

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

// A body a loopback server sends at a steady pace, its length announced up
// front: `chunk` bytes every `intervalMs`. With stallAfter set the sender
// goes silent after that many bytes, keeping the connection open, until
// release() or the PacedBody's end (at most maxStallMs): declare it after the
// server, or release it before the server stops, since a stopping server
// waits for its threads. The sending lambdas share the body and the flag, so
// they never outlive them.
class PacedBody
{
public:
    PacedBody (std::string bodyToSend, size_t chunkBytes, int everyMs, size_t stallAfterBytes = std::string::npos)
        : body (std::make_shared<const std::string> (std::move (bodyToSend))),
          chunk (chunkBytes), intervalMs (everyMs), stallAfter (stallAfterBytes)
    {
    }

    ~PacedBody() { release(); }

    // Lets a silent sender go.
    void release() const { *stop = true; }

    static constexpr int maxStallMs = 60000;

    void serve (httplib::Response& res, const char* type) const
    {
        res.set_content_provider (body->size(), type,
            [body = body, chunk = chunk, intervalMs = intervalMs, stallAfter = stallAfter, stop = stop]
            (size_t offset, size_t, httplib::DataSink& sink)
            {
                if (offset >= stallAfter)
                {
                    for (int waited = 0; waited < maxStallMs && ! stop->load(); waited += 20)
                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    return false;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (intervalMs));
                const auto n = std::min ({ chunk, body->size() - offset, stallAfter - offset });
                return ! stop->load() && sink.write (body->data() + offset, n);
            });
    }

    const std::string& bytes() const { return *body; }

private:
    std::shared_ptr<const std::string> body;
    size_t chunk;
    int intervalMs;
    size_t stallAfter;
    std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>> (false);
};
