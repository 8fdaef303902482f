/*
 * Drives SoundCloudService against a FakeSoundCloud server on loopback, covering search parsing
 * and its status, where the client id is attached, progressive and HLS downloads into the cache
 * directory, reuse or rejection of cached files, and one download shared by two requests. Small
 * helpers build track items, make seeded random bytes and list the cache files of a track by their
 * "sc_<id>" prefix. Download tests call downloadAndWait and check its completed flag, resulting
 * file and progress reports. The fake's hit counters prove whether a request was made at all, and
 * cache listings prove that failures leave no file behind.
 */
#include "online/SoundCloudService.h"

#include "common/SettingsFile.h"
#include "online/Endpoints.h"
#include "online/SoundCloudFixtures.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>

#include <random>

namespace
{
    // A fixed seed gives the same bytes on every run, so a failure can be repeated. Each char
    // keeps the low 8 bits of a 32-bit draw, which yields content no audio reader accepts.
    std::string randomBytes (size_t n, unsigned seed)
    {
        std::mt19937 random (seed);
        std::string s (n, '\0');
        for (auto& c : s)
            c = (char) random();
        return s;
    }

    // hlsOnly is true only with no progressive address and a non-empty HLS one: ("1", "", "h")
    // gives true, while ("1", "p", "h") and ("1", "", "") give false.
    SoundCloudTrackItem itemWith (const std::string& id, const std::string& progressive, const std::string& hls)
    {
        SoundCloudTrackItem item;
        item.id = id;
        item.title = "Track " + juce::String (id);
        item.progressiveUrl = progressive;
        item.hlsUrl = hls;
        item.hlsOnly = progressive.empty() && ! hls.empty();
        return item;
    }

    // The search is non-recursive and matches by prefix, so it also finds a leftover
    // "sc_<id>.mp3.tmp". It would also find files of a longer id that starts with the same digits,
    // so each test gives its tracks distinct ids.
    juce::Array<juce::File> cacheFilesOf (const juce::String& id)
    {
        return SoundCloudService::getCacheDirectory().findChildFiles (juce::File::findFiles, false, "sc_" + id + "*");
    }

    // Of these seven entries, the search test expects only 101, 102 and 105 to come back. It
    // expects the empty title, the Opus-only HLS track, the path-like id and the bare string to be
    // dropped without losing the rest of the list.
    const char* searchAnswer = R"({
      "collection": [
        { "id": 101, "title": "First Mix", "duration": 215000, "artwork_url": "http://a/art.jpg",
          "permalink_url": "http://sc/first", "user": { "username": "DJ One", "avatar_url": "http://a/one.jpg" },
          "media": { "transcodings": [
              { "url": "http://x/hls-opus", "format": { "protocol": "hls", "mime_type": "audio/ogg; codecs=\"opus\"" } },
              { "url": "http://x/hls-mp4", "format": { "protocol": "hls", "mime_type": "audio/mp4; codecs=\"mp4a.40.2\"" } },
              { "url": "http://x/prog", "format": { "protocol": "PROGRESSIVE", "mime_type": "audio/mpeg" } },
              { "url": "http://x/prog2", "format": { "protocol": "progressive", "mime_type": "audio/mpeg" } } ] } },
        { "id": 102, "title": "Long Set", "duration": 7200000, "user": { "username": "DJ Two", "avatar_url": "http://a/two.jpg" },
          "media": { "transcodings": [
              { "url": "http://x/hls-only", "format": { "protocol": "hls", "mime_type": "audio/mp4" } } ] } },
        { "id": 103, "title": "", "duration": 1000,
          "media": { "transcodings": [ { "url": "http://x/p", "format": { "protocol": "progressive", "mime_type": "audio/mpeg" } } ] } },
        { "id": 104, "title": "Opus Only",
          "media": { "transcodings": [ { "url": "http://x/o", "format": { "protocol": "hls", "mime_type": "audio/ogg" } } ] } },
        { "id": "../../evil", "title": "Bad Id",
          "media": { "transcodings": [ { "url": "http://x/p", "format": { "protocol": "progressive", "mime_type": "audio/mpeg" } } ] } },
        "not an object",
        { "id": 105, "title": "No Duration", "user": "not an object",
          "media": { "transcodings": [ { "url": "http://x/p5", "format": { "protocol": "progressive", "mime_type": "audio/mpeg" } } ] } }
      ] })";
}

// Entry 101 lists "PROGRESSIVE" before "progressive" and Opus HLS before MP4 HLS. The expected
// addresses show that the protocol is matched regardless of case, that the first progressive match
// wins, and that MP4 HLS is preferred.
TEST (SoundCloudService, SearchReadsTheResultsTheServerSends)
{
    FakeSoundCloud sc;
    sc.serveSearch ("tech house & más", { 200, searchAnswer, "application/json" });
    // The setting is stored padded with spaces, and the query sent below must carry it trimmed.
    SettingsFile::write ("soundcloudClientId", "  configuredId123  ");

    // "\xc3\xa1" is the UTF-8 for "á". The padded query must reach the server trimmed, which is
    // the form served above.
    const auto items = SoundCloudService::searchTracks (juce::String::fromUTF8 ("  tech house & m\xc3\xa1s "));
    ASSERT_EQ (items.size(), 3u);

    EXPECT_EQ (items[0].id, "101");
    EXPECT_EQ (items[0].title, "First Mix");
    EXPECT_EQ (items[0].artist, "DJ One");
    EXPECT_EQ (items[0].durationSeconds, 215);
    // 215000 ms is 215 s, which is 3 min 35 s, giving "03:35".
    EXPECT_EQ (items[0].durationText, "03:35");
    EXPECT_EQ (items[0].artworkUrl, "http://a/art.jpg");
    EXPECT_EQ (items[0].permalinkUrl, "http://sc/first");
    EXPECT_EQ (items[0].progressiveUrl, "http://x/prog");
    EXPECT_EQ (items[0].hlsUrl, "http://x/hls-mp4");
    EXPECT_FALSE (items[0].hlsOnly);

    EXPECT_EQ (items[1].id, "102");
    // 7200000 ms is 7200 s, which shows as 120 minutes rather than rolling over into hours.
    EXPECT_EQ (items[1].durationText, "120:00");
    // Track 102 has no artwork_url, so the user's avatar takes its place.
    EXPECT_EQ (items[1].artworkUrl, "http://a/two.jpg");
    EXPECT_TRUE (items[1].progressiveUrl.isEmpty());
    EXPECT_TRUE (items[1].hlsOnly);

    EXPECT_EQ (items[2].id, "105");
    // Track 105 has no duration, and its user is not an object, so the artist stays empty rather
    // than the entry being dropped.
    EXPECT_EQ (items[2].durationSeconds, 0);
    EXPECT_EQ (items[2].durationText, "00:00");
    EXPECT_TRUE (items[2].artist.isEmpty());

    const auto query = sc.lastSearchQuery();
    EXPECT_EQ (query.find ("q")->second, "tech house & más");
    EXPECT_EQ (query.find ("client_id")->second, "configuredId123");
    EXPECT_EQ (query.find ("limit")->second, "40");
}

TEST (SoundCloudService, SearchesThatGiveNoList)
{
    FakeSoundCloud sc;
    const std::string validList = R"({"collection":[{"id":1,"title":"T","media":{"transcodings":[{"url":"http://x/p","format":{"protocol":"progressive"}}]}}]})";
    sc.serveSearch ("none", { 200, R"({"collection": []})", "application/json" });
    sc.serveSearch ("malformed", { 200, R"({"collection": [ {"id": 1, "title": )", "application/json" });
    sc.serveSearch ("wrong shape", { 200, R"([{"collection": []}])", "application/json" });
    sc.serveSearch ("not an array", { 200, R"({"collection": {"id": 1}})", "application/json" });
    // An error status whose body would read as a list: the status decides.
    sc.serveSearch ("denied", { 401, validList, "application/json" });
    sc.serveSearch ("server error", { 503, R"({"error": "Service Unavailable", "message": "try later"})", "application/json" });
    sc.serveSearch ("valid", { 200, validList, "application/json" });

    // The server answered every one of them: these are no results, not a lost connection.
    for (auto query : { "none", "malformed", "wrong shape", "not an array", "denied", "server error", "unknown" })
    {
        // The status starts at noConnection, so the check below proves that each call overwrote
        // it.
        auto status = SoundCloudService::SearchStatus::noConnection;
        EXPECT_TRUE (SoundCloudService::searchTracks (query, &status).empty()) << query;
        EXPECT_EQ (status, SoundCloudService::SearchStatus::answered) << query;
    }
    // This shows the one-item list parses when served with 200, so the empty results above come
    // from the answers themselves.
    EXPECT_EQ (SoundCloudService::searchTracks ("valid").size(), 1u);

    const int before = sc.totalHits();
    // A query of only whitespace returns empty without making any request, as the unchanged hit
    // count shows.
    EXPECT_TRUE (SoundCloudService::searchTracks ("   \t ").empty());
    EXPECT_EQ (sc.totalHits(), before);
}

TEST (SoundCloudService, ASearchThatReachesNoServerSaysSo)
{
    // The test table's default for the API is the discard port, where nothing listens.
    auto status = SoundCloudService::SearchStatus::answered;
    // Status starts as answered here, the opposite of the previous test, so that noConnection must
    // be written by the call.
    EXPECT_TRUE (SoundCloudService::searchTracks ("techno set", &status).empty());
    EXPECT_EQ (status, SoundCloudService::SearchStatus::noConnection);

    // The same through the asynchronous search, on the message thread.
    bool answered = false;
    status = SoundCloudService::SearchStatus::answered;
    SoundCloudService::searchAsyncWithStatus ("techno set", [&] (const std::vector<SoundCloudTrackItem>& items,
                                                                 SoundCloudService::SearchStatus s) {
        EXPECT_TRUE (items.empty());
        EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
        status = s;
        answered = true;
    });
    // The wait is capped at 20 s so that a connection attempt that never returns fails the test
    // instead of hanging it.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answered; }, 20000));
    EXPECT_EQ (status, SoundCloudService::SearchStatus::noConnection);
}

TEST (SoundCloudService, AnEscapedNulInOneNameKeepsTheWholeList)
{
    // Valid JSON: the character is left out, the list stays.
    const auto items = SoundCloudService::parseSearchAnswer (R"({"collection":[
        {"id":1,"title":"First","user":{"username":"DJ\u0000 Zero"},
         "media":{"transcodings":[{"url":"http://x/p1","format":{"protocol":"progressive"}}]}},
        {"id":2,"title":"Sec\u0000ond","media":{"transcodings":[{"url":"http://x/p2","format":{"protocol":"progressive"}}]}}]})");
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].artist, "DJ Zero");
    EXPECT_EQ (items[1].title, "Second");
}

TEST (SoundCloudService, SearchAsyncAnswersOnTheMessageThread)
{
    FakeSoundCloud sc;
    sc.serveSearch ("set", { 200, searchAnswer, "application/json", 200 });

    bool answered = false, onMessageThread = false;
    size_t count = 0;
    // The callback records its thread, because the check that it runs on the message thread has to
    // be made inside it.
    SoundCloudService::searchAsync ("set", [&] (const std::vector<SoundCloudTrackItem>& items) {
        answered = true;
        count = items.size();
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
    });
    EXPECT_FALSE (answered);   // returned before the server answered
    ASSERT_TRUE (runMessageLoopUntil ([&] { return answered; }, 10000));
    EXPECT_TRUE (onMessageThread);
    // The answer is the same seven-entry list, so the same three items are expected as in the
    // synchronous search.
    EXPECT_EQ (count, 3u);
}

TEST (SoundCloudService, ClientIdGoesOnlyToTheApiHost)
{
    FakeSoundCloud sc;
    const auto api = Endpoints::get ("soundcloudApi");

    SettingsFile::write ("soundcloudClientId", "   ");
    // A setting of only spaces counts as unset, so the built-in default id is returned.
    EXPECT_EQ (SoundCloudService::getClientId(), DRAVIK_SOUNDCLOUD_CLIENT_ID);
    SettingsFile::write ("soundcloudClientId", " abc ");
    EXPECT_EQ (SoundCloudService::getClientId(), "abc");

    // Port 9 is used unless the fake server itself is on 9, in which case 10 is used. Either way
    // it is a loopback address on a port other than the API's.
    const auto otherPort = "http://127.0.0.1:" + juce::String (sc.server.port() == 9 ? 10 : 9) + "/api/media/x";
    // The id is appended only to addresses under the API base from Endpoints. It uses "?" or "&"
    // depending on whether a query already exists, and an existing client_id is never replaced.
    // Another loopback address, another port, another host and a file address all come back
    // unchanged.
    const struct { juce::String in, out; } cases[] = {
        { api + "/media/x",                 api + "/media/x?client_id=abc" },
        { api + "/media/x?a=1",             api + "/media/x?a=1&client_id=abc" },
        { api + "/media/x?client_id=given", api + "/media/x?client_id=given" },
        { "http://127.0.0.2/api/media/x",   "http://127.0.0.2/api/media/x" },
        { otherPort,                        otherPort },
        { "https://cdn.example.org/x",      "https://cdn.example.org/x" },
        { "file:///etc/passwd",             "file:///etc/passwd" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SoundCloudService::withClientId (c.in), c.out) << c.in;
}

TEST (SoundCloudService, ProgressiveDownloadIsCachedAndReused)
{
    FakeSoundCloud sc;
    SettingsFile::write ("soundcloudClientId", "myid");
    const auto audio = soundcloudaudio::mp3Tone (20);
    sc.serve ("/media/201.mp3", { 200, audio, "audio/mpeg" });
    // The transcoding is served under /api/media/prog201, as the client-id check further down
    // shows, and resolves to the stream at /media/201.mp3.
    const auto item = itemWith ("201", sc.transcoding ("prog201", sc.url ("/media/201.mp3")), "");

    const auto first = downloadAndWait (item);
    ASSERT_TRUE (first.completed);
    EXPECT_EQ (first.file, SoundCloudService::getCacheDirectory().getChildFile ("sc_201.mp3"));
    EXPECT_EQ (fileBytes (first.file), audio);
    // The download writes to a ".tmp" sibling first, and that sibling must be gone once the final
    // file is in place.
    EXPECT_FALSE (first.file.getSiblingFile ("sc_201.mp3.tmp").exists());
    ASSERT_FALSE (first.progress.empty());
    EXPECT_DOUBLE_EQ (first.progress.back(), 1.0);
    // Progress reports never go backwards and end at exactly 1.0.
    EXPECT_TRUE (std::is_sorted (first.progress.begin(), first.progress.end()));
    EXPECT_EQ (sc.clientIdSentTo ("/api/media/prog201"), "myid");
    // The client id went to the API call but not to the resolved stream address.
    EXPECT_EQ (sc.clientIdSentTo ("/media/201.mp3"), "<none>");

    const int before = sc.totalHits();
    const auto second = downloadAndWait (item);
    EXPECT_EQ (second.file, first.file);
    // The second download is served from the cache, so the fake server sees no request at all.
    EXPECT_EQ (sc.totalHits(), before);
}

TEST (SoundCloudService, CacheHitsAndMisses)
{
    FakeSoundCloud sc;
    const auto dir = SoundCloudService::getCacheDirectory();
    EXPECT_EQ (dir, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                        .getChildFile ("Dravik/soundcloud_cache"));

    // A ".m4a" of the track serves an item that now has a progressive stream.
    const auto m4a = soundcloudaudio::m4aTone (20);
    // The cached ".m4a" is enough even though the item now offers a progressive stream. The item's
    // API address is not served, so any request would show up in the hit count.
    ASSERT_TRUE (dir.getChildFile ("sc_301.m4a").replaceWithData (m4a.data(), m4a.size()));
    const auto cached = downloadAndWait (itemWith ("301", sc.url ("/api/media/p301"), ""));
    EXPECT_EQ (cached.file, dir.getChildFile ("sc_301.m4a"));
    EXPECT_EQ (sc.totalHits(), 0);

    // 9000 bytes is no cache entry: the track is fetched again.
    ASSERT_TRUE (dir.getChildFile ("sc_302.mp3").replaceWithData (randomBytes (9000, 3).data(), 9000));
    const auto audio = soundcloudaudio::mp3Tone (5);
    sc.serve ("/media/302.mp3", { 200, audio, "audio/mpeg" });
    const auto fetched = downloadAndWait (itemWith ("302", sc.transcoding ("p302", sc.url ("/media/302.mp3")), ""));
    EXPECT_EQ (fileBytes (fetched.file), audio);

    // Cached files that no reader opens (random bytes, an error page kept by
    // an older version, in either form) are not reused: they go, and the
    // track is fetched again.
    const struct { const char* id; const char* name; std::string bytes; } broken[] = {
        { "304", "sc_304.mp3", randomBytes (2000000, 9) },
        { "305", "sc_305.mp3", soundcloudaudio::htmlPage (30000) },
        { "306", "sc_306.m4a", randomBytes (50000, 11) },
    };
    for (const auto& b : broken)
    {
        SCOPED_TRACE (b.name);
        ASSERT_TRUE (dir.getChildFile (b.name).replaceWithData (b.bytes.data(), b.bytes.size()));
        const auto path = std::string ("/media/") + b.id + ".mp3";
        sc.serve (path, { 200, audio, "audio/mpeg" });
        const auto again = downloadAndWait (itemWith (b.id, sc.transcoding (std::string ("p") + b.id, sc.url (path)), ""));
        // Even for 306, whose broken file was ".m4a", the new file is ".mp3", because it follows
        // the progressive stream just fetched.
        EXPECT_EQ (again.file, dir.getChildFile ("sc_" + juce::String (b.id) + ".mp3"));
        EXPECT_EQ (fileBytes (again.file), audio);
        EXPECT_EQ (sc.hitsOf (path), 1);
        // One file is left for the id, which proves that the broken one, including the ".m4a" of
        // 306, was deleted rather than kept beside the new one.
        EXPECT_EQ (cacheFilesOf (b.id).size(), 1) << "the broken file is gone";
    }

    // Items that cannot be downloaded answer with no file and no request.
    const int before = sc.totalHits();
    // The cases are an empty id, no stream addresses at all, and an id holding a path separator.
    // None of them may make a request or produce a file.
    for (const auto& item : { itemWith ("", sc.url ("/api/media/x"), ""), itemWith ("303", "", ""),
                              itemWith ("../303", sc.url ("/api/media/x"), "") })
    {
        const auto outcome = downloadAndWait (item);
        EXPECT_TRUE (outcome.completed);
        EXPECT_EQ (outcome.file, juce::File());
    }
    EXPECT_EQ (sc.totalHits(), before);
}

TEST (SoundCloudService, FailedProgressiveDownloadsLeaveNothingAndFallBackToHls)
{
    FakeSoundCloud sc;
    // 8000 bytes served with 200 is below the size a download must reach, just as the 9000-byte
    // cache file above was.
    const auto small = randomBytes (8000, 5);
    sc.serve ("/media/small.mp3", { 200, small, "audio/mpeg" });
    sc.serve ("/media/gone.mp3", { 404, randomBytes (40000, 6), "audio/mpeg" });
    // Not audio, though answered with 200 and large enough: an error page,
    // random bytes, an empty MP3 stream header.
    sc.serve ("/media/page.mp3", { 200, soundcloudaudio::htmlPage (30000), "text/html" });
    sc.serve ("/media/noise.mp3", { 200, randomBytes (300000, 12), "audio/mpeg" });

    const struct { const char* id; std::string transcoding; } failing[] = {
        { "401", sc.transcoding ("small", sc.url ("/media/small.mp3")) },
        { "402", sc.transcoding ("gone", sc.url ("/media/gone.mp3")) },
        { "403", sc.transcoding ("file", "file:///etc/passwd") },
        { "404", sc.transcoding ("elsewhere", "http://192.0.2.1/a.mp3") },
        { "405", sc.url ("/api/media/missing") },
        { "407", sc.transcoding ("page", sc.url ("/media/page.mp3")) },
        { "408", sc.transcoding ("noise", sc.url ("/media/noise.mp3")) },
    };
    for (const auto& f : failing)
    {
        const auto outcome = downloadAndWait (itemWith (f.id, f.transcoding, ""));
        EXPECT_TRUE (outcome.completed) << f.id;
        EXPECT_EQ (outcome.file, juce::File()) << f.id;
        // The streamed text names the first leftover file when the check fails, which helps tell a
        // ".tmp" from a kept ".mp3".
        EXPECT_TRUE (cacheFilesOf (f.id).isEmpty()) << f.id << ": " << cacheFilesOf (f.id)[0].getFileName();
    }

    // The same failing progressive stream, with an HLS stream beside it.
    const auto& hls = soundcloudaudio::hlsTone();
    // The expected file is the init segment followed by both media segments in playlist order.
    const auto init = hls.init, segment = hls.segments[0] + hls.segments[1];
    sc.serve ("/hls/406/init.mp4", { 200, init });
    sc.serve ("/hls/406/0.m4s", { 200, hls.segments[0] });
    sc.serve ("/hls/406/1.m4s", { 200, hls.segments[1] });
    sc.serve ("/hls/406.m3u8", { 200, "#EXTM3U\n#EXT-X-MAP:URI=\"" + sc.url ("/hls/406/init.mp4") + "\"\n#EXTINF:1,\n"
                                        + sc.url ("/hls/406/0.m4s") + "\n#EXTINF:1,\n" + sc.url ("/hls/406/1.m4s")
                                        + "\n#EXT-X-ENDLIST\n" });
    const auto outcome = downloadAndWait (itemWith ("406", sc.transcoding ("p406", sc.url ("/media/gone.mp3")),
                                                    sc.transcoding ("h406", sc.url ("/hls/406.m3u8"))));
    // The progressive stream 404s, so the HLS stream is used. The result takes the ".m4a" name,
    // and only that one file exists for the id.
    EXPECT_EQ (outcome.file, SoundCloudService::getCacheDirectory().getChildFile ("sc_406.m4a"));
    EXPECT_EQ (fileBytes (outcome.file), init + segment);
    EXPECT_EQ (cacheFilesOf ("406").size(), 1);
}

TEST (SoundCloudService, HlsJoinsThirtySegmentsInPlaylistOrder)
{
    FakeSoundCloud sc;
    const auto& hls = soundcloudaudio::hlsTone();
    ASSERT_GE (hls.segments.size(), 30u);
    const auto init = hls.init;
    std::string expected = init;
    std::string playlist = "#EXTM3U\n#EXT-X-VERSION:7\n#EXT-X-TARGETDURATION:10\n#EXT-X-MAP:URI=\""
                           + sc.url ("/hls/501/init.mp4") + "\"\n";
    sc.serve ("/hls/501/init.mp4", { 200, init });
    for (int i = 0; i < 30; ++i)
    {
        // Served names run backwards, so an order taken from the names would show.
        const auto path = "/hls/501/part" + std::to_string (29 - i) + ".m4s";
        const auto& bytes = hls.segments[(size_t) i];
        // Every seventh segment (0, 7, 14, 21, 28) is served with a non-zero fourth answer field,
        // unlike the rest.
        sc.serve (path, { 200, bytes, "video/mp4", i % 7 == 0 ? 30 : 0 });
        expected += bytes;
        // Each address line is padded with spaces and ends in "\r\n", so the playlist reader must
        // trim both.
        playlist += "#EXTINF:10.0,\n  " + sc.url (path) + "  \r\n";
    }
    playlist += "#EXT-X-ENDLIST\n";
    sc.serve ("/hls/501.m3u8", { 200, playlist, "application/vnd.apple.mpegurl" });

    const auto outcome = downloadAndWait (itemWith ("501", "", sc.transcoding ("h501", sc.url ("/hls/501.m3u8"))));
    ASSERT_EQ (outcome.file, SoundCloudService::getCacheDirectory().getChildFile ("sc_501.m4a"));
    EXPECT_EQ (fileBytes (outcome.file), expected);
    EXPECT_FALSE (outcome.file.getSiblingFile ("sc_501.m4a.tmp").exists());
    // Thirty segments must give at least ten progress reports, not only the final one.
    ASSERT_GE (outcome.progress.size(), 10u);
    EXPECT_TRUE (std::is_sorted (outcome.progress.begin(), outcome.progress.end()));
    EXPECT_DOUBLE_EQ (outcome.progress.back(), 1.0);
}

TEST (SoundCloudService, HlsPlaylistsThatMustFailLeaveNothingCached)
{
    FakeSoundCloud sc;
    const auto& hls = soundcloudaudio::hlsTone();
    sc.serve ("/seg/init.mp4", { 200, hls.init });
    sc.serve ("/seg/a.m4s", { 200, hls.segments[0] });
    sc.serve ("/seg/b.m4s", { 200, hls.segments[1] });
    sc.serve ("/seg/c.m4s", { 200, hls.segments[2] });
    sc.serve ("/seg/broken.m4s", { 500, randomBytes (6000, 23) });
    // Pages answered with 200 in place of segments, together well over the size limit.
    sc.serve ("/seg/page1.m4s", { 200, soundcloudaudio::htmlPage (12000), "text/html" });
    sc.serve ("/seg/page2.m4s", { 200, soundcloudaudio::htmlPage (12000), "text/html" });
    const auto a = sc.url ("/seg/a.m4s"), b = sc.url ("/seg/b.m4s"), c = sc.url ("/seg/c.m4s");
    // Each address is preceded by "#EXTINF:10,". Passing end as false leaves out "#EXT-X-ENDLIST"
    // so that an unfinished playlist can be built.
    const auto list = [] (const std::vector<std::string>& lines, bool end = true) {
        std::string s = "#EXTM3U\n";
        for (const auto& l : lines)
            s += "#EXTINF:10,\n" + l + "\n";
        return s + (end ? "#EXT-X-ENDLIST\n" : "");
    };

    const struct { const char* name; FakeSoundCloud::Answer playlist; } cases[] = {
        { "failed segment",     { 200, list ({ a, sc.url ("/seg/broken.m4s"), c }) } },
        { "missing segment",    { 200, list ({ a, sc.url ("/seg/nothing.m4s"), c }) } },
        { "file segment",       { 200, list ({ a, "file:///etc/passwd", c }) } },
        { "other host",         { 200, list ({ a, "http://192.0.2.1/seg.m4s", c }) } },
        { "other scheme",       { 200, list ({ a, "ftp://127.0.0.1/seg.m4s", c }) } },
        { "relative paths",     { 200, list ({ "seg/a.m4s", "seg/b.m4s", "seg/c.m4s" }) } },
        { "file init",          { 200, "#EXTM3U\n#EXT-X-MAP:URI=\"file:///etc/passwd\"\n" + list ({ a, b, c }).substr (8) } },
        { "loops to itself",    { 200, list ({ a, b, sc.url ("/hls/case.m3u8"), c }) } },
        { "repeats a segment",  { 200, list ({ a, b, a, b, c }) } },
        { "no end marker",      { 200, list ({ a, b, c }, false) } },
        { "never ends",         { 200, "#EXTINF:10,\n" + a + "\n", "application/vnd.apple.mpegurl", 0, true } },
        { "empty playlist",     { 200, "" } },
        { "playlist error",     { 404, list ({ a, b, c }) } },
        { "HTML segments",      { 200, "#EXTM3U\n#EXT-X-MAP:URI=\"" + sc.url ("/seg/init.mp4") + "\"\n"
                                       + list ({ sc.url ("/seg/page1.m4s"), sc.url ("/seg/page2.m4s") }).substr (8) } },
        { "HTML without init",  { 200, list ({ sc.url ("/seg/page1.m4s"), sc.url ("/seg/page2.m4s") }) } },
    };
    // Case ids run from 601 to 615 in order, so each case gets its own cache name and playlist
    // path.
    int n = 600;
    for (const auto& c2 : cases)
    {
        const auto id = std::to_string (++n);
        // The generic address stays served as well, so a playlist that still names it gets an
        // answer.
        sc.serve ("/hls/case.m3u8", c2.playlist);
        // Each case has its own playlist address, so that a loop points at it.
        const auto playlistPath = "/hls/" + id + ".m3u8";
        auto playlist = c2.playlist;
        // 14 is the length of "/hls/case.m3u8". Every occurrence is rewritten so that the "loops
        // to itself" case points at its own address.
        for (size_t at; (at = playlist.body.find ("/hls/case.m3u8")) != std::string::npos;)
            playlist.body.replace (at, 14, playlistPath);
        sc.serve (playlistPath, playlist);

        const auto outcome = downloadAndWait (itemWith (id, "", sc.transcoding ("h" + id, sc.url (playlistPath))));
        EXPECT_TRUE (outcome.completed) << c2.name;
        EXPECT_EQ (outcome.file, juce::File()) << c2.name;
        EXPECT_TRUE (cacheFilesOf (id).isEmpty()) << c2.name << ": " << cacheFilesOf (id)[0].getFileName();
    }

    // The same three segments in a sound playlist do make a file.
    sc.serve ("/hls/good.m3u8", { 200, "#EXTM3U\n#EXT-X-MAP:URI=\"" + sc.url ("/seg/init.mp4") + "\"\n" + list ({ a, b, c }).substr (8) });
    const auto good = downloadAndWait (itemWith ("699", "", sc.transcoding ("h699", sc.url ("/hls/good.m3u8"))));
    // The same segments and init succeed in a proper playlist, which shows the cases above failed
    // because of their playlist and not their segment files.
    EXPECT_TRUE (SoundCloudService::isPlayableCacheFile (good.file));
}

TEST (SoundCloudService, TwoRequestsForOneTrackMakeOneDownload)
{
    FakeSoundCloud sc;
    const auto audio = soundcloudaudio::mp3Tone (12);
    sc.serve ("/media/701.mp3", { 200, audio, "audio/mpeg", 400 });
    const auto item = itemWith ("701", sc.transcoding ("p701", sc.url ("/media/701.mp3")), "");

    std::vector<juce::File> completions;
    std::vector<double> progressA, progressB;
    // Both requests are for the same item and are started before either can finish, each with its
    // own progress callback.
    SoundCloudService::downloadTrackAsync (item, [&] (const juce::File& f) { completions.push_back (f); },
                                           [&] (double p) { progressA.push_back (p); });
    SoundCloudService::downloadTrackAsync (item, [&] (const juce::File& f) { completions.push_back (f); },
                                           [&] (double p) { progressB.push_back (p); });
    // The second request joins the first, so only one download is running.
    EXPECT_EQ (SoundCloudService::getNumRunningDownloads(), 1);

    ASSERT_TRUE (runMessageLoopUntil ([&] { return completions.size() >= 2; }, 20000));
    // This also waits for background work to end, so the running-download count below is read
    // after the worker has cleaned up.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    ASSERT_EQ (completions.size(), 2u);
    EXPECT_EQ (completions[0], completions[1]);
    EXPECT_EQ (fileBytes (completions[0]), audio);
    EXPECT_EQ (sc.hitsOf ("/media/701.mp3"), 1);
    // The API address and the stream were each requested once, yet both callers got the file and
    // progress reports.
    EXPECT_EQ (sc.hitsOf ("/api/media/p701"), 1);
    EXPECT_EQ (SoundCloudService::getNumRunningDownloads(), 0);
    EXPECT_FALSE (progressA.empty());
    EXPECT_FALSE (progressB.empty());

    // Once it finished, a new request is a cache hit.
    const int before = sc.totalHits();
    EXPECT_EQ (downloadAndWait (item).file, completions[0]);
    EXPECT_EQ (sc.totalHits(), before);
}
