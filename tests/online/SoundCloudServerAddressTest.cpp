// Addresses the SoundCloud server hands over (the resolved stream, the HLS
// playlist's init segment and segments) must not lead the program to another
// service of the user's machine: a second loopback server stands for one and
// counts what reaches it.
#include "online/SoundCloudService.h"

#include "online/SoundCloudFixtures.h"
#include "support/WithoutEndpointsOverride.h"

#include <gtest/gtest.h>

#include <atomic>

namespace
{
    SoundCloudTrackItem trackItem (const std::string& id, const std::string& progressive, const std::string& hls)
    {
        SoundCloudTrackItem item;
        item.id = id;
        item.title = "Track " + juce::String (id);
        item.progressiveUrl = progressive;
        item.hlsUrl = hls;
        item.hlsOnly = progressive.empty() && ! hls.empty();
        return item;
    }

    struct LocalService
    {
        LoopbackServer server;
        std::atomic<int> hits { 0 };
        LocalService()
        {
            server.server().Get (".*", [this] (const httplib::Request&, httplib::Response& res) {
                ++hits;
                res.set_content (std::string (40000, 'L'), "application/octet-stream");
            });
        }
        std::string url (const std::string& path) const { return server.url() + path; }
    };
}

TEST (SoundCloudServerAddresses, PartsOnAnotherLocalPortAreNeverRequested)
{
    FakeSoundCloud sc;
    LocalService local;
    // Real audio for the good case: the cache keeps only what our readers open.
    const auto& tone = soundcloudaudio::hlsTone();
    const std::string init = tone.init, segment = tone.segments.at (0);
    sc.serve ("/hls/init.mp4", { 200, init });
    sc.serve ("/hls/0.m4s", { 200, segment });

    auto playlist = [] (const std::string& initUrl, const std::string& segmentUrl) {
        return "#EXTM3U\n#EXT-X-MAP:URI=\"" + initUrl + "\"\n#EXTINF:10,\n" + segmentUrl + "\n#EXT-X-ENDLIST\n";
    };
    const auto admin = local.url ("/internal-admin?action=delete");

    struct Case { const char* id; std::string progressive, hls; };
    const Case cases[] = {
        // The resolved progressive stream.
        { "801", sc.transcoding ("p801", admin), "" },
        // A segment of the playlist.
        { "802", "", sc.transcoding ("h802", sc.url ("/hls/802.m3u8")) },
        // The init segment.
        { "803", "", sc.transcoding ("h803", sc.url ("/hls/803.m3u8")) },
        // The playlist itself.
        { "804", "", sc.transcoding ("h804", local.url ("/list.m3u8")) },
        // The same address by name.
        { "805", sc.transcoding ("p805", "http://localhost:" + std::to_string (local.server.port()) + "/a.mp3"), "" },
    };
    sc.serve ("/hls/802.m3u8", { 200, playlist (sc.url ("/hls/init.mp4"), admin) });
    sc.serve ("/hls/803.m3u8", { 200, playlist (admin, sc.url ("/hls/0.m4s")) });

    for (const auto& c : cases)
    {
        const auto outcome = downloadAndWait (trackItem (c.id, c.progressive, c.hls));
        EXPECT_TRUE (outcome.completed) << c.id;
        EXPECT_EQ (outcome.file, juce::File()) << c.id;
        EXPECT_TRUE (SoundCloudService::getCacheDirectory().findChildFiles (juce::File::findFiles, false,
                                                                             juce::String ("sc_") + c.id + "*").isEmpty()) << c.id;
    }
    EXPECT_EQ (local.hits.load(), 0);

    // The same playlist with its parts on the service's own server is fetched whole.
    sc.serve ("/hls/806.m3u8", { 200, playlist (sc.url ("/hls/init.mp4"), sc.url ("/hls/0.m4s")) });
    const auto good = downloadAndWait (trackItem ("806", "", sc.transcoding ("h806", sc.url ("/hls/806.m3u8"))));
    EXPECT_EQ (fileBytes (good.file), init + segment);
}

namespace
{
    std::string transcodingJson (const std::string& url, const char* protocol, const char* mime)
    {
        return R"({ "url": ")" + url + R"(", "format": { "protocol": ")" + protocol + R"(", "mime_type": ")" + mime + R"(" } })";
    }

    std::string trackJson (int id, const std::string& transcodings)
    {
        return R"({ "id": )" + std::to_string (id) + R"(, "title": "Local )" + std::to_string (id)
               + R"(", "duration": 60000, "media": { "transcodings": [ )" + transcodings + " ] } }";
    }
}

TEST (SoundCloudServerAddresses, TranscodingAddressesOfASearchAnswerOnAnotherLocalPortAreNeverRequested)
{
    FakeSoundCloud sc;
    LocalService local;
    const auto byName = "http://localhost:" + std::to_string (local.server.port());
    // The answer names transcoding addresses (plain http) on another
    // service of this machine, for both kinds of stream.
    const auto answer = R"({ "collection": [ )"
        + trackJson (901, transcodingJson (local.url ("/media/soundcloud:tracks:901/stream/progressive"), "progressive", "audio/mpeg")) + ", "
        + trackJson (902, transcodingJson (local.url ("/media/soundcloud:tracks:902/stream/hls"), "hls", "audio/mp4")) + ", "
        + trackJson (903, transcodingJson (byName + "/media/903/progressive", "progressive", "audio/mpeg") + ", "
                          + transcodingJson (byName + "/media/903/hls", "hls", "audio/mp4"))
        + " ] }";
    sc.serveSearch ("local", { 200, answer, "application/json" });

    const auto items = SoundCloudService::searchTracks ("local");
    ASSERT_EQ (items.size(), 3u);
    for (const auto& item : items)
    {
        const auto outcome = downloadAndWait (item);
        EXPECT_TRUE (outcome.completed) << item.id;
        EXPECT_EQ (outcome.file, juce::File()) << item.id;
        EXPECT_TRUE (SoundCloudService::getCacheDirectory().findChildFiles (juce::File::findFiles, false,
                                                                             "sc_" + item.id + "*").isEmpty()) << item.id;
    }
    EXPECT_EQ (local.hits.load(), 0);
}

TEST (SoundCloudServerAddresses, WithoutTheOverrideATranscodingAddressMustBeHttpsToAPublicAddress)
{
    // The real table (no override): the checks refuse these before any
    // connection, so nothing leaves the machine and the local service
    // counts every request that got through.
    LocalService local;
    const auto port = std::to_string (local.server.port());
    const std::string addresses[] = {
        "http://127.0.0.1:" + port + "/media/1/stream/progressive",     // plain http
        "https://127.0.0.1:" + port + "/media/2/stream/progressive",    // loopback
        "https://localhost:" + port + "/media/3/stream/progressive",    // loopback by name
        "https://127.0.0.2:" + port + "/media/4/stream/progressive",    // another loopback address
        "https://[::1]:" + port + "/media/5/stream/progressive",
        "https://[::ffff:127.0.0.1]:" + port + "/media/6/stream/progressive",
    };
    {
        const WithoutEndpointsOverride noOverride;
        int id = 910;
        for (const auto& address : addresses)
        {
            const auto item = trackItem (std::to_string (++id), address, address);
            const auto started = juce::Time::getMillisecondCounterHiRes();
            EXPECT_EQ (SoundCloudService::runTrackDownload (item, SoundCloudService::targetFileFor (item)), juce::File()) << address;
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 5000.0) << address << ": refused, not timed out";
        }
    }
    EXPECT_EQ (local.hits.load(), 0);
    EXPECT_TRUE (SoundCloudService::getCacheDirectory().findChildFiles (juce::File::findFiles, false, "sc_*").isEmpty());
}
