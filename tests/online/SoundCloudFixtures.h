#pragma once

#include "engine/formats/AudioFileFixtures.h"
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

// Real encoded audio for the downloads (the cache keeps only what our readers
// open), made with ffmpeg once per test process.
namespace soundcloudaudio
{
    inline juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("sc-audio-fixtures");
        dir.createDirectory();
        return dir;
    }

    // A stereo 440 Hz tone as MP3 (128 kb/s, about 16 KB a second).
    inline std::string mp3Tone (int seconds)
    {
        const auto file = folder().getChildFile ("tone" + juce::String (seconds) + ".mp3");
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration="
                                                         + juce::String (seconds), "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k",
                                                         file.getFullPathName() }));
        }
        return fileBytes (file);
    }

    // The same tone as AAC in an MP4 file.
    inline std::string m4aTone (int seconds)
    {
        const auto file = folder().getChildFile ("tone" + juce::String (seconds) + ".m4a");
        if (! file.existsAsFile())
        {
            EXPECT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration="
                                                         + juce::String (seconds), "-ac", "2", "-c:a", "aac", "-b:a", "128k",
                                                         file.getFullPathName() }));
        }
        return fileBytes (file);
    }

    // A 30 s tone as HLS parts: the fragmented-MP4 initialisation segment and
    // the media segments (about one second each) in playing order.
    struct HlsParts
    {
        std::string init;
        std::vector<std::string> segments;
    };

    inline const HlsParts& hlsTone()
    {
        static HlsParts parts = []
        {
            HlsParts p;
            const auto dir = folder().getChildFile ("hls");
            dir.createDirectory();
            EXPECT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=30",
                                                         "-ac", "2", "-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", "1",
                                                         "-hls_playlist_type", "vod", "-hls_segment_type", "fmp4",
                                                         "-hls_fmp4_init_filename", "init.mp4",
                                                         "-hls_segment_filename", dir.getChildFile ("seg%d.m4s").getFullPathName(),
                                                         dir.getChildFile ("list.m3u8").getFullPathName() }));
            p.init = fileBytes (dir.getChildFile ("init.mp4"));
            for (int i = 0; dir.getChildFile ("seg" + juce::String (i) + ".m4s").existsAsFile(); ++i)
                p.segments.push_back (fileBytes (dir.getChildFile ("seg" + juce::String (i) + ".m4s")));
            return p;
        }();
        return parts;
    }

    // An error page of the given size, as a server sends one with status 200.
    inline std::string htmlPage (size_t bytes)
    {
        std::string page = "<!DOCTYPE html><html><head><title>Service Unavailable</title></head><body>";
        while (page.size() + 14 < bytes)
            page += "<p>Try later.</p>";
        return page + "</body></html>";
    }
}
