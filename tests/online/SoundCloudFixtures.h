#pragma once

#include "online/SoundCloudService.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

// A stand-in for the SoundCloud API and its media hosts on the loopback
// server: fixed answers by path (status, body), a count of requests per path,
// and the query of the last search. The "soundcloudApi" entry leads to /api.
class FakeSoundCloud
{
public:
    struct Answer
    {
        int status = 200;
        std::string body;
        std::string type = "application/octet-stream";
        int delayMs = 0;
        bool endless = false;   // the body again and again, until the client goes
    };

    FakeSoundCloud()
    {
        server.pointEndpointsHere ({ { "soundcloudApi", "/api" } });
        server.server().Get (".*", [this] (const httplib::Request& req, httplib::Response& res) {
            Answer answer;
            bool found = false;
            {
                std::lock_guard<std::mutex> guard (lock);
                ++hits[req.path];
                if (req.path == "/api/search/tracks")
                {
                    lastQuery = req.params;
                    auto q = req.get_param_value ("q");
                    if (auto a = searchAnswers.find (q); a != searchAnswers.end())
                        answer = a->second, found = true;
                }
                else if (auto a = answers.find (req.path); a != answers.end())
                {
                    answer = a->second, found = true;
                }
                if (req.has_param ("client_id"))
                    clientIds[req.path] = req.get_param_value ("client_id");
            }
            if (! found)
            {
                res.status = 404;
                return;
            }
            if (answer.delayMs > 0)
                std::this_thread::sleep_for (std::chrono::milliseconds (answer.delayMs));
            res.status = answer.status;
            if (answer.endless)
            {
                // In blocks of 64 KB or more: a stream of tiny chunks costs
                // both ends a system call per chunk and crawled on a loaded
                // two-core machine, where this must only show the refusal.
                std::string body;
                while (! answer.body.empty() && body.size() < 65536)
                    body += answer.body;
                res.set_chunked_content_provider (answer.type, [body] (size_t, httplib::DataSink& sink) {
                    return sink.write (body.data(), body.size());
                });
                return;
            }
            res.set_content (answer.body, answer.type);
        });
    }

    std::string url (const std::string& path) const { return server.url() + path; }

    void serve (const std::string& path, Answer answer)
    {
        std::lock_guard<std::mutex> guard (lock);
        answers[path] = std::move (answer);
    }
    void serveSearch (const std::string& query, Answer answer)
    {
        std::lock_guard<std::mutex> guard (lock);
        searchAnswers[query] = std::move (answer);
    }
    // A transcoding address on the API host that resolves to the given address.
    std::string transcoding (const std::string& name, const std::string& target)
    {
        const auto path = "/api/media/" + name;
        serve (path, { 200, "{\"url\": \"" + target + "\"}", "application/json" });
        return url (path);
    }

    int hitsOf (const std::string& path)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto it = hits.find (path);
        return it == hits.end() ? 0 : it->second;
    }
    int totalHits()
    {
        std::lock_guard<std::mutex> guard (lock);
        int n = 0;
        for (auto& [path, count] : hits)
            n += count;
        return n;
    }
    std::string clientIdSentTo (const std::string& path)
    {
        std::lock_guard<std::mutex> guard (lock);
        auto it = clientIds.find (path);
        return it == clientIds.end() ? std::string ("<none>") : it->second;
    }
    httplib::Params lastSearchQuery()
    {
        std::lock_guard<std::mutex> guard (lock);
        return lastQuery;
    }

    LoopbackServer server;

private:
    std::mutex lock;
    std::map<std::string, Answer> answers, searchAnswers;
    std::map<std::string, int> hits;
    std::map<std::string, std::string> clientIds;
    httplib::Params lastQuery;
};

// Downloads an item through the asynchronous path and pumps the message loop
// until its completion arrives.
struct DownloadOutcome
{
    bool completed = false;
    juce::File file;
    std::vector<double> progress;
};

inline DownloadOutcome downloadAndWait (const SoundCloudTrackItem& item, int timeoutMs = 90000)
{
    auto outcome = std::make_shared<DownloadOutcome>();
    SoundCloudService::downloadTrackAsync (
        item,
        [outcome] (const juce::File& f) { outcome->completed = true; outcome->file = f; },
        [outcome] (double p) { outcome->progress.push_back (p); });
    runMessageLoopUntil ([outcome] { return outcome->completed; }, timeoutMs);
    runMessageLoopFor (20);   // progress posted before the completion
    return *outcome;
}

inline std::string bytesOf (const juce::MemoryBlock& block)
{
    return std::string (static_cast<const char*> (block.getData()), block.getSize());
}

inline std::string fileBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    file.loadFileAsData (block);
    return bytesOf (block);
}
