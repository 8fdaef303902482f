#include "online/YouTubeService.h"

#include "common/BackgroundWork.h"
#include "common/DownloadsFolder.h"
#include "common/JsonReader.h"
#include "common/ProtectedKey.h"
#include "common/SettingsFile.h"
#include "common/YouTubeVideoId.h"
#include "online/Endpoints.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace
{
    const char* const shortLinkMarker = "youtu.be/";
}

juce::String YouTubeService::extractVideoId (const juce::String& idOrLink)
{
    const auto text = idOrLink.trim();
    if (text.isEmpty())
        return {};

    if (YouTubeVideoId::isValid (text))
        return text;

    // The first marker that yields an id wins; an id taken from a link is held
    // to the same alphabet as a bare one, since it ends up in addresses, file
    // names and cache keys.
    for (const char* marker : { "v=", shortLinkMarker, "/shorts/", "/embed/", "/live/" })
    {
        const int at = text.indexOf (marker);
        if (at < 0)
            continue;

        auto rest = text.substring (at + (int) std::strlen (marker));
        const int cut = rest.indexOfAnyOf ("&?/");
        if (cut >= 0)
            rest = rest.substring (0, cut);

        if (rest.length() > 10)
        {
            const auto id = rest.substring (0, 11);
            if (YouTubeVideoId::isValid (id))
                return id;
        }
    }
    return {};
}

juce::String YouTubeService::sanitizeFileName (const juce::String& text)
{
    // Control characters (line breaks, NUL) have no place in a file name.
    juce::String printable;
    for (auto c : text)
        printable << (c < 0x20 || c == 0x7f ? (juce::juce_wchar) ' ' : c);

    auto name = printable.replace ("/", "-")
                    .replace (":", "-")
                    .replace ("\\", "-")
                    .replace ("*", " ")
                    .replace ("?", " ")
                    .replace ("\"", "'")
                    .replace ("<", " ")
                    .replace (">", " ")
                    .replace ("|", "-")
                    .trim();
    // File names are limited to 255 bytes: keep whole characters up to a
    // margin that leaves room for the extension and a numbered suffix.
    constexpr size_t maxNameBytes = 200;
    if (name.getNumBytesAsUTF8() > maxNameBytes)
    {
        juce::String shorter;
        for (auto c : name)
        {
            if ((shorter + juce::String::charToString (c)).getNumBytesAsUTF8() > maxNameBytes)
                break;
            shorter += juce::String::charToString (c);
        }
        name = shorter.trim();
    }

    if (name.isEmpty() || name.containsOnly ("."))
        return "Track";
    return name;
}

juce::String YouTubeService::getThumbnailUrl (const juce::String& videoId)
{
    if (! YouTubeVideoId::isValid (videoId))
        return {};
    return Endpoints::get ("thumbnails") + "/vi/" + videoId + "/mqdefault.jpg";
}

juce::String YouTubeService::getWatchPageUrl (const juce::String& videoId)
{
    if (! YouTubeVideoId::isValid (videoId))
        return {};
    return Endpoints::get ("youtubeWeb") + "/watch?v=" + videoId;
}

//==============================================================================
// Network

namespace
{
    constexpr int pageTimeoutMs = 8000;
    constexpr int apiTimeoutMs = 8000;
    constexpr int oembedTimeoutMs = 3000;
    constexpr int maxScrapedResults = 20;

    // A results or watch page is about 1 MB; an API answer far less. Anything
    // beyond these is not what we asked for.
    constexpr size_t maxPageBytes = 16u * 1024u * 1024u;
    constexpr size_t maxApiBytes = 2u * 1024u * 1024u;

    const char* const browserHeaders =
        "User-Agent: Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/122.0.0.0 Safari/537.36\r\n"
        "Accept-Language: es,en-US;q=0.9,en;q=0.8\r\n";

    struct HttpAnswer
    {
        bool opened = false;      // an answer arrived in time (see the two below)
        bool timedOut = false;    // the request ran out of its time
        bool cut = false;         // the body broke off: the line stalled or the connection dropped
        bool tooLarge = false;    // the body is (or is announced) over the size bound
        int status = 0;
        juce::String body;
    };

    // Ends a request that is still running at its deadline: a server that
    // sends a few bytes a second passes the connection's own low-speed
    // check and could hold a request for hours. WebInputStream::cancel is
    // made to end a blocking read from another thread.
    class RequestDeadline
    {
    public:
        RequestDeadline (juce::WebInputStream& s, int limitMs)
            : stream (s), watcher ([this, limitMs] { watch (limitMs); })
        {
        }

        ~RequestDeadline()
        {
            {
                std::lock_guard<std::mutex> l (lock);
                done = true;
            }
            wake.notify_all();
            watcher.join();
        }

        bool expired() const noexcept { return fired.load(); }

    private:
        void watch (int limitMs)
        {
            std::unique_lock<std::mutex> l (lock);
            if (wake.wait_for (l, std::chrono::milliseconds (limitMs), [this] { return done; }))
                return;
            fired = true;
            stream.cancel();
        }

        juce::WebInputStream& stream;
        std::mutex lock;
        std::condition_variable wake;
        bool done = false;
        std::atomic<bool> fired { false };
        std::thread watcher;   // last: starts once everything above exists
    };

    // One GET. Only addresses the endpoints table allows go out, and no
    // redirect is followed: a redirect could lead the request (and an API key
    // in its address) to a host nobody chose. The whole request, answer and
    // body included, has a time limit, and the body a size limit; a body
    // larger than that is refused (empty), not cut.
    HttpAnswer httpGet (const juce::String& address, int timeoutMs, const juce::String& headers, size_t maxBytes)
    {
        HttpAnswer answer;
        if (! Endpoints::isAllowed (address))
            return answer;

        juce::WebInputStream stream (juce::URL::createWithoutParsing (address), false);
        stream.withExtraHeaders (headers).withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        RequestDeadline deadline (stream, YouTubeService::requestTimeLimitFor (timeoutMs));

        // As URL::createInputStream does: a refused connection "connects"
        // and reports the error afterwards. An answer that began (it has a
        // status) and broke off already is read on and found cut below.
        if (! stream.connect (nullptr) || (stream.isError() && stream.getStatusCode() <= 0) || deadline.expired())
        {
            answer.timedOut = deadline.expired();
            return answer;
        }
        answer.status = stream.getStatusCode();

        juce::MemoryOutputStream bytes;
        juce::HeapBlock<char> buffer (16384);
        bool tooLarge = stream.getTotalLength() > (juce::int64) maxBytes;
        while (! tooLarge && ! deadline.expired())
        {
            const auto n = stream.read (buffer.get(), 16384);
            if (n <= 0)
                break;
            if (bytes.getDataSize() + (size_t) n > maxBytes)
                tooLarge = true;
            else
                bytes.write (buffer.get(), (size_t) n);
        }

        if (deadline.expired())
        {
            answer.timedOut = true;
            return answer;
        }
        answer.opened = true;
        answer.tooLarge = tooLarge;
        // The connection's low-speed limit or a dropped connection ends the
        // body early; what came is not the page and is not read.
        answer.cut = ! tooLarge
                     && (stream.isError()
                         || (stream.getTotalLength() >= 0 && (juce::int64) bytes.getDataSize() < stream.getTotalLength()));
        if (! tooLarge && ! answer.cut)
            answer.body = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getDataSize());
        return answer;
    }

    juce::var parseJson (const juce::String& text, size_t maxBytes)
    {
        JsonReader::Limits limits;
        limits.maxBytes = maxBytes;
        limits.maxDepth = 256;   // the page data nests deeply
        auto result = JsonReader::parse (text, limits);
        return result.ok() ? result.value : juce::var();
    }

    juce::String escapeParameter (const juce::String& text)
    {
        return juce::URL::addEscapeChars (text, true, true);
    }

    // True when the text stops before the value it starts with is closed:
    // an object, an array or a string is still open at its end.
    bool endsInsideValue (const juce::String& text)
    {
        int depth = 0;
        bool inString = false, escaped = false;
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        {
            const auto c = *p;
            if (inString)
            {
                if (escaped)
                    escaped = false;
                else if (c == '\\')
                    escaped = true;
                else if (c == '"')
                    inString = false;
            }
            else if (c == '"')
                inString = true;
            else if (c == '{' || c == '[')
                ++depth;
            else if ((c == '}' || c == ']') && --depth <= 0)
                return false;
        }
        return true;
    }

    // An HTML document that stops before its end tag.
    bool isUnfinishedHtml (const juce::String& page)
    {
        const auto start = page.substring (0, 64).trimStart();
        return (start.startsWithIgnoreCase ("<!DOCTYPE html") || start.startsWithIgnoreCase ("<html"))
               && ! page.containsIgnoreCase ("</html>");
    }

    struct PageData
    {
        juce::var data;     // the page data object; void when there is none or it does not parse
        bool cut = false;   // the page stops before its data does (or, without data, before its end)
    };

    // The page data the site embeds in its pages ("ytInitialData = {...};"
    // inside a script element). An answer sent without a length ends when
    // the connection closes, so a page cut there arrives looking whole: data
    // that does not reach its end is told apart from data that is not JSON.
    PageData readPageData (const juce::String& page)
    {
        PageData out;
        int at = page.indexOf ("var ytInitialData = {");
        if (at < 0)
            at = page.indexOf ("ytInitialData = {");
        if (at < 0)
        {
            out.cut = isUnfinishedHtml (page);
            return out;
        }

        const int brace = page.indexOfChar (at, '{');
        const int scriptEnd = page.indexOf (brace, "</script>");
        int last = (scriptEnd < 0 ? page.length() : scriptEnd) - 1;
        while (last >= brace && juce::String ("\t\n\r ;").containsChar (page[last]))
            --last;
        const auto text = page.substring (brace, last + 1);

        JsonReader::Limits limits;
        limits.maxBytes = maxPageBytes;
        limits.maxDepth = 256;   // the page data nests deeply
        const auto parsed = JsonReader::parse (text, limits);
        if (parsed.ok() && parsed.value.isObject())
            out.data = parsed.value;
        else
            out.cut = parsed.outcome == JsonReader::Outcome::malformed && endsInsideValue (text);
        return out;
    }

    // The text of the first run of a "runs" array, or empty.
    juce::String firstRunText (const juce::var& textObject)
    {
        if (const auto* runs = textObject["runs"].getArray())
            if (! runs->isEmpty())
                return runs->getReference (0)["text"].toString();
        return {};
    }

    bool hasRuns (const juce::var& textObject)
    {
        const auto* runs = textObject["runs"].getArray();
        return runs != nullptr && ! runs->isEmpty();
    }

    juce::String titleOf (const juce::var& renderer)
    {
        const auto& title = renderer["title"];
        return hasRuns (title) ? firstRunText (title) : title["simpleText"].toString();
    }

    YouTubeSearchResult placeholderResult (const juce::String& id, int seconds, const juce::String& text)
    {
        YouTubeSearchResult r;
        r.videoId = id;
        r.thumbnailUrl = YouTubeService::getThumbnailUrl (id);
        r.durationSeconds = seconds;
        r.durationText = text;
        return r;
    }

    YouTubeService::DataApiStatus classifyDataApiError (int httpStatus, const juce::var& error)
    {
        juce::StringArray reasons;
        if (const auto* errors = error["errors"].getArray())
            for (const auto& e : *errors)
                reasons.add (e["reason"].toString());
        if (const auto* details = error["details"].getArray())
            for (const auto& d : *details)
                reasons.add (d["reason"].toString());
        reasons.add (error["status"].toString());

        for (const auto& r : reasons)
            if (r.containsIgnoreCase ("quota") || r.containsIgnoreCase ("dailyLimit") || r.containsIgnoreCase ("rateLimit"))
                return YouTubeService::DataApiStatus::quotaExceeded;

        const int code = error["code"].isVoid() ? httpStatus : (int) error["code"];
        for (const auto& r : reasons)
            if (r.containsIgnoreCase ("key") || r.containsIgnoreCase ("forbidden") || r.containsIgnoreCase ("PERMISSION_DENIED"))
                return YouTubeService::DataApiStatus::keyRejected;
        if (code == 400 || code == 401 || code == 403)
            return YouTubeService::DataApiStatus::keyRejected;
        return YouTubeService::DataApiStatus::failed;
    }

    struct DataApiSearch
    {
        YouTubeService::ResultList results;
        YouTubeService::DataApiStatus status = YouTubeService::DataApiStatus::failed;
    };

    DataApiSearch runDataApiSearch (const juce::String& query, const juce::String& apiKey)
    {
        DataApiSearch out;
        const auto base = Endpoints::get ("youtubeDataApi");
        if (base.isEmpty() || apiKey.isEmpty())
            return out;

        const auto address = base + "/search?part=snippet&type=video&maxResults=20&q=" + escapeParameter (query)
                             + "&key=" + escapeParameter (apiKey);
        const auto answer = httpGet (address, apiTimeoutMs, {}, maxApiBytes);
        if (! answer.opened)
        {
            out.status = YouTubeService::DataApiStatus::unreachable;
            return out;
        }

        const auto json = parseJson (answer.body, maxApiBytes);
        if (! json.isObject())
            return out;

        if (json.hasProperty ("error"))
        {
            out.status = classifyDataApiError (answer.status, json["error"]);
            return out;
        }

        out.status = YouTubeService::DataApiStatus::ok;
        if (const auto* items = json["items"].getArray())
        {
            for (const auto& item : *items)
            {
                const auto& idValue = item["id"]["videoId"];
                const auto id = idValue.toString();
                if (! idValue.isString() || ! YouTubeVideoId::isValid (id))
                    continue;
                auto r = placeholderResult (id, 210, "3:30");
                r.title = item["snippet"]["title"].toString();
                r.channel = item["snippet"]["channelTitle"].toString();
                out.results.push_back (std::move (r));
            }
        }
        return out;
    }

    struct PageSearch
    {
        YouTubeService::ResultList results;
        YouTubeService::SearchStatus status = YouTubeService::SearchStatus::unreachable;
    };

    PageSearch runPageSearch (const juce::String& query)
    {
        PageSearch out;
        const auto base = Endpoints::get ("youtubeWeb");
        if (base.isEmpty())
            return out;

        const auto answer = httpGet (base + "/results?search_query=" + escapeParameter (query), pageTimeoutMs,
                                     browserHeaders, maxPageBytes);
        if (! answer.opened)
            return out;
        if (answer.cut || answer.tooLarge)
        {
            out.status = answer.cut ? YouTubeService::SearchStatus::answerCut : YouTubeService::SearchStatus::answerTooLarge;
            return out;
        }

        // A page whose data breaks off is a page that broke off.
        const auto page = readPageData (answer.body);
        if (page.cut)
        {
            out.status = YouTubeService::SearchStatus::answerCut;
            return out;
        }

        // Something answered: an empty body, a redirect to a consent page or
        // an error page all count as a page we could not read.
        out.status = YouTubeService::SearchStatus::pageNotUnderstood;
        const auto& data = page.data;
        const auto* sections = data["contents"]["twoColumnSearchResultsRenderer"]["primaryContents"]
                                   ["sectionListRenderer"]["contents"].getArray();
        if (sections == nullptr)
            return out;

        bool sawItemList = false;
        for (const auto& section : *sections)
        {
            if ((int) out.results.size() >= maxScrapedResults)
                break;
            const auto* items = section["itemSectionRenderer"]["contents"].getArray();
            if (items == nullptr)
                continue;
            sawItemList = true;

            for (const auto& item : *items)
            {
                if ((int) out.results.size() >= maxScrapedResults)
                    break;
                if (! item.hasProperty ("videoRenderer"))
                    continue;

                const auto& video = item["videoRenderer"];
                const auto id = video["videoId"].toString();
                if (! video["videoId"].isString() || ! YouTubeVideoId::isValid (id))
                    continue;

                auto r = placeholderResult (id, 180, "3:00");
                r.title = titleOf (video);
                if (r.title.isEmpty())
                    r.title = "YouTube Video (" + id + ")";

                if (hasRuns (video["ownerText"]))
                    r.channel = firstRunText (video["ownerText"]);
                else if (hasRuns (video["longBylineText"]))
                    r.channel = firstRunText (video["longBylineText"]);
                else
                    r.channel = "YouTube Creator";

                const auto length = video["lengthText"]["simpleText"].toString();
                if (length.isNotEmpty())
                {
                    r.durationText = length;
                    const auto parts = juce::StringArray::fromTokens (length, ":", {});
                    if (parts.size() == 2)
                        r.durationSeconds = parts[0].getIntValue() * 60 + parts[1].getIntValue();
                    else if (parts.size() == 3)
                        r.durationSeconds = parts[0].getIntValue() * 3600 + parts[1].getIntValue() * 60 + parts[2].getIntValue();
                    else
                        r.durationSeconds = 180;
                }
                out.results.push_back (std::move (r));
            }
        }

        if (! out.results.empty())
            out.status = YouTubeService::SearchStatus::found;
        else if (sawItemList)
            out.status = YouTubeService::SearchStatus::noResults;
        return out;
    }
}

void YouTubeService::searchAsync (const juce::String& query, std::function<void (const ResultList&)> onResults)
{
    searchAsyncWithStatus (query, [onResults = std::move (onResults)] (const SearchOutcome& outcome)
                           {
                               if (onResults)
                                   onResults (outcome.results);
                           });
}

void YouTubeService::searchAsyncWithStatus (const juce::String& query, std::function<void (const SearchOutcome&)> onOutcome)
{
    BackgroundWork::launch ([query, onOutcome = std::move (onOutcome)]
                          {
                              auto outcome = searchWithStatus (query);
                              juce::MessageManager::callAsync ([onOutcome, outcome = std::move (outcome)]
                                                               {
                                                                   if (onOutcome)
                                                                       onOutcome (outcome);
                                                               });
                          });
}

YouTubeService::ResultList YouTubeService::search (const juce::String& query)
{
    return searchWithStatus (query).results;
}

YouTubeService::SearchOutcome YouTubeService::searchWithStatus (const juce::String& query)
{
    SearchOutcome outcome;
    const auto text = query.trim();
    if (text.isEmpty())
        return outcome;

    const auto id = extractVideoId (text);
    if (id.isNotEmpty())
    {
        // A link names its video. A bare word of eleven id characters may be
        // an id or just a word ("underground", "electronica"): it is that
        // video only when the look-up knows it, and searched for otherwise.
        YouTubeSearchResult info;
        const bool known = lookUpVideo (id, info);
        if (known || ! YouTubeVideoId::isValid (text))
        {
            outcome.results.push_back (info);
            outcome.status = SearchStatus::found;
            outcome.singleVideo = true;
            return outcome;
        }
    }

    const auto key = getApiKey();
    if (key.isNotEmpty())
    {
        auto api = runDataApiSearch (text, key);
        outcome.dataApi = api.status;
        if (! api.results.empty())
        {
            outcome.results = std::move (api.results);
            outcome.status = SearchStatus::found;
            return outcome;
        }
    }

    auto page = runPageSearch (text);
    outcome.results = std::move (page.results);
    outcome.status = page.status;
    return outcome;
}

YouTubeService::ResultList YouTubeService::searchWithDataApi (const juce::String& query, const juce::String& apiKey)
{
    return runDataApiSearch (query, apiKey).results;
}

YouTubeService::ResultList YouTubeService::searchByScraping (const juce::String& query)
{
    return runPageSearch (query).results;
}

YouTubeSearchResult YouTubeService::getVideoInfo (const juce::String& idOrLink)
{
    YouTubeSearchResult r;
    lookUpVideo (idOrLink, r);
    return r;
}

bool YouTubeService::lookUpVideo (const juce::String& idOrLink, YouTubeSearchResult& r)
{
    const auto id = extractVideoId (idOrLink);

    r = placeholderResult (id, 210, "3:30");
    r.title = "YouTube Video (" + id + ")";
    r.channel = "YouTube";

    // Without a valid id there is nothing to ask about; the empty videoId
    // tells the caller so.
    if (id.isEmpty())
    {
        r.title = "YouTube Video";
        return false;
    }

    const auto oembed = Endpoints::get ("oembed");
    if (oembed.isEmpty())
        return false;

    const auto answer = httpGet (oembed + "/embed?url=" + escapeParameter (getWatchPageUrl (id)), oembedTimeoutMs, {}, maxApiBytes);
    if (! answer.opened || answer.status < 200 || answer.status > 299)
        return false;

    const auto json = parseJson (answer.body, maxApiBytes);
    if (! json.isObject())
        return false;

    const auto title = json["title"].toString();
    const auto author = json["author_name"].toString();
    if (title.isNotEmpty())
        r.title = title;
    if (author.isNotEmpty())
        r.channel = author;
    return title.isNotEmpty();
}

std::atomic<int>& YouTubeService::requestTimeLimitOverrideMs()
{
    static std::atomic<int> limit { 0 };
    return limit;
}

int YouTubeService::requestTimeLimitFor (int connectionTimeoutMs)
{
    // Three times the connection time-out: room for a slow line, not for a
    // server that trickles its answer.
    const int override = requestTimeLimitOverrideMs().load();
    return override > 0 ? override : 3 * connectionTimeoutMs;
}

void YouTubeService::getVideoInfoAsync (const juce::String& idOrLink, std::function<void (const YouTubeSearchResult&)> onInfo)
{
    BackgroundWork::launch ([idOrLink, onInfo = std::move (onInfo)]
                          {
                              auto info = getVideoInfo (idOrLink);
                              juce::MessageManager::callAsync ([onInfo, info]
                                                               {
                                                                   if (onInfo)
                                                                       onInfo (info);
                                                               });
                          });
}

juce::String YouTubeService::fetchPageWithBrowserHeaders (const juce::String& url)
{
    return httpGet (url, pageTimeoutMs, browserHeaders, maxPageBytes).body;
}

juce::StringArray YouTubeService::getAudienceSignals (const juce::String& idOrLink, int maxCount)
{
    const auto id = extractVideoId (idOrLink);
    if (id.isEmpty() || maxCount <= 0)
        return {};

    auto& cache = getMetadataCache();
    {
        std::lock_guard<std::mutex> lock (cache.lock);
        const auto found = cache.relatedById.find (id.toStdString());
        if (found != cache.relatedById.end())
        {
            juce::StringArray first;
            for (int i = 0; i < found->second.size() && i < maxCount; ++i)
                first.add (found->second[i]);
            return first;
        }
    }

    const auto data = readPageData (fetchPageWithBrowserHeaders (getWatchPageUrl (id))).data;
    if (! data.isObject())
        return {};

    const auto* results = data["contents"]["twoColumnWatchNextResults"]["secondaryResults"]["secondaryResults"]["results"].getArray();
    if (results == nullptr)
        return {};

    juce::StringArray related;
    for (const auto& element : *results)
    {
        if (related.size() >= maxCount)
            break;
        const auto& renderer = element["compactVideoRenderer"];
        if (! renderer.isObject())
            continue;
        const auto title = titleOf (renderer);
        if (title.isEmpty())
            continue;
        const auto channel = getBylineText (renderer);
        related.add (channel.isEmpty() ? title : title + juce::String::fromUTF8 (" \xe2\x80\x94 ") + channel);
    }

    {
        std::lock_guard<std::mutex> lock (cache.lock);
        cache.relatedById[id.toStdString()] = related;
    }
    return related;
}

juce::StringArray YouTubeService::getVideoTags (const juce::String& idOrLink)
{
    const auto id = extractVideoId (idOrLink);
    const auto key = getApiKey();
    if (id.isEmpty() || key.isEmpty())
        return {};

    auto& cache = getMetadataCache();
    {
        std::lock_guard<std::mutex> lock (cache.lock);
        const auto found = cache.tagsById.find (id.toStdString());
        if (found != cache.tagsById.end())
            return found->second;
    }

    const auto base = Endpoints::get ("youtubeDataApi");
    if (base.isEmpty())
        return {};
    const auto answer = httpGet (base + "/videos?part=snippet&id=" + id + "&key=" + escapeParameter (key),
                                 apiTimeoutMs, {}, maxApiBytes);
    if (! answer.opened)
        return {};

    const auto json = parseJson (answer.body, maxApiBytes);
    const auto* items = json["items"].getArray();
    if (! json.isObject() || items == nullptr || items->isEmpty())
        return {};

    juce::StringArray tags;
    if (const auto* list = items->getReference (0)["snippet"]["tags"].getArray())
    {
        for (const auto& t : *list)
        {
            if (tags.size() >= 10)
                break;
            const auto tag = t.toString().trim();
            if (tag.isNotEmpty())
                tags.add (tag);
        }
    }

    {
        std::lock_guard<std::mutex> lock (cache.lock);
        cache.tagsById[id.toStdString()] = tags;
    }
    return tags;
}

AudienceContext YouTubeService::fetchAudienceContext (const juce::String& idOrLink)
{
    AudienceContext context;
    std::thread relatedThread ([&context, idOrLink] { context.related = getAudienceSignals (idOrLink, 8); });
    std::thread tagsThread ([&context, idOrLink] { context.tags = getVideoTags (idOrLink); });
    relatedThread.join();
    tagsThread.join();
    return context;
}

void YouTubeService::prefetchAudienceSignals (const juce::String& idOrLink)
{
    const auto id = extractVideoId (idOrLink);
    if (id.isEmpty())
        return;

    {
        auto& cache = getMetadataCache();
        std::lock_guard<std::mutex> lock (cache.lock);
        if (cache.relatedById.count (id.toStdString()) != 0)
            return;
    }

    BackgroundWork::launch ([id] { fetchAudienceContext (id); });
}

juce::String YouTubeService::getBylineText (const juce::var& renderer)
{
    for (const char* name : { "longBylineText", "ownerText", "shortBylineText" })
        if (hasRuns (renderer[name]))
            return firstRunText (renderer[name]);
    return {};
}

YouTubeService::MetadataCache& YouTubeService::getMetadataCache()
{
    // Lives until the process ends: detached lookups may still fill it while
    // static objects are destroyed at exit.
    static auto* cache = new MetadataCache();
    return *cache;
}

//==============================================================================
// Settings

namespace
{
    // A plain key left by an earlier version is stored again in the protected
    // form. Setters run on the message thread only (read-modify-write of the
    // whole settings file), so a read on a worker hands the job over. The
    // value is replaced only while it is still the plain one that was read,
    // and only by a protected form: when protection fails it stays as it is.
    void restoreProtected (const juce::String& plainStored)
    {
        auto restore = [plainStored]
        {
            if (SettingsFile::readString ("youtubeApiKey") != plainStored)
                return;
            const auto protectedForm = ProtectedKey::toStoredForm (plainStored.trim());
            if (protectedForm.isNotEmpty())
                SettingsFile::write ("youtubeApiKey", protectedForm);
        };

        if (juce::MessageManager::existsAndIsCurrentThread())
            restore();
        else if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
            juce::MessageManager::callAsync (restore);
    }
}

juce::String YouTubeService::getApiKey()
{
    const auto stored = SettingsFile::readString ("youtubeApiKey");
    const auto key = ProtectedKey::fromStoredForm (stored).trim();
    if (key.isNotEmpty() && ! ProtectedKey::isProtectedForm (stored))
        restoreProtected (stored);
    return key;
}

bool YouTubeService::setApiKey (const juce::String& key)
{
    const auto trimmed = key.trim();
    if (trimmed.isEmpty())
        return SettingsFile::remove ("youtubeApiKey");

    const auto stored = ProtectedKey::toStoredForm (trimmed);
    if (stored.isEmpty())
        return false;
    return SettingsFile::write ("youtubeApiKey", stored);
}

bool YouTubeService::hasApiKey()
{
    return getApiKey().isNotEmpty();
}

bool YouTubeService::getAutoplay()
{
    return SettingsFile::readBool ("youtubeAutoplay", true);
}

void YouTubeService::setAutoplay (bool autoplay)
{
    SettingsFile::write ("youtubeAutoplay", autoplay);
}

bool YouTubeService::isAudioPlaybackMode()
{
    const auto mode = SettingsFile::read ("youtubePlaybackMode");
    if (mode.isVoid())
        return true;
    return mode.toString().equalsIgnoreCase ("audio");
}

void YouTubeService::setPlaybackMode (bool audio)
{
    SettingsFile::write ("youtubePlaybackMode", audio ? "audio" : "video");
}

bool YouTubeService::getSaveDownloadedTracks()
{
    return DownloadsFolder::isSavingEnabled();
}

void YouTubeService::setSaveDownloadedTracks (bool save)
{
    SettingsFile::write ("saveDownloadedTracks", save);
}

juce::File YouTubeService::getDownloadsFolder()
{
    return DownloadsFolder::get();
}

juce::File YouTubeService::getDefaultDownloadsFolder()
{
    return DownloadsFolder::getDefault();
}

void YouTubeService::setDownloadsFolder (const juce::File& folder)
{
    SettingsFile::write ("downloadsFolder", folder.getFullPathName());
}
