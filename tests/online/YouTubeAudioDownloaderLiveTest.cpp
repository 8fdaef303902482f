// The downloader with the real yt-dlp of this machine (Debian's package,
// installed for the tests) against the loopback server: the "watch page" of
// the video is a small real M4A served slowly, which yt-dlp's generic
// extractor takes as a direct media link. Proves the process runner, the
// progress lines as they come and the output check against the real tool.
#include "online/YouTubeAudioDownloader.h"

#include "common/LanguageManager.h"
#include "platform/ProcessRunner.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace
{
    // A four-second 440 Hz tone as AAC in an M4A container, made by ffmpeg.
    juce::MemoryBlock makeRealM4a (const juce::File& folder)
    {
        const auto file = folder.getChildFile ("tone.m4a");
        ProcessRunner runner;
        ProcessRunner::Options options;
        options.arguments = { "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=4",
                              "-c:a", "aac", "-b:a", "128k", file.getFullPathName() };
        options.timeoutMs = 60000;
        const auto result = runner.run (options);
        juce::MemoryBlock data;
        if (result.started && result.exitCode == 0)
            file.loadFileAsData (data);
        return data;
    }
}

TEST (YouTubeAudioDownloaderLive, TheRealYtDlpDownloadsFromTheLoopbackServerWithLiveProgress)
{
    const auto savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    setenv ("PATH", "/usr/bin:/bin", 1);
    ASSERT_NE (ProcessRunner::findOnPath ("yt-dlp"), juce::File()) << "install-deps.sh installs yt-dlp for this test";
    LanguageManager::getInstance().setLanguagePreference (2);

    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ytlive", "", false);
    ASSERT_TRUE (work.createDirectory());
    const auto audio = makeRealM4a (work);
    ASSERT_GT (audio.getSize(), 20000u);
    const std::string body (static_cast<const char*> (audio.getData()), audio.getSize());

    LoopbackServer server;
    std::atomic<int> pageRequests { 0 };
    std::string requestedId;
    std::mutex requestedLock;
    server.server().Get ("/watch", [&] (const httplib::Request& req, httplib::Response& res) {
        ++pageRequests;
        {
            std::lock_guard<std::mutex> lock (requestedLock);
            requestedId = req.get_param_value ("v");
        }
        // Served in small slices with pauses, so that yt-dlp reports the
        // download in several steps.
        res.set_content_provider (body.size(), "audio/mp4", [&body] (size_t offset, size_t length, httplib::DataSink& sink) {
            std::this_thread::sleep_for (std::chrono::milliseconds (60));
            sink.write (body.data() + offset, std::min<size_t> (length, 4096));
            return true;
        });
    });
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });

    struct Status { float fraction; juce::String text; bool running; juce::uint32 at; };
    std::vector<Status> statuses;
    std::vector<std::tuple<juce::File, bool, juce::String>> completions;
    juce::uint32 completedAt = 0;

    const juce::String id ("Live_test-1");
    {
        YouTubeAudioDownloader downloader;
        downloader.downloadAudioAsync (id, "Tone", "Test",
            [&] (float f, const juce::String& text) {
                statuses.push_back ({ f, text, downloader.isDownloading (id), juce::Time::getMillisecondCounter() });
            },
            [&] (const juce::File& file, bool ok, const juce::String& message) {
                completions.emplace_back (file, ok, message);
                completedAt = juce::Time::getMillisecondCounter();
            });

        ASSERT_TRUE (runMessageLoopUntil ([&] { return ! completions.empty(); }, 120000));
        runMessageLoopFor (200);
    }
    setenv ("PATH", savedPath.toRawUTF8(), 1);

    ASSERT_EQ (completions.size(), 1u);
    const auto& [file, ok, message] = completions[0];
    ASSERT_TRUE (ok) << message << "\n"
                     << YouTubeAudioDownloader::getCacheFolder().getChildFile ("last-extraction-error.txt").loadFileAsString();
    EXPECT_EQ (file, YouTubeAudioDownloader::getCacheFolder().getChildFile (id + ".m4a"));
    EXPECT_TRUE (YouTubeAudioDownloader::isValidM4aFile (file));
    juce::MemoryBlock downloaded;
    file.loadFileAsData (downloaded);
    EXPECT_TRUE (downloaded == audio) << "the file is the served audio, byte for byte";
    {
        std::lock_guard<std::mutex> lock (requestedLock);
        EXPECT_EQ (requestedId, id.toStdString());
    }
    EXPECT_GE (pageRequests.load(), 1);

    // Several reports, rising in steps of at least 2 % (smaller ones only at
    // the very end), the first ones while yt-dlp was still running and well
    // before the end.
    ASSERT_GE (statuses.size(), 3u);
    for (size_t i = 1; i < statuses.size(); ++i)
    {
        EXPECT_GT (statuses[i].fraction, statuses[i - 1].fraction) << i;
        if (statuses[i].fraction < 0.99f)
        {
            EXPECT_GE (statuses[i].fraction - statuses[i - 1].fraction, 0.02f - 1e-6f) << i;
        }
    }
    EXPECT_NEAR (statuses.back().fraction, 1.0f, 1e-6);
    EXPECT_EQ (statuses.back().text, "Downloading YouTube audio... 100%");
    EXPECT_TRUE (statuses.front().running);
    EXPECT_LT (statuses.front().fraction, 0.5f);
    EXPECT_GE (completedAt - statuses.front().at, 300u) << "progress came only at the end";

    // Nothing but the finished file stays in the cache.
    EXPECT_EQ (YouTubeAudioDownloader::getCacheFolder().findChildFiles (juce::File::findFiles, false, id + "*").size(), 1);
    work.deleteRecursively();
}
