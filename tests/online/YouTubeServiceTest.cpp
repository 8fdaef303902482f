/*
 * Drives YouTubeService through id and file-name rules, searches by public results page and by
 * keyed data API, single-video look-ups, related-video context and stored settings, with its
 * endpoints pointed at loopback HTTP servers that serve pages and JSON built here. The helpers
 * object, runs, videoRenderer, resultsData and page build the nested page data the scraper walks.
 * Site registers handlers that push queries, keys and headers into vectors under one mutex and
 * count hits atomically, so tests can check what was asked and how often. BadServer, raw
 * LoopbackServer handlers and UnframedServer cover stalls, cut answers and size bounds. Async
 * tests spin the message loop until their callback has run.
 */
#include "online/YouTubeService.h"
#include "common/ProtectedKey.h"
#include "common/SettingsFile.h"
#include "platform/SecretProtector.h"

#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/UnframedServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <chrono>
#include <optional>

// Looks into the metadata cache without going through a fetch.
struct YouTubeServiceTestAccess
{
    // Takes the cache's own mutex before reading relatedById, so a prefetch writing from a worker
    // cannot be read half-done; true once any entry exists for the id, even one with few related
    // rows.
    static bool relatedCached (const char* id)
    {
        auto& cache = YouTubeService::getMetadataCache();
        std::lock_guard<std::mutex> lock (cache.lock);
        return cache.relatedById.count (id) != 0;
    }

    // Every request's time limit, for as long as the object lives.
    struct ScopedTimeLimit
    {
        // Writes the override on construction and puts 0 back on destruction, so the shorter or
        // longer limit cannot carry into later tests even when an assertion leaves the test early.
        explicit ScopedTimeLimit (int ms) { YouTubeService::requestTimeLimitOverrideMs() = ms; }
        ~ScopedTimeLimit() { YouTubeService::requestTimeLimitOverrideMs() = 0; }
    };
};

namespace
{
    // Page data built field by field, as the site's pages carry it.
    juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
    {
        // The var holds the DynamicObject by reference count, so nothing here deletes it; members
        // are set in list order, and a repeated name keeps the last value.
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : members)
            o->setProperty (name, value);
        return juce::var (o);
    }

    // Wraps a JUCE array as an array var, so it serialises as a JSON list.
    juce::var array (juce::Array<juce::var> items) { return juce::var (items); }
    // Builds the {"runs":[{"text":...}]} shape with a single run, the form titles and bylines take
    // unless simpleText is asked for.
    juce::var runs (const juce::String& text) { return object ({ { "runs", array ({ object ({ { "text", text } }) }) } }); }

    // Input for one result entry; an empty string leaves that field out of the page, and the two
    // flags pick the other shapes the page may use for title and channel.
    struct Video
    {
        juce::String id, title, channel, length;
        bool titleAsSimpleText = false;
        bool channelAsByline = false;
    };

    // Always writes videoId, even when empty, so tests can check that entries with a blank or
    // malformed id are dropped; the thumbnail points at another host, so a result thumbnail under
    // the test's own /img path shows the service built the address from the id.
    juce::var videoRenderer (const Video& v)
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("videoId", v.id);
        if (v.title.isNotEmpty())
            o->setProperty ("title", v.titleAsSimpleText ? object ({ { "simpleText", v.title } }) : runs (v.title));
        if (v.channel.isNotEmpty())
            o->setProperty (v.channelAsByline ? "longBylineText" : "ownerText", runs (v.channel));
        if (v.length.isNotEmpty())
            o->setProperty ("lengthText", object ({ { "simpleText", v.length } }));
        o->setProperty ("thumbnail", object ({ { "thumbnails", array ({ object ({ { "url", "https://elsewhere.example/x.webp" } }) }) } }));
        return object ({ { "videoRenderer", juce::var (o) } });
    }

    // Each inner array becomes one itemSectionRenderer, nested under contents,
    // twoColumnSearchResultsRenderer, primaryContents and sectionListRenderer, the path the
    // scraper follows; two inner arrays give two sections read in order.
    juce::var resultsData (const juce::Array<juce::Array<juce::var>>& sections)
    {
        juce::Array<juce::var> sectionList;
        for (const auto& items : sections)
            sectionList.add (object ({ { "itemSectionRenderer", object ({ { "contents", array (items) } }) } }));
        return object ({ { "contents", object ({ { "twoColumnSearchResultsRenderer", object ({ { "primaryContents",
                   object ({ { "sectionListRenderer", object ({ { "contents", array (sectionList) } }) } }) } }) } }) } });
    }

    // The second argument puts the JSON on one line; the data ends with ";\n </script>" and a
    // second script follows, which the unframed cases below search for to cut the page at exact
    // places.
    std::string page (const juce::var& data)
    {
        return ("<!DOCTYPE html><html><head><script nonce=\"x\">var ytInitialData = " + juce::JSON::toString (data, true)
                + ";\n </script><script>var other = 1;</script></head><body></body></html>").toStdString();
    }

    // "vid_" plus seven padded digits makes the 11 characters the id rule wants, e.g. makeId (4)
    // gives "vid_0000004"; this holds only for i below 10,000,000.
    juce::String makeId (int i)
    {
        return juce::String ("vid_") + juce::String (i).paddedLeft ('0', 7);   // 11 characters
    }

    struct Site
    {
        // Serves every endpoint for one test; the service reaches it because the constructor
        // points the named endpoints at this server.
        LoopbackServer server;
        // Handlers take it before reading a page string or pushing to a vector; tests set pages
        // before starting a request and read the vectors after it returns.
        std::mutex lock;
        std::string resultsPage, watchPage, apiSearch, apiVideos, oembed;
        // HTTP status the data API search and the oEmbed handler answer with, so error bodies can
        // arrive with codes like 403 or 404.
        int apiStatus = 200, oembedStatus = 200;
        // One entry per request in arrival order; queries is shared by the page and API search
        // handlers, so one vector shows which route a search took.
        std::vector<std::string> queries, keys, oembedUrls, userAgents, languages;
        // Atomic so tests can read counts without the mutex while handler threads may still be
        // running.
        std::atomic<int> resultsHits { 0 }, watchHits { 0 }, apiHits { 0 }, videoHits { 0 }, oembedHits { 0 };

        Site()
        {
            // Done first, so a key left by an earlier test cannot send this test's searches to the
            // data API.
            SettingsFile::remove ("youtubeApiKey");   // each test sets its own
            // The empty prefix puts the public pages at the server root, which is why /results and
            // /watch are registered bare; the "/img" prefix gives the expected thumbnail addresses
            // base + "/img/vi/<id>/mqdefault.jpg".
            server.pointEndpointsHere ({ { "youtubeWeb", "" }, { "youtubeDataApi", "/youtube/v3" }, { "oembed", "/noembed" },
                                         { "thumbnails", "/img" } });
            auto& s = server.server();
            // Keeps the decoded search_query and the two request headers, so tests can check
            // escaping and the exact browser-like headers the service sends.
            s.Get ("/results", [this] (const httplib::Request& req, httplib::Response& res)
                   {
                       ++resultsHits;
                       std::lock_guard<std::mutex> l (lock);
                       queries.push_back (req.get_param_value ("search_query"));
                       userAgents.push_back (req.get_header_value ("User-Agent"));
                       languages.push_back (req.get_header_value ("Accept-Language"));
                       res.set_content (resultsPage, "text/html");
                   });
            s.Get ("/watch", [this] (const httplib::Request&, httplib::Response& res)
                   {
                       ++watchHits;
                       std::lock_guard<std::mutex> l (lock);
                       res.set_content (watchPage, "text/html");
                   });
            // The parameter checks run on the server thread but still fail the running test,
            // pinning 20 results and video-only results on every API search.
            s.Get ("/youtube/v3/search", [this] (const httplib::Request& req, httplib::Response& res)
                   {
                       ++apiHits;
                       std::lock_guard<std::mutex> l (lock);
                       queries.push_back (req.get_param_value ("q"));
                       keys.push_back (req.get_param_value ("key"));
                       EXPECT_EQ (req.get_param_value ("maxResults"), "20");
                       EXPECT_EQ (req.get_param_value ("type"), "video");
                       // Status is set with the body so error JSON reaches the service with its
                       // HTTP code, as the error cases need.
                       res.status = apiStatus;
                       res.set_content (apiSearch, "application/json");
                   });
            // Answers the tags request; only the key is kept, so tests can check which key it
            // carried.
            s.Get ("/youtube/v3/videos", [this] (const httplib::Request& req, httplib::Response& res)
                   {
                       ++videoHits;
                       std::lock_guard<std::mutex> l (lock);
                       keys.push_back (req.get_param_value ("key"));
                       res.set_content (apiVideos, "application/json");
                   });
            // Keeps the url parameter so a test can confirm the look-up sends a watch address
            // built from the id rather than the link as typed.
            s.Get ("/noembed/embed", [this] (const httplib::Request& req, httplib::Response& res)
                   {
                       ++oembedHits;
                       std::lock_guard<std::mutex> l (lock);
                       oembedUrls.push_back (req.get_param_value ("url"));
                       res.status = oembedStatus;
                       res.set_content (oembed, "application/json");
                   });
        }

        std::string base() const { return server.url(); }
    };

    // Ids run from makeId (from) to makeId (from + count - 1), each with length "4:05"; e.g.
    // videos (100, 15) gives makeId (100) up to makeId (114).
    juce::Array<juce::var> videos (int from, int count)
    {
        juce::Array<juce::var> items;
        for (int i = from; i < from + count; ++i)
            items.add (videoRenderer ({ makeId (i), "Title " + juce::String (i), "Channel " + juce::String (i), "4:05" }));
        return items;
    }
}

//==============================================================================
// Links and ids

struct IdCase { const char* input; const char* id; };
// Lets gtest name a failing case by its input text instead of dumping the struct's bytes.
void PrintTo (const IdCase& c, std::ostream* os) { *os << c.input; }

class ExtractVideoId : public ::testing::TestWithParam<IdCase> {};

TEST_P (ExtractVideoId, FindsTheIdOrNothing)
{
    // Streaming the input repeats it in the failure message, so a long list of cases points
    // straight at the one that broke.
    EXPECT_EQ (YouTubeService::extractVideoId (GetParam().input), juce::String (GetParam().id)) << GetParam().input;
}

// The cases expect an id of exactly 11 letters, digits, '_' or '-', found bare or after watch?v=,
// youtu.be/, shorts/, embed/ or live/; the first such id in the text wins, and anything with
// another length, a quote, a slash, a backslash, a space or a percent-escape gives an empty
// string.
INSTANTIATE_TEST_SUITE_P (Links, ExtractVideoId, ::testing::Values (
    IdCase { "dQw4w9WgXcQ", "dQw4w9WgXcQ" },
    IdCase { "  dQw4w9WgXcQ \n", "dQw4w9WgXcQ" },
    IdCase { "supercalifr", "supercalifr" },                               // a long word is an id
    IdCase { "https://www.youtube.com/watch?v=dQw4w9WgXcQ&t=10", "dQw4w9WgXcQ" },
    IdCase { "mix https://www.youtube.com/watch?list=x&v=dQw4w9WgXcQ now", "dQw4w9WgXcQ" },
    IdCase { "https://youtu.be/dQw4w9WgXcQ?t=42", "dQw4w9WgXcQ" },
    IdCase { "https://www.youtube.com/shorts/abcDEF12345", "abcDEF12345" },
    IdCase { "https://www.youtube.com/embed/abcDEF12345?autoplay=1", "abcDEF12345" },
    IdCase { "https://www.youtube.com/live/abcDEF12345/", "abcDEF12345" },
    IdCase { "https://www.youtube.com/watch?v=short&x=1 https://youtu.be/abcDEF12345", "abcDEF12345" },
    IdCase { "https://www.youtube.com/watch?v=short", "" },
    IdCase { "", "" },
    IdCase { "   ", "" },
    IdCase { "techno mix 2024", "" },
    // Ids that would reach file names, cache keys and addresses: refused.
    IdCase { "abcdefghijkl", "" },                                         // 12 characters
    IdCase { "abcdefghij", "" },                                           // 10
    IdCase { "../../etc/x", "" },
    IdCase { "abc\"def'ghi", "" },
    IdCase { "https://www.youtube.com/watch?v=..%2F..%2Fetc", "" },
    IdCase { "https://www.youtube.com/watch?v=abc\"ef<ghij", "" },
    IdCase { "https://youtu.be/..\\..\\abcdefg", "" },
    IdCase { "https://www.youtube.com/embed/abc%20efghijk", "" }));

struct NameCase { const char* title; const char* name; };
void PrintTo (const NameCase& c, std::ostream* os) { *os << c.title; }

class SanitizeFileName : public ::testing::TestWithParam<NameCase> {};

TEST_P (SanitizeFileName, GivesASafeName)
{
    // Both sides go through fromUTF8, so multi-byte characters such as the accented letter compare
    // as one character rather than as raw bytes.
    EXPECT_EQ (YouTubeService::sanitizeFileName (juce::String::fromUTF8 (GetParam().title)),
               juce::String::fromUTF8 (GetParam().name));
}

// The cases expect '/', '\\', '|' and ':' to become '-', '*', '?', '<' and '>' to become spaces
// that are then trimmed, '"' to become an apostrophe, and control characters to become spaces; a
// result that is empty or only dots and spaces becomes "Track", while dots inside a name stay.
INSTANTIATE_TEST_SUITE_P (Titles, SanitizeFileName, ::testing::Values (
    NameCase { "Why?", "Why" },
    NameCase { "AC/DC: Live", "AC-DC- Live" },
    NameCase { "a\\b*c?d\"e<f>g|h", "a-b c d'e f g-h" },
    NameCase { " ? ?? ", "Track" },
    NameCase { "", "Track" },
    NameCase { "Caf\xc3\xa9 del Mar", "Caf\xc3\xa9 del Mar" },
    NameCase { "Line\none\ttab\rend", "Line one tab end" },
    NameCase { "..", "Track" },
    NameCase { " . ", "Track" },
    NameCase { "../../etc", "..-..-etc" }));

// 150 three-byte characters make 450 bytes; 66 characters use 198 bytes and a 67th would need 201,
// so the cut must land on 66 whole characters under the 200-byte bound.
TEST (SanitizeFileNameLength, LongTitlesAreCutAtWholeCharactersWithinTwoHundredBytes)
{
    juce::String title;
    for (int i = 0; i < 150; ++i)
        title += juce::String::fromUTF8 ("\xe6\x97\xa5");   // 3 bytes each
    const auto name = YouTubeService::sanitizeFileName (title);
    EXPECT_LE (name.getNumBytesAsUTF8(), 200u);
    EXPECT_EQ (name.length(), 66);
    EXPECT_EQ (YouTubeService::sanitizeFileName ("Short title"), "Short title");
}

//==============================================================================
// Public results page

TEST (YouTubeScraping, ReadsEveryFieldAndStopsAtTwenty)
{
    Site site;
    // Twelve videos plus two inserted entries that carry no usable id, so the first section holds
    // 14 items but gives 12 results.
    auto first = videos (0, 12);
    first.insert (3, object ({ { "shelfRenderer", object ({}) } }));            // not a video
    first.insert (5, object ({ { "videoRenderer", object ({ { "videoId", "" } }) } }));
    // The second section adds 15 more, making 27 valid ids; with a cap of 20 the results end at
    // makeId (107), the eighth of the second section.
    site.resultsPage = page (resultsData ({ first, videos (100, 15) }));

    // Spaces, parentheses and '&' must be escaped on the way out, or the server would see a cut or
    // altered search_query.
    const auto results = YouTubeService::searchByScraping ("deep house (live) & more");
    ASSERT_EQ (results.size(), 20u);
    EXPECT_EQ (results[0].videoId, makeId (0));
    EXPECT_EQ (results[11].videoId, makeId (11));
    EXPECT_EQ (results[12].videoId, makeId (100));
    EXPECT_EQ (results[19].videoId, makeId (107));
    EXPECT_EQ (results[4].title, "Title 4");
    EXPECT_EQ (results[4].channel, "Channel 4");
    // "4:05" is read as 4 × 60 + 5 = 245 seconds, while durationText keeps the page's own text.
    EXPECT_EQ (results[4].durationSeconds, 245);
    EXPECT_EQ (results[4].durationText, "4:05");
    // The thumbnail comes from the id, never from the page.
    EXPECT_EQ (results[4].thumbnailUrl, juce::String (site.base()) + "/img/vi/" + makeId (4) + "/mqdefault.jpg");

    ASSERT_EQ (site.queries.size(), 1u);
    EXPECT_EQ (site.queries[0], "deep house (live) & more");
    // The exact user agent and language headers are pinned, so any change to what the service
    // sends shows up here.
    EXPECT_EQ (site.userAgents[0], "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36");
    EXPECT_EQ (site.languages[0], "es,en-US;q=0.9,en;q=0.8");
}

// Video fields come in order id, title, channel, length, then the two shape flags; the expected
// title, channel, seconds and text follow.
struct FieldCase { Video video; const char* title; const char* channel; int seconds; const char* text; };
void PrintTo (const FieldCase& c, std::ostream* os) { *os << c.title; }

class YouTubeScrapedFields : public ::testing::TestWithParam<FieldCase> {};

TEST_P (YouTubeScrapedFields, FallBackWhereThePageSaysNothing)
{
    Site site;
    const auto& c = GetParam();
    // One section holding one video, so the single result must carry the case's fallbacks.
    site.resultsPage = page (resultsData ({ { videoRenderer (c.video) } }));

    const auto results = YouTubeService::searchByScraping ("q");
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].title, juce::String (c.title));
    EXPECT_EQ (results[0].channel, juce::String (c.channel));
    EXPECT_EQ (results[0].durationSeconds, c.seconds);
    EXPECT_EQ (results[0].durationText, juce::String (c.text));
}

// "1:02:03" gives 3600 + 120 + 3 = 3723 seconds and "0:59" gives 59; missing title and channel
// become "YouTube Video (<id>)" and "YouTube Creator" with 180 seconds "3:00"; a length of one
// part or four parts keeps its text but falls back to 180 seconds.
INSTANTIATE_TEST_SUITE_P (Cases, YouTubeScrapedFields, ::testing::Values (
    FieldCase { { "abcDEF12345", "Runs title", "Owner", "1:02:03" }, "Runs title", "Owner", 3723, "1:02:03" },
    FieldCase { { "abcDEF12345", "Simple title", "Byline", "0:59", true, true }, "Simple title", "Byline", 59, "0:59" },
    FieldCase { { "abcDEF12345", "", "", "" }, "YouTube Video (abcDEF12345)", "YouTube Creator", 180, "3:00" },
    FieldCase { { "abcDEF12345", "Live", "Owner", "42" }, "Live", "Owner", 180, "42" },
    FieldCase { { "abcDEF12345", "Odd", "Owner", "1:2:3:4" }, "Odd", "Owner", 180, "1:2:3:4" }));

TEST (YouTubeScraping, InvalidIdsInThePageAreSkipped)
{
    Site site;
    juce::Array<juce::var> items;
    // Only the last id has the allowed length and characters; the others are too long, too short
    // or carry path and quote characters, so one result must remain.
    for (const char* id : { "../../etc/p", "abc/def/ghi", "abcdefghij\"", "abcdefghijkl", "abcdefghij", "..", "ok_id-12345" })
        items.add (videoRenderer ({ id, "T", "C", "1:00" }));
    site.resultsPage = page (resultsData ({ items }));

    const auto results = YouTubeService::searchByScraping ("q");
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].videoId, "ok_id-12345");
}

// Holds a page body and the status its search should report; the name is used for the test name
// and the failure message.
struct BrokenPageCase { const char* name; std::string body; YouTubeService::SearchStatus status; };
void PrintTo (const BrokenPageCase& c, std::ostream* os) { *os << c.name; }


class YouTubeBrokenPages : public ::testing::TestWithParam<BrokenPageCase> {};

TEST_P (YouTubeBrokenPages, GiveAnEmptyListAndSayWhy)
{
    Site site;
    site.resultsPage = GetParam().body;
    // searchWithStatus returns the list with a reason, so an empty list can be told apart from a
    // failed fetch.
    const auto outcome = YouTubeService::searchWithStatus ("no such thing here");
    EXPECT_TRUE (outcome.results.empty());
    EXPECT_EQ (outcome.status, GetParam().status) << GetParam().name;
    // One hit shows a page that cannot be read is not fetched again.
    EXPECT_EQ (site.resultsHits.load(), 1);
}

namespace
{
    // Half of a 20-video page, so the data stops mid-value and no closing script tag follows.
    std::string truncatedPage()
    {
        const auto full = page (resultsData ({ videos (0, 20) }));
        return full.substr (0, full.size() / 2);
    }

    std::string cutInsideScriptPage()
    {
        // The JSON is cut short but the script element still closes.
        const auto json = juce::JSON::toString (resultsData ({ videos (0, 20) }), true).toStdString();
        // A third of the JSON, then ";</script>": the tag closes but the braces do not, which must
        // still count as a cut answer.
        return "<script>var ytInitialData = " + json.substr (0, json.size() / 3) + ";</script>";
    }

    std::string noResultsPage()
    {
        // A correct path whose only item is a promo entry with no videoRenderer, which must report
        // noResults rather than a page that was not understood.
        return page (resultsData ({ { object ({ { "backgroundPromoRenderer", object ({ { "title", runs ("No results found") } }) } }) } }));
    }

    std::string changedLayoutPage()
    {
        // The list moved under a new renderer and the old names now hold other kinds of values.
        auto data = object ({ { "contents", object ({ { "twoColumnSearchResultsRenderer", object ({ { "primaryContents",
                        object ({ { "richGridRenderer", array ({ videoRenderer ({ "abcDEF12345", "T", "C", "1:00" }) }) },
                                  { "sectionListRenderer", object ({ { "contents", "not an array" } }) } }) } }) } }) } });
        // A videoRenderer sits under richGridRenderer and the section list's contents is a string,
        // so the expected path gives no list and the status is pageNotUnderstood.
        return page (data);
    }

    std::string wrongTypesPage()
    {
        // Right path, but every field has another type: no crash, nothing usable.
        juce::Array<juce::var> items { object ({ { "videoRenderer", "text" } }),
                                       object ({ { "videoRenderer", object ({ { "videoId", (juce::int64) 12345678901LL }, { "title", 7 } }) } }),
                                       juce::var ("item"), juce::var() };
        juce::Array<juce::var> sections { juce::var (3), object ({ { "itemSectionRenderer", object ({ { "contents", array (items) } }) } }) };
        // A number section, a string renderer, a numeric id, a numeric title, a bare string and a
        // void item all sit on the expected path; the test expects noResults, since the layout was
        // found but held no usable entry.
        return page (object ({ { "contents", object ({ { "twoColumnSearchResultsRenderer", object ({ { "primaryContents",
                         object ({ { "sectionListRenderer", object ({ { "contents", array (sections) } }) } }) } }) } }) } }));
    }
}

// The name generator keeps only lowercase letters because gtest parameter names allow no spaces,
// e.g. "cut inside the script" becomes "cutinsidethescript"; the last case opens 100,000 arrays
// with none closed and must end as pageNotUnderstood without running out of stack.
INSTANTIATE_TEST_SUITE_P (Pages, YouTubeBrokenPages, ::testing::Values (
    BrokenPageCase { "none", noResultsPage(), YouTubeService::SearchStatus::noResults },
    // Page data that stops before its end is a page that broke off.
    BrokenPageCase { "truncated", truncatedPage(), YouTubeService::SearchStatus::answerCut },
    BrokenPageCase { "cut inside the script", cutInsideScriptPage(), YouTubeService::SearchStatus::answerCut },
    BrokenPageCase { "changed layout", changedLayoutPage(), YouTubeService::SearchStatus::pageNotUnderstood },
    BrokenPageCase { "no page data", "<html><body>Before you continue to YouTube</body></html>", YouTubeService::SearchStatus::pageNotUnderstood },
    BrokenPageCase { "empty body", "", YouTubeService::SearchStatus::pageNotUnderstood },
    BrokenPageCase { "data not an object", "<script>var ytInitialData = {]</script>", YouTubeService::SearchStatus::pageNotUnderstood },
    BrokenPageCase { "deeply nested", "<script>var ytInitialData = {\"a\":" + std::string (100000, '[') + "</script>",
                     YouTubeService::SearchStatus::pageNotUnderstood }),
    [] (const auto& info) { return juce::String (info.param.name).retainCharacters ("abcdefghijklmnopqrstuvwxyz").toStdString(); });

TEST (YouTubeScraping, WrongTypesEverywhereGiveNoResultsAndNoCrash)
{
    Site site;
    // Runs the whole search path, not the scraping call alone, so the status mapping for a page
    // with nothing usable is checked too.
    site.resultsPage = wrongTypesPage();
    const auto outcome = YouTubeService::searchWithStatus ("q");
    EXPECT_TRUE (outcome.results.empty());
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::noResults);
}

TEST (YouTubeScraping, AnUnreachableSiteGivesAnEmptyListSaidSo)
{
    // The test kit's endpoints lead to the discard port where nothing listens.
    const auto outcome = YouTubeService::searchWithStatus ("anything at all");
    EXPECT_TRUE (outcome.results.empty());
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::unreachable);
}

//==============================================================================
// Data API

namespace
{
    // Item 0 takes firstId when one is given; every other item gets makeId (500 + i), e.g. item 1
    // is makeId (501).
    std::string apiItems (int count, const char* firstId = nullptr)
    {
        juce::Array<juce::var> items;
        for (int i = 0; i < count; ++i)
            items.add (object ({ { "kind", "youtube#searchResult" },
                                 { "id", object ({ { "kind", "youtube#video" }, { "videoId", i == 0 && firstId ? juce::String (firstId) : makeId (500 + i) } }) },
                                 { "snippet", object ({ { "title", "Api " + juce::String (i) }, { "channelTitle", "Api channel" } }) } }));
        return juce::JSON::toString (object ({ { "kind", "youtube#searchListResponse" }, { "items", array (items) } })).toStdString();
    }

    // Builds the error JSON with a top-level code and message, an errors list carrying the reason,
    // and, when detail is given, a details list whose reason the service can also match.
    std::string apiError (int code, const char* reason, const char* message, const char* detail = nullptr)
    {
        auto error = object ({ { "code", code }, { "message", message },
                               { "errors", array ({ object ({ { "message", message }, { "domain", "youtube.quota" }, { "reason", reason } }) }) } });
        if (detail != nullptr)
            error.getDynamicObject()->setProperty ("details", array ({ object ({ { "reason", detail } }) }));
        return juce::JSON::toString (object ({ { "error", error } })).toStdString();
    }
}

TEST (YouTubeDataApi, ResultsCarryTheApiFieldsAndThePlaceholderLength)
{
    Site site;
    // The surrounding spaces are trimmed, leaving "my-key+/=", whose '+', '/' and '=' must be
    // URL-escaped or '+' would reach the server as a space.
    ASSERT_TRUE (YouTubeService::setApiKey (" my-key+/= "));
    site.apiSearch = apiItems (3);

    const auto outcome = YouTubeService::searchWithStatus ("acid & bass");
    ASSERT_EQ (outcome.results.size(), 3u);
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::found);
    EXPECT_EQ (outcome.dataApi, YouTubeService::DataApiStatus::ok);
    EXPECT_EQ (outcome.results[1].videoId, makeId (501));
    EXPECT_EQ (outcome.results[1].title, "Api 1");
    EXPECT_EQ (outcome.results[1].channel, "Api channel");
    // The search API answer carries no length here, so every API result gets the placeholder 210
    // seconds shown as "3:30".
    EXPECT_EQ (outcome.results[1].durationSeconds, 210);
    EXPECT_EQ (outcome.results[1].durationText, "3:30");
    EXPECT_EQ (outcome.results[1].thumbnailUrl, juce::String (site.base()) + "/img/vi/" + makeId (501) + "/mqdefault.jpg");
    // A successful API answer means the public page is never fetched.
    EXPECT_EQ (site.resultsHits.load(), 0);
    ASSERT_EQ (site.keys.size(), 1u);
    EXPECT_EQ (site.keys[0], "my-key+/=");          // escaped on the way, whole on arrival
    EXPECT_EQ (site.queries[0], "acid & bass");
}

TEST (YouTubeDataApi, InvalidIdsInTheAnswerAreSkipped)
{
    Site site;
    site.apiSearch = apiItems (2, "../../../x1");
    // Called with a key directly, without a stored one, so only the answer's parsing is tested;
    // the first item's path-like id is dropped.
    const auto results = YouTubeService::searchWithDataApi ("q", "k");
    ASSERT_EQ (results.size(), 1u);
    EXPECT_EQ (results[0].videoId, makeId (501));
}

struct ApiErrorCase { const char* name; int status; std::string body; YouTubeService::DataApiStatus expected; };
void PrintTo (const ApiErrorCase& c, std::ostream* os) { *os << c.name; }

class YouTubeDataApiErrors : public ::testing::TestWithParam<ApiErrorCase> {};

TEST_P (YouTubeDataApiErrors, FallBackToThePublicPageAndKeepTheKey)
{
    Site site;
    ASSERT_TRUE (YouTubeService::setApiKey ("the-key"));
    // Read before the search and compared after, so neither a quota answer nor a rejected key may
    // rewrite or remove the stored value.
    const auto storedBefore = SettingsFile::readString ("youtubeApiKey");
    site.apiStatus = GetParam().status;
    site.apiSearch = GetParam().body;
    site.resultsPage = page (resultsData ({ videos (0, 5) }));

    // Every case here, even a 200 answer with zero items, must end with the five page results.
    const auto outcome = YouTubeService::searchWithStatus ("minimal techno");
    EXPECT_EQ (outcome.dataApi, GetParam().expected);
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::found);
    ASSERT_EQ (outcome.results.size(), 5u);
    // "4:05" only comes from the page, since API results get "3:30", so this shows which source
    // the rows came from.
    EXPECT_EQ (outcome.results[0].durationText, "4:05");     // from the page, not the API
    EXPECT_EQ (site.apiHits.load(), 1);
    EXPECT_EQ (site.resultsHits.load(), 1);
    EXPECT_EQ (SettingsFile::readString ("youtubeApiKey"), storedBefore);
    EXPECT_EQ (YouTubeService::getApiKey(), "the-key");
}

// A quota reason maps to quotaExceeded, an invalid-key detail or a forbidden reason to
// keyRejected, an empty items list to ok, and a non-JSON 502 to failed.
INSTANTIATE_TEST_SUITE_P (Answers, YouTubeDataApiErrors, ::testing::Values (
    ApiErrorCase { "quota", 403, apiError (403, "quotaExceeded", "The request cannot be completed because you have exceeded your quota."),
                   YouTubeService::DataApiStatus::quotaExceeded },
    ApiErrorCase { "badkey", 400, apiError (400, "badRequest", "API key not valid. Please pass a valid API key.", "API_KEY_INVALID"),
                   YouTubeService::DataApiStatus::keyRejected },
    ApiErrorCase { "forbidden", 403, apiError (403, "forbidden", "Requests from this referer are blocked."),
                   YouTubeService::DataApiStatus::keyRejected },
    ApiErrorCase { "noitems", 200, apiItems (0), YouTubeService::DataApiStatus::ok },
    ApiErrorCase { "notjson", 502, "<html>Bad gateway</html>", YouTubeService::DataApiStatus::failed }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
// Single video and the dispatcher

TEST (YouTubeVideoInfo, TakesTitleAndAuthorFromOEmbed)
{
    Site site;
    site.oembed = R"J({"title":"Strobe (Club Edit)","author_name":"deadmau5","type":"video"})J";
    // The ?t=3 part is dropped; only the 11-character id goes into the look-up.
    const auto info = YouTubeService::getVideoInfo ("https://youtu.be/abcDEF12345?t=3");
    EXPECT_EQ (info.videoId, "abcDEF12345");
    EXPECT_EQ (info.title, "Strobe (Club Edit)");
    EXPECT_EQ (info.channel, "deadmau5");
    // oEmbed gives no length, so the placeholder 210 seconds and "3:30" are used.
    EXPECT_EQ (info.durationSeconds, 210);
    EXPECT_EQ (info.durationText, "3:30");
    ASSERT_EQ (site.oembedUrls.size(), 1u);
    // The url parameter is rebuilt from the id on the web endpoint, not passed on as the user
    // typed it.
    EXPECT_EQ (site.oembedUrls[0], site.base() + "/watch?v=abcDEF12345");
}

TEST (YouTubeVideoInfo, PlaceholdersWhenTheProxyFailsOrSaysNothing)
{
    {
        Site site;
        // A blank title with an error field counts as no answer, so placeholders appear even
        // though the request succeeded.
        site.oembed = R"J({"title":"","error":"no"})J";
        const auto info = YouTubeService::getVideoInfo ("abcDEF12345");
        EXPECT_EQ (info.title, "YouTube Video (abcDEF12345)");
        // The single-video channel placeholder is "YouTube", unlike the scraping fallback "YouTube
        // Creator".
        EXPECT_EQ (info.channel, "YouTube");
        EXPECT_EQ (site.oembedHits.load(), 1);
    }
    // The Site has gone at the end of the block above, so nothing answers this look-up and the
    // same placeholders must come back with the id still set.
    const auto unreachable = YouTubeService::getVideoInfo ("abcDEF12345");
    EXPECT_EQ (unreachable.videoId, "abcDEF12345");
    EXPECT_EQ (unreachable.title, "YouTube Video (abcDEF12345)");
    EXPECT_EQ (unreachable.channel, "YouTube");
    EXPECT_EQ (unreachable.durationText, "3:30");
}

TEST (YouTubeVideoInfo, InvalidIdsMakeNoRequest)
{
    Site site;
    site.oembed = R"J({"title":"should not be asked"})J";
    // Each input fails the id rule, so no request may go out and the returned title must not echo
    // the input.
    for (const char* input : { "abcdefghijkl", "../../etc/x", "abc\"def'ghi", "a/b/c/d/e/f", "..", "https://youtu.be/abc<def>gh" })
    {
        const auto info = YouTubeService::getVideoInfo (input);
        EXPECT_TRUE (info.videoId.isEmpty()) << input;
        EXPECT_TRUE (info.thumbnailUrl.isEmpty()) << input;
        EXPECT_FALSE (info.title.contains (input)) << input;
    }
    EXPECT_EQ (site.oembedHits.load(), 0);
}

TEST (YouTubeSearch, AnIdOrLinkGivesThatOneVideoWithoutSearching)
{
    Site site;
    ASSERT_TRUE (YouTubeService::setApiKey ("k"));
    site.oembed = R"J({"title":"One","author_name":"Someone"})J";
    site.apiSearch = apiItems (5);
    site.resultsPage = page (resultsData ({ videos (0, 5) }));

    // A bare 11-character word and a link inside text both take the single-video route, with a
    // stored key present and both search sources ready to answer.
    for (const char* query : { "supercalifr", "listen https://www.youtube.com/watch?v=abcDEF12345&list=x" })
    {
        const auto results = YouTubeService::search (query);
        ASSERT_EQ (results.size(), 1u) << query;
        EXPECT_EQ (results[0].title, "One");
    }
    // No search request of either kind was made for those two queries.
    EXPECT_EQ (site.apiHits.load(), 0);
    EXPECT_EQ (site.resultsHits.load(), 0);
    EXPECT_TRUE (YouTubeService::search ("   ").empty());
    // An empty query reports emptyQuery, while a whitespace-only one must give an empty list.
    EXPECT_EQ (YouTubeService::searchWithStatus ("").status, YouTubeService::SearchStatus::emptyQuery);
}

// Each word is exactly 11 letters, so it passes the id rule and the look-up is asked before any
// search.
struct BareWordCase { const char* word; int oembedStatus; const char* oembedBody; };
void PrintTo (const BareWordCase& c, std::ostream* os) { *os << c.word << " " << c.oembedStatus; }

class YouTubeBareWords : public ::testing::TestWithParam<BareWordCase> {};

TEST_P (YouTubeBareWords, AWordTheLookUpDoesNotKnowIsSearchedFor)
{
    Site site;
    site.oembedStatus = GetParam().oembedStatus;
    site.oembed = GetParam().oembedBody;
    site.resultsPage = page (resultsData ({ videos (0, 3) }));

    // No key is stored, so after the failed look-up the public page is searched for the word
    // itself.
    const auto outcome = YouTubeService::searchWithStatus (GetParam().word);
    EXPECT_EQ (site.oembedHits.load(), 1) << "the look-up is asked first";
    ASSERT_EQ (site.queries.size(), 1u) << "then the word is searched for";
    EXPECT_EQ (site.queries[0], GetParam().word);
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::found);
    EXPECT_FALSE (outcome.singleVideo);
    ASSERT_EQ (outcome.results.size(), 3u);
    EXPECT_EQ (outcome.results[0].videoId, makeId (0));
    for (const auto& r : outcome.results)
        EXPECT_FALSE (r.title.contains (GetParam().word)) << "no made-up row for the word";
}

// Failures include 404 and 400 codes, an error field in a 200 answer, a body that is not JSON, and
// a 404 whose body looks like a good answer; all must count as "not a video".
INSTANTIATE_TEST_SUITE_P (Words, YouTubeBareWords, ::testing::Values (
    BareWordCase { "underground", 404, "Not Found" },
    BareWordCase { "progressive", 400, "Bad Request" },
    BareWordCase { "electronica", 200, R"J({"error":"404 Not Found"})J" },
    BareWordCase { "underground", 200, "not json at all" },
    BareWordCase { "progressive", 404, R"J({"title":"Some Title","author_name":"x"})J" }));

TEST (YouTubeSearch, ABareIdTheLookUpKnowsIsThatVideoAndOfflineItIsSearchedFor)
{
    {
        Site site;
        site.oembed = R"J({"title":"Known Video","author_name":"Known Channel"})J";
        site.resultsPage = page (resultsData ({ videos (0, 3) }));
        // The look-up knows this id, so it becomes the single result and no search page is
        // fetched.
        const auto outcome = YouTubeService::searchWithStatus ("dQw4w9WgXcQ");
        EXPECT_TRUE (outcome.singleVideo);
        ASSERT_EQ (outcome.results.size(), 1u);
        EXPECT_EQ (outcome.results[0].videoId, "dQw4w9WgXcQ");
        EXPECT_EQ (outcome.results[0].title, "Known Video");
        EXPECT_EQ (site.resultsHits.load(), 0);
    }

    // Nothing answers: no made-up row, and the search says it found no site.
    const auto outcome = YouTubeService::searchWithStatus ("dQw4w9WgXcQ");
    EXPECT_FALSE (outcome.singleVideo);
    EXPECT_TRUE (outcome.results.empty());
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::unreachable);
}

namespace
{
    // A server for one misbehaviour: "silent" takes the connection and never
    // answers, "trickle" answers 200 and sends 20 bytes every 100 ms without
    // end. Its handlers end once the object goes.
    struct BadServer
    {
        // Declared before server so it outlives it; handlers read it to leave their loops.
        std::atomic<bool> stopping { false };
        // Counts requests across all three paths, which the slow test compares with the number of
        // requests it expects.
        std::atomic<int> hits { 0 };
        LoopbackServer server;
        // Members are destroyed in reverse order, so this one runs first and sets stopping while
        // the server still exists; without it the server's shutdown would wait on handlers that
        // never return.
        struct StopFirst { std::atomic<bool>& flag; ~StopFirst() { flag = true; } } stopFirst { stopping };

        explicit BadServer (bool trickle)
        {
            server.pointEndpointsHere ({ { "youtubeWeb", "" }, { "youtubeDataApi", "/youtube/v3" }, { "oembed", "/noembed" } });
            // The silent branch holds its connection open without writing anything until stopping
            // is set.
            const auto handler = [this, trickle] (const httplib::Request&, httplib::Response& res)
            {
                ++hits;
                if (! trickle)
                {
                    while (! stopping.load())
                        std::this_thread::sleep_for (std::chrono::milliseconds (20));
                    return;
                }
                // Chunked, so no length is announced; each call waits 100 ms and writes the first
                // 20 bytes of the string, and returning false once stopping is set ends the
                // stream.
                res.set_chunked_content_provider ("text/html", [this] (size_t, httplib::DataSink& sink)
                {
                    std::this_thread::sleep_for (std::chrono::milliseconds (100));
                    return ! stopping.load() && sink.write ("<div>trickle 20 b</div>", 20);
                });
            };
            // The same handler serves the page, API search and oEmbed paths, so every route the
            // service may try misbehaves in the same way.
            for (const char* path : { "/results", "/youtube/v3/search", "/noembed/embed" })
                server.server().Get (path, handler);
        }
    };

    struct SlowCase { const char* name; bool trickle; bool withKey; };
}

class YouTubeSlowServers : public ::testing::TestWithParam<SlowCase> {};

TEST_P (YouTubeSlowServers, EveryRequestEndsWithinItsTimeLimitAndSaysUnreachable)
{
    // Created first, so its endpoints are in place before any key is set or request made.
    BadServer bad (GetParam().trickle);
    if (GetParam().withKey)
    {
        ASSERT_TRUE (YouTubeService::setApiKey ("k"));
    }
    // With 1500 ms per request, one request should take about 1.5 s and two about 3 s.
    const YouTubeServiceTestAccess::ScopedTimeLimit limit (1500);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = YouTubeService::searchWithStatus ("techno set");
    const auto searchMs = juce::Time::getMillisecondCounterHiRes() - start;
    EXPECT_TRUE (outcome.results.empty());
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::unreachable);
    EXPECT_EQ (outcome.dataApi, GetParam().withKey ? YouTubeService::DataApiStatus::unreachable
                                                   : YouTubeService::DataApiStatus::notUsed);
    // With a key, the API search runs out its time and the page is then tried, so two requests
    // reach the server; without a key only the page is asked.
    const int requests = GetParam().withKey ? 2 : 1;
    EXPECT_EQ (bad.hits.load(), requests);
    // With a key the search must take between 2800 and 5500 ms; without one, between 1400 and 4000
    // ms.
    EXPECT_GE (searchMs, 1400.0 * requests) << "each request had its time";
    EXPECT_LT (searchMs, 1500.0 * requests + 2500.0) << "and no more";

    const auto lookUpStart = juce::Time::getMillisecondCounterHiRes();
    // The look-up runs against the same bad server under the same limit and must fall back to the
    // placeholder title within 4 s.
    const auto info = YouTubeService::getVideoInfo ("dQw4w9WgXcQ");
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - lookUpStart, 4000.0);
    EXPECT_EQ (info.title, "YouTube Video (dQw4w9WgXcQ)");
    // Removes the key set above, so it cannot send later tests to the data API.
    SettingsFile::remove ("youtubeApiKey");
}

INSTANTIATE_TEST_SUITE_P (Cases, YouTubeSlowServers, ::testing::Values (
    SlowCase { "Silent", false, false },
    SlowCase { "SilentWithKey", false, true },
    SlowCase { "Trickle", true, false },
    SlowCase { "TrickleWithKey", true, true }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    // A results page that does not arrive whole: the connection drops after
    // part of the announced body, the line stalls after a few bytes (the
    // connection's low-speed limit ends it, well before the request's time
    // limit), or the page is over the 16 MB bound (announced, or sent
    // without a length).
    enum class Break { drops, stalls, announcedTooLarge, sentTooLarge };
    struct BrokenAnswerCase { const char* name; Break how; YouTubeService::SearchStatus status; };
    void PrintTo (const BrokenAnswerCase& c, std::ostream* os) { *os << c.name; }
}

class YouTubeBrokenAnswers : public ::testing::TestWithParam<BrokenAnswerCase> {};

TEST_P (YouTubeBrokenAnswers, AreAFailedSearchNotAnEmptyOne)
{
    std::atomic<bool> stopping { false };
    LoopbackServer server;
    // Declared after server, so it is destroyed first and sets the flag before the server shuts
    // down, freeing a stalled provider.
    struct StopFirst { std::atomic<bool>& flag; ~StopFirst() { flag = true; } } stopFirst { stopping };
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    const auto how = GetParam().how;
    // The first 2000 bytes of a real page, so the service has begun reading valid data when the
    // answer breaks.
    const std::string start = page (resultsData ({ videos (0, 5) })).substr (0, 2000);
    server.server().Get ("/results", [&, how] (const httplib::Request&, httplib::Response& res)
    {
        // 17 << 20 is 17,825,792 bytes, over the 16 MB bound, for the announced case; the other
        // cases announce 100,000 bytes and send only 2000.
        const size_t announced = how == Break::announcedTooLarge ? (size_t) 17 << 20 : (size_t) 100000;
        if (how == Break::sentTooLarge)
        {
            // No length is announced, so only counting bytes as they come can catch the size; 64
            // KiB blocks go out until the offset passes 17 MiB, about 272 blocks.
            res.set_chunked_content_provider ("text/html", [&] (size_t offset, httplib::DataSink& sink)
            {
                static const std::string block (1 << 16, ' ');
                if (offset > ((size_t) 17 << 20) || stopping.load())
                    return false;
                return sink.write (block.data(), block.size());
            });
            return;
        }
        // The first call sends the 2000 bytes; the next either returns false at once (drops) or
        // waits for stopping (stalls), leaving the body short of its announced length.
        res.set_content_provider (announced, "text/html", [&, how] (size_t offset, size_t, httplib::DataSink& sink)
        {
            if (offset == 0)
                return sink.write (start.data(), start.size());
            if (how == Break::stalls)
                while (! stopping.load())
                    std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return false;   // the connection closes short of the announced length
        });
    });

    // Over 16 MB takes its time to arrive in a sanitizer build on a busy
    // machine; that case is about the size bound, so the request's time
    // limit is moved out of its way.
    std::optional<YouTubeServiceTestAccess::ScopedTimeLimit> roomy;
    // Only the streamed over-size case needs the 180 s limit; the others keep the default limit so
    // the timing check below means something.
    if (how == Break::sentTooLarge)
        roomy.emplace (180000);

    const auto began = juce::Time::getMillisecondCounterHiRes();
    const auto outcome = YouTubeService::searchWithStatus ("techno set");
    EXPECT_TRUE (outcome.results.empty());
    EXPECT_EQ ((int) outcome.status, (int) GetParam().status);
    if (how != Break::sentTooLarge)
    {
        // Twenty seconds is well under the default request limit, so passing shows the line itself
        // ended the request.
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - began, 20000.0) << "ended by the line, not by the time limit";
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, YouTubeBrokenAnswers, ::testing::Values (
    BrokenAnswerCase { "Drops", Break::drops, YouTubeService::SearchStatus::answerCut },
    BrokenAnswerCase { "Stalls", Break::stalls, YouTubeService::SearchStatus::answerCut },
    BrokenAnswerCase { "AnnouncedTooLarge", Break::announcedTooLarge, YouTubeService::SearchStatus::answerTooLarge },
    BrokenAnswerCase { "SentTooLarge", Break::sentTooLarge, YouTubeService::SearchStatus::answerTooLarge }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
    // A results page sent without a length, so that the connection's close
    // ends it; the server stops at `cut` (the whole page when npos).
    struct UnframedCase
    {
        const char* name;
        // Given the whole page, returns how many bytes to send; it must not exceed the page's
        // size, which the test asserts.
        std::function<size_t (const std::string& page)> cut;
        YouTubeService::SearchStatus status;
    };
    void PrintTo (const UnframedCase& c, std::ostream* os) { *os << c.name; }
}

class YouTubeUnframedPages : public ::testing::TestWithParam<UnframedCase> {};

TEST_P (YouTubeUnframedPages, ACutPageIsAFailedSearchAWholeOneIsRead)
{
    UnframedServer server;
    server.pointEndpointsHere ({ { "youtubeWeb", "" } });
    const auto whole = page (resultsData ({ videos (0, 5) }));
    // The cut is computed on this test's own page, so find positions match what the server sends.
    const auto cut = GetParam().cut (whole);
    ASSERT_LE (cut, whole.size());
    server.setBody (whole.substr (0, cut));

    const auto outcome = YouTubeService::searchWithStatus ("test");
    // One request shows a cut page is reported, not fetched again.
    EXPECT_EQ (server.requests(), 1);
    EXPECT_EQ ((int) outcome.status, (int) GetParam().status);
    // Five results are expected only when the status is found; every failed status must leave the
    // list empty.
    EXPECT_EQ (outcome.results.size(), GetParam().status == YouTubeService::SearchStatus::found ? 5u : 0u);
}

// Ending right at the first "</script>" leaves the data whole, so it is found; the cases cut
// inside a title at "Tit", one byte before the final brace, or before the data starts all count as
// answerCut rather than pageNotUnderstood, because the connection ended without a length.
INSTANTIATE_TEST_SUITE_P (Cases, YouTubeUnframedPages, ::testing::Values (
    UnframedCase { "Whole", [] (const std::string& p) { return p.size(); }, YouTubeService::SearchStatus::found },
    UnframedCase { "CutAfterTheData", [] (const std::string& p) { return p.find ("</script>"); }, YouTubeService::SearchStatus::found },
    UnframedCase { "CutHalfWay", [] (const std::string& p) { return p.size() / 2; }, YouTubeService::SearchStatus::answerCut },
    UnframedCase { "CutInsideATitle", [] (const std::string& p) { return p.find ("Title 3") + 3; }, YouTubeService::SearchStatus::answerCut },
    UnframedCase { "CutAtTheLastBrace", [] (const std::string& p) { return p.find (";\n </script>") - 1; }, YouTubeService::SearchStatus::answerCut },
    UnframedCase { "CutBeforeTheData", [] (const std::string& p) { return p.find ("var ytInitialData"); }, YouTubeService::SearchStatus::answerCut }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST (YouTubeRequests, TheTimeLimitIsThreeTimesTheConnectionTimeOut)
{
    // Three times the connection time-out: 8000 gives 24000 and 3000 gives 9000.
    EXPECT_EQ (YouTubeService::requestTimeLimitFor (8000), 24000);
    EXPECT_EQ (YouTubeService::requestTimeLimitFor (3000), 9000);
}

TEST (YouTubeDataApi, AClosedPortIsUnreachableNotAFailure)
{
    // The test kit's endpoints lead to the discard port where nothing listens.
    ASSERT_TRUE (YouTubeService::setApiKey ("k"));
    const auto outcome = YouTubeService::searchWithStatus ("techno set");
    // A closed port counts as unreachable for the API, not as a failed answer, and the page search
    // that follows is unreachable too.
    EXPECT_EQ (outcome.dataApi, YouTubeService::DataApiStatus::unreachable);
    EXPECT_EQ (outcome.status, YouTubeService::SearchStatus::unreachable);
    // Removes the key so later tests start without one.
    SettingsFile::remove ("youtubeApiKey");
}

TEST (YouTubeSearch, WithoutAKeyThePublicPageIsAsked)
{
    Site site;
    site.apiSearch = apiItems (5);
    site.resultsPage = page (resultsData ({ videos (0, 3) }));
    // The surrounding spaces are trimmed before the query is sent, and with no key stored the API
    // is never asked even though it has an answer ready.
    const auto outcome = YouTubeService::searchWithStatus ("  afro house  ");
    EXPECT_EQ (outcome.results.size(), 3u);
    EXPECT_EQ (outcome.dataApi, YouTubeService::DataApiStatus::notUsed);
    EXPECT_EQ (site.apiHits.load(), 0);
    ASSERT_EQ (site.queries.size(), 1u);
    EXPECT_EQ (site.queries[0], "afro house");
}

TEST (YouTubeSearch, AsyncDeliversOnceOnTheMessageThread)
{
    Site site;
    site.resultsPage = page (resultsData ({ videos (0, 4) }));

    int calls = 0;
    bool onMessageThread = false;
    size_t count = 0;
    // The callback records how often it ran, the list size and whether it ran on the message
    // thread.
    YouTubeService::searchAsync ("progressive house", [&] (const YouTubeService::ResultList& list)
                                 {
                                     ++calls;
                                     count = list.size();
                                     onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
                                 });
    // Zero calls right after return shows the request runs elsewhere and the result is posted
    // back.
    EXPECT_EQ (calls, 0);   // returned before any network answer
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls > 0; }, 15000));
    // Waits until background work is done, so a second delivery would already have shown up in the
    // count below.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (calls, 1);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (count, 4u);

    // An empty list also comes once, with its reason.
    int failedCalls = 0;
    // Starts as found, so only the callback can make it noResults.
    YouTubeService::SearchStatus status = YouTubeService::SearchStatus::found;
    site.resultsPage = noResultsPage();
    YouTubeService::searchAsyncWithStatus ("progressive house", [&] (const YouTubeService::SearchOutcome& o)
                                           {
                                               ++failedCalls;
                                               status = o.status;
                                           });
    ASSERT_TRUE (runMessageLoopUntil ([&] { return failedCalls > 0; }, 15000));
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (failedCalls, 1);
    EXPECT_EQ (status, YouTubeService::SearchStatus::noResults);
}

TEST (YouTubeVideoInfo, AsyncLookUpReachesTheMessageThread)
{
    Site site;
    site.oembed = R"J({"title":"Async","author_name":"A"})J";
    int calls = 0;
    YouTubeSearchResult got;
    // The check inside the callback fails the test if the result arrives on any thread other than
    // the message thread.
    YouTubeService::getVideoInfoAsync ("abcDEF12345", [&] (const YouTubeSearchResult& r)
                                       {
                                           ++calls;
                                           got = r;
                                           EXPECT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
                                       });
    // Unlike the search test, only the first delivery is awaited before checking the title.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return calls > 0; }, 10000));
    EXPECT_EQ (got.title, "Async");
}

//==============================================================================
// Audience context

namespace
{
    // Entry 0 is a continuation item to skip; related ids are makeId (900 + i); entry 1 uses a
    // simpleText title, entry 2 has no title, entry 3 uses shortBylineText and entry 4 has no
    // byline.
    std::string watchPage (int count)
    {
        juce::Array<juce::var> results;
        results.add (object ({ { "continuationItemRenderer", object ({}) } }));
        for (int i = 0; i < count; ++i)
        {
            auto* r = new juce::DynamicObject();
            r->setProperty ("videoId", makeId (900 + i));
            if (i == 1)
                r->setProperty ("title", object ({ { "simpleText", "Simple " + juce::String (i) } }));
            else if (i != 2)
                r->setProperty ("title", runs ("Related " + juce::String (i)));
            if (i == 3)
                r->setProperty ("shortBylineText", runs ("Short byline"));
            else if (i != 4)
                r->setProperty ("longBylineText", runs ("Artist " + juce::String (i)));
            results.add (object ({ { "compactVideoRenderer", juce::var (r) } }));
        }
        return page (object ({ { "contents", object ({ { "twoColumnWatchNextResults", object ({ { "secondaryResults",
                     object ({ { "secondaryResults", object ({ { "results", array (results) } }) } }) } }) } }) } }));
    }
}

TEST (YouTubeAudience, RelatedEntriesAreReadOnceAndCached)
{
    Site site;
    site.watchPage = watchPage (12);
    // The joiner between title and channel is a space, an em dash and a space, written as UTF-8
    // bytes.
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");

    // Twelve related entries exist but 8 are asked for; the untitled entry 2 is dropped, so
    // entries 3 and 4 move up to places 2 and 3.
    const auto related = YouTubeService::getAudienceSignals ("https://www.youtube.com/watch?v=abcDEF12345", 8);
    ASSERT_EQ (related.size(), 8);
    EXPECT_EQ (related[0], "Related 0" + dash + "Artist 0");
    EXPECT_EQ (related[1], "Simple 1" + dash + "Artist 1");
    EXPECT_EQ (related[2], "Related 3" + dash + "Short byline");   // the untitled one is skipped
    EXPECT_EQ (related[3], "Related 4");                          // no channel
    EXPECT_EQ (site.watchHits.load(), 1);

    // A bare id and a smaller count are served from the cache filled by the link above, so no new
    // watch fetch is made.
    const auto again = YouTubeService::getAudienceSignals ("abcDEF12345", 3);
    EXPECT_EQ (again.size(), 3);
    EXPECT_EQ (again[0], related[0]);
    EXPECT_EQ (site.watchHits.load(), 1);

    // A count of zero and an invalid id both give empty lists without a request.
    EXPECT_TRUE (YouTubeService::getAudienceSignals ("abcDEF12345", 0).isEmpty());
    EXPECT_TRUE (YouTubeService::getAudienceSignals ("../../x", 8).isEmpty());
    EXPECT_EQ (site.watchHits.load(), 1);
}

TEST (YouTubeAudience, AFailedFetchIsTriedAgain)
{
    Site site;
    site.watchPage = "<html>consent</html>";
    // The cache lives across tests, so each audience test uses its own id; a page with no data
    // gives nothing and is not cached.
    EXPECT_TRUE (YouTubeService::getAudienceSignals ("abcDEF12346", 8).isEmpty());
    site.watchPage = watchPage (2);
    // The second call fetches again and reads the two related entries now served.
    EXPECT_EQ (YouTubeService::getAudienceSignals ("abcDEF12346", 8).size(), 2);
    EXPECT_EQ (site.watchHits.load(), 2);
}

TEST (YouTubeAudience, ContextJoinsRelatedAndTags)
{
    Site site;
    // The tags request needs a stored key; without one no tags are asked for.
    ASSERT_TRUE (YouTubeService::setApiKey ("tag-key"));
    site.watchPage = watchPage (10);
    // " house " is trimmed, the empty and blank tags are dropped and 128 becomes "128"; adding t0
    // to t11 makes 15 usable tags.
    juce::Array<juce::var> tags { " house ", "", "  ", 128, "deep" };
    for (int i = 0; i < 12; ++i)
        tags.add ("t" + juce::String (i));
    site.apiVideos = juce::JSON::toString (object ({ { "items", array ({ object ({ { "snippet", object ({ { "tags", array (tags) } }) } }) }) } })).toStdString();

    const auto context = YouTubeService::fetchAudienceContext ("abcDEF12347");
    // Ten related entries exist and 8 come back, the count this call asks for.
    EXPECT_EQ (context.related.size(), 8);
    ASSERT_EQ (context.tags.size(), 10);
    EXPECT_EQ (context.tags[0], "house");
    EXPECT_EQ (context.tags[1], "128");
    EXPECT_EQ (context.tags[2], "deep");
    // The cap of 10 keeps house, 128, deep and t0 to t6, so the tenth tag is "t6".
    EXPECT_EQ (context.tags[9], "t6");
    EXPECT_EQ (site.keys.back(), "tag-key");

    const auto again = YouTubeService::fetchAudienceContext ("abcDEF12347");
    EXPECT_EQ (again.tags, context.tags);
    // The second call is answered from the cache for both tags and related entries.
    EXPECT_EQ (site.videoHits.load(), 1);
    EXPECT_EQ (site.watchHits.load(), 1);
}

TEST (YouTubeAudience, NoKeyNoTagsAndPrefetchFillsTheCache)
{
    Site site;
    site.watchPage = watchPage (3);
    // No key is stored, so tags are empty and no request is made.
    EXPECT_TRUE (YouTubeService::getVideoTags ("abcDEF12348").isEmpty());
    EXPECT_EQ (site.videoHits.load(), 0);

    YouTubeService::prefetchAudienceSignals ("abcDEF12348");
    // The prefetch runs in the background, so the cache is polled through the test access until
    // the id appears.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return YouTubeServiceTestAccess::relatedCached ("abcDEF12348"); }, 10000));
    EXPECT_EQ (site.watchHits.load(), 1);
    // Once the entries are cached, a look-up and another prefetch ask nothing.
    EXPECT_EQ (YouTubeService::getAudienceSignals ("abcDEF12348", 8).size(), 2);
    YouTubeService::prefetchAudienceSignals ("abcDEF12348");
    // The invalid id must be dropped before any request is made.
    YouTubeService::prefetchAudienceSignals ("not an id");
    // Waits for any prefetch still running before the hit count is checked.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (site.watchHits.load(), 1);
}

//==============================================================================
// Settings

TEST (YouTubeSettings, TheKeyIsStoredOnlyProtected)
{
    // The key is trimmed, then stored only in protected form with the prefix, and its text appears
    // neither in the value nor anywhere in the settings file.
    ASSERT_TRUE (YouTubeService::setApiKey ("  AIzaSecret123  "));
    const auto stored = SettingsFile::readString ("youtubeApiKey");
    EXPECT_TRUE (stored.startsWith ("dpapi:"));
    EXPECT_FALSE (stored.contains ("AIzaSecret123"));
    EXPECT_FALSE (getSettingsFile().loadFileAsString().contains ("AIzaSecret123"));
    EXPECT_EQ (YouTubeService::getApiKey(), "AIzaSecret123");
    EXPECT_TRUE (YouTubeService::hasApiKey());

    // A blank key removes the setting rather than storing an empty value.
    ASSERT_TRUE (YouTubeService::setApiKey ("   "));
    EXPECT_TRUE (SettingsFile::read ("youtubeApiKey").isVoid());
    EXPECT_FALSE (YouTubeService::hasApiKey());
}

TEST (YouTubeSettings, APlainKeyIsUsedAndStoredAgainProtected)
{
    // A plain value written straight to the settings stands for a key stored before protection was
    // used.
    ASSERT_TRUE (SettingsFile::write ("youtubeApiKey", " legacy-plain "));
    EXPECT_EQ (YouTubeService::getApiKey(), "legacy-plain");
    // Reading it on the message thread rewrote the stored value in protected form, and
    // ProtectedKey can read that form back to the trimmed key.
    const auto stored = SettingsFile::readString ("youtubeApiKey");
    EXPECT_TRUE (stored.startsWith ("dpapi:"));
    EXPECT_EQ (ProtectedKey::fromStoredForm (stored), "legacy-plain");
    EXPECT_EQ (YouTubeService::getApiKey(), "legacy-plain");
}

TEST (YouTubeSettings, APlainKeyReadOnAWorkerIsStoredAgainOnTheMessageThread)
{
    ASSERT_TRUE (SettingsFile::write ("youtubeApiKey", "worker-plain"));
    juce::String seen;
    // Read on a worker thread; the key is returned at once, but the rewrite is not done from this
    // thread.
    std::thread worker ([&] { seen = YouTubeService::getApiKey(); });
    worker.join();
    EXPECT_EQ (seen, "worker-plain");
    EXPECT_EQ (SettingsFile::readString ("youtubeApiKey"), "worker-plain");   // not rewritten off the message thread
    // The rewrite is posted to the message thread, so running the loop lets the protected form
    // appear.
    ASSERT_TRUE (runMessageLoopUntil ([] { return SettingsFile::readString ("youtubeApiKey").startsWith ("dpapi:"); }, 5000));
    EXPECT_EQ (YouTubeService::getApiKey(), "worker-plain");
}

TEST (YouTubeSettings, AKeyThatCannotBeProtectedIsNotStored)
{
    ASSERT_TRUE (YouTubeService::setApiKey ("old-key"));
    const auto before = SettingsFile::readString ("youtubeApiKey");

    // A key file that cannot exist: protection fails.
    const auto blocker = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("blocker");
    // A plain file where a folder should be, so no key file can be made beneath it.
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    SecretProtector::setKeyFileForTesting (blocker.getChildFile ("secret.key"));
    // With protection failing, the new key is refused and the old protected value stays as it was.
    EXPECT_FALSE (YouTubeService::setApiKey ("new-key"));
    EXPECT_EQ (SettingsFile::readString ("youtubeApiKey"), before);
    EXPECT_FALSE (getSettingsFile().loadFileAsString().contains ("new-key"));

    // A plain legacy key is then left as it is rather than lost.
    ASSERT_TRUE (SettingsFile::write ("youtubeApiKey", "plain-legacy"));
    // The plain key is still returned and, since it cannot be protected now, left stored as plain
    // text rather than removed.
    EXPECT_EQ (YouTubeService::getApiKey(), "plain-legacy");
    EXPECT_EQ (SettingsFile::readString ("youtubeApiKey"), "plain-legacy");
    // Puts back the default key file so later tests can protect keys again.
    SecretProtector::setKeyFileForTesting ({});
}

TEST (YouTubeSettings, AKeyFromAnotherUserReadsAsNone)
{
    // The prefix is followed by Base64 of text that was never protected for this user, so reading
    // it must give no key.
    ASSERT_TRUE (SettingsFile::write ("youtubeApiKey", "dpapi:" + juce::Base64::toBase64 ("sealed elsewhere, not here at all")));
    EXPECT_TRUE (YouTubeService::getApiKey().isEmpty());
    EXPECT_FALSE (YouTubeService::hasApiKey());
    // After the prefix the text is not Base64 at all, and this too must read as no key.
    ASSERT_TRUE (SettingsFile::write ("youtubeApiKey", "dpapi:%%%not base64"));
    EXPECT_FALSE (YouTubeService::hasApiKey());
}

TEST (YouTubeSettings, PlaybackModeAutoplayAndDownloads)
{
    // With no settings file, audio mode and autoplay are on and saving downloads is off.
    EXPECT_TRUE (YouTubeService::isAudioPlaybackMode());   // no settings file
    EXPECT_TRUE (YouTubeService::getAutoplay());
    EXPECT_FALSE (YouTubeService::getSaveDownloadedTracks());

    // The mode compare ignores case, and any word other than audio, including an unknown one,
    // means video.
    for (const auto& [text, audio] : std::vector<std::pair<const char*, bool>> { { "audio", true }, { "AuDiO", true }, { "video", false }, { "vinyl", false } })
    {
        ASSERT_TRUE (SettingsFile::write ("youtubePlaybackMode", text));
        EXPECT_EQ (YouTubeService::isAudioPlaybackMode(), audio) << text;
    }
    YouTubeService::setPlaybackMode (true);
    EXPECT_EQ (SettingsFile::readString ("youtubePlaybackMode"), "audio");
    YouTubeService::setPlaybackMode (false);
    EXPECT_EQ (SettingsFile::readString ("youtubePlaybackMode"), "video");

    YouTubeService::setAutoplay (false);
    EXPECT_FALSE (YouTubeService::getAutoplay());
    YouTubeService::setSaveDownloadedTracks (true);
    EXPECT_TRUE (YouTubeService::getSaveDownloadedTracks());

    // The default is a fixed two-level subfolder of the user's music directory, used both when
    // nothing is stored and when the stored path is blank.
    const auto musicDefault = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Dravik").getChildFile ("Downloads");
    EXPECT_EQ (YouTubeService::getDefaultDownloadsFolder(), musicDefault);
    EXPECT_EQ (YouTubeService::getDownloadsFolder(), musicDefault);
    ASSERT_TRUE (SettingsFile::write ("downloadsFolder", "   "));
    EXPECT_EQ (YouTubeService::getDownloadsFolder(), musicDefault);
    const auto chosen = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("my tracks");
    // The full path is stored as given, and the folder is not created by setting it.
    YouTubeService::setDownloadsFolder (chosen);
    EXPECT_EQ (SettingsFile::readString ("downloadsFolder"), chosen.getFullPathName());
    EXPECT_EQ (YouTubeService::getDownloadsFolder(), chosen);
    EXPECT_FALSE (chosen.exists());
}

TEST (YouTubeDataApi, ARedirectIsNotFollowedWithTheKey)
{
    LoopbackServer elsewhere;
    std::atomic<int> elsewhereHits { 0 };
    // Answers any path with a valid API list, so any request that reached it would be counted.
    elsewhere.server().Get (R"(/.*)", [&] (const httplib::Request&, httplib::Response& res)
                            {
                                ++elsewhereHits;
                                res.set_content (apiItems (2), "application/json");
                            });

    LoopbackServer api;
    api.server().Get (R"(/.*)", [&] (const httplib::Request& req, httplib::Response& res)
                      {
                          // Sends every request on with its full target, query string and key
                          // included, so following the redirect would hand the key to the other
                          // server.
                          res.set_redirect (elsewhere.url() + req.target);
                      });
    api.pointEndpointsHere ({ { "youtubeDataApi", "/youtube/v3" } });

    ASSERT_TRUE (YouTubeService::setApiKey ("secret-key"));
    // Both the search and the tags request must stop at the redirect, return nothing and leave the
    // other server with no hits.
    EXPECT_TRUE (YouTubeService::searchWithDataApi ("q", "secret-key").empty());
    EXPECT_TRUE (YouTubeService::getVideoTags ("abcDEF1234x").isEmpty());
    EXPECT_EQ (elsewhereHits.load(), 0);
}
