#include "online/SoundCloudService.h"

#include "common/KeptFileWriter.h"
#include "common/BackgroundWork.h"
#include "common/JsonReader.h"
#include "common/SettingsFile.h"
#include "engine/formats/AudioFileProbe.h"
#include "online/CheckedFetch.h"
#include "online/Endpoints.h"
#include "platform/CurlUrl.h"

#include <juce_events/juce_events.h>

#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#ifndef DRAVIK_SOUNDCLOUD_CLIENT_ID
 #define DRAVIK_SOUNDCLOUD_CLIENT_ID "00000000000000000000000000000000"
#endif

namespace
{
    constexpr const char* userAgentHeader = "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7)\r\n";
    constexpr int searchTimeoutMs = 8000;
    constexpr int resolveTimeoutMs = 8000;
    constexpr int progressiveTimeoutMs = 15000;
    constexpr int playlistTimeoutMs = 10000;
    constexpr int initSegmentTimeoutMs = 8000;
    constexpr int mediaSegmentTimeoutMs = 10000;
    constexpr int writeBufferBytes = 16384;

    //==============================================================================
    // HTTP: GET only, addresses sent exactly as given, no redirects (a
    // redirect could lead anywhere, past the address check), 2xx only.
    struct Response
    {
        std::unique_ptr<juce::InputStream> stream;
        juce::int64 length = -1;   // the server's length, -1 when it gave none
        bool reached = false;      // a server answered with a status, whatever it was
    };

    Response openGet (const juce::String& address, int timeoutMs)
    {
        Response response;
        if (! Endpoints::isAllowed (address))
            return response;

        int status = 0;
        const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                 .withExtraHeaders (userAgentHeader)
                                 .withConnectionTimeoutMs (timeoutMs)
                                 .withStatusCode (&status)
                                 .withNumRedirectsToFollow (0);
        auto stream = juce::URL::createWithoutParsing (address).createInputStream (options);
        response.reached = status != 0;
        if (stream == nullptr || status < 200 || status > 299)
            return response;

        response.length = stream->getTotalLength();
        response.stream = std::move (stream);
        return response;
    }

    // Reads the whole body into memory, up to maxBytes and until the
    // deadline (a millisecond counter value); false when it is larger, takes
    // longer (a server that trickles an endless answer), or is shorter than
    // the length the server announced.
    bool readBody (Response& response, size_t maxBytes, juce::uint32 deadline, juce::MemoryBlock& out)
    {
        out.reset();
        if (response.stream == nullptr)
            return false;
        if (response.length > (juce::int64) maxBytes)
            return false;

        char buffer[8192];
        for (;;)
        {
            const auto n = response.stream->read (buffer, (int) sizeof (buffer));
            if (n <= 0)
                break;
            if (out.getSize() + (size_t) n > maxBytes || juce::Time::getMillisecondCounter() > deadline)
                return false;
            out.append (buffer, (size_t) n);
        }
        return response.length < 0 || (juce::int64) out.getSize() == response.length;
    }

    juce::String fetchText (const juce::String& address, int timeoutMs, size_t maxBytes, bool* reached = nullptr)
    {
        // The whole answer within three times the connection time-out.
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) (3 * timeoutMs);
        auto response = openGet (address, timeoutMs);
        if (reached != nullptr)
            *reached = response.reached;
        juce::MemoryBlock body;
        if (! readBody (response, maxBytes, deadline, body))
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
    }

    juce::var parseJson (const juce::String& text)
    {
        JsonReader::Limits limits;
        limits.maxBytes = SoundCloudService::maxAnswerBytes;
        return JsonReader::parse (text, limits).value;
    }

    // Addresses the server hands over (the transcoding address itself, the
    // resolved stream, the playlist, its init segment and segments) go
    // through the checked fetch: https to a public address only (under the
    // endpoints override only loopback, on a host and port of the table), no
    // redirect. Answers (resolve, playlist) are small and have a deadline;
    // media is a big transfer that ends only on a stall or at its byte
    // budget, so a long mix on a slow line still arrives.
    juce::StringArray userAgent()
    {
        return { juce::String (userAgentHeader).trim() };
    }

    juce::String fetchServerGivenText (const juce::String& address, int timeoutMs, size_t maxBytes)
    {
        // The whole answer within three times the connection time-out.
        auto options = CheckedFetch::smallAnswer (timeoutMs, 3 * timeoutMs, (juce::int64) maxBytes);
        options.maxHops = 0;
        options.headers = userAgent();
        juce::MemoryBlock body;
        if (CheckedFetch::getToMemory (address, options, body).outcome != CheckedFetch::Outcome::ok)
            return {};
        return juce::String::fromUTF8 (static_cast<const char*> (body.getData()), (int) body.getSize());
    }

    // Copies a server-given body into the stream, counting against a budget
    // shared by the whole file. With refusePlaylist, a body that starts as a
    // playlist is not a part of the track (a loop). False when the body is
    // refused, cut short, larger than the budget, or the disk refused it.
    bool copyServerGiven (const juce::String& address, int timeoutMs, juce::OutputStream& out, juce::int64& budget,
                          bool refusePlaylist, const std::function<void (juce::int64 done, juce::int64 total)>& onBytes = {})
    {
        constexpr size_t headSize = 7;
        std::string head;
        bool headPassed = ! refusePlaylist;
        bool writeFailed = false;

        auto options = CheckedFetch::bigTransfer (timeoutMs, budget);
        options.maxHops = 0;
        options.headers = userAgent();
        const auto result = CheckedFetch::get (address, options,
            [&] (const char* data, size_t size, juce::int64 total) {
                if (! headPassed)
                {
                    const auto take = juce::jmin (size, headSize - head.size());
                    head.append (data, take);
                    data += take;
                    size -= take;
                    if (head.size() < headSize)
                        return true;
                    if (head == "#EXTM3U")
                        return false;
                    headPassed = true;
                    if (! out.write (head.data(), head.size()))
                        return (writeFailed = true, false);
                }
                if (size > 0 && ! out.write (data, size))
                    return (writeFailed = true, false);
                if (onBytes)
                    onBytes (out.getPosition(), total);
                return true;
            });
        if (result.outcome != CheckedFetch::Outcome::ok || writeFailed || result.bodyBytes <= 0)
            return false;
        // A body shorter than the head check's bytes is still a body.
        if (! headPassed && ! out.write (head.data(), head.size()))
            return false;
        budget -= result.bodyBytes;
        return true;
    }

    // The "url" of a transcoding's answer (with the client id added), or
    // empty. The transcoding address came in the search answer: it is
    // fetched on the checked path like every other address a server gives.
    juce::String resolveTranscoding (const juce::String& transcodingUrl)
    {
        const auto answer = parseJson (fetchServerGivenText (SoundCloudService::withClientId (transcodingUrl),
                                                             resolveTimeoutMs, SoundCloudService::maxAnswerBytes));
        if (! answer.isObject())
            return {};
        return answer.getProperty ("url", {}).toString().trim();
    }

    // A download grows under the target's name + ".tmp", held locked while it
    // is written: one left by a process that ended is replaced, one another
    // running instance writes is left to it (this download then fails).
    std::unique_ptr<KeptFileWriter> partialFileFor (const juce::File& target)
    {
        return std::make_unique<KeptFileWriter> (target, KeptFileWriter::Contents::ordinary,
                                                 KeptFileWriter::TempName::dotTmp);
    }

    // A finished download becomes the cache file only when it is audio our
    // readers open with a length (not an error page answered with 200, not
    // a playlist of HTML segments); otherwise it is removed.
    bool moveIntoCacheIfAudio (KeptFileWriter& partial, const juce::File& target)
    {
        const auto tmp = partial.getTemporaryFile();
        return tmp.getSize() > SoundCloudService::minValidFileBytes
               && AudioFileProbe::isPlayable (tmp, target.getFileExtension())
               && partial.commit();
    }

    juce::File cacheFileFor (const juce::String& id, const char* extension)
    {
        return SoundCloudService::getCacheDirectory().getChildFile ("sc_" + id + extension);
    }

    //==============================================================================
    // The running downloads, one per track id. Lives until process exit: the
    // detached workers use it to the end.
    struct Waiter
    {
        SoundCloudService::FileCallback done;
        SoundCloudService::ProgressCallback progress;
    };

    struct Job
    {
        std::mutex lock;                 // waiters and lastPosted
        std::vector<Waiter> waiters;
        int lastPostedPercent = -1;

        // Worker thread: posts the progress to every waiter, at most once per percent.
        void report (double fraction)
        {
            const int percent = juce::jlimit (0, 100, (int) std::floor (fraction * 100.0 + 1.0e-3));
            std::vector<SoundCloudService::ProgressCallback> targets;
            {
                const std::lock_guard<std::mutex> guard (lock);
                if (percent == lastPostedPercent)
                    return;
                lastPostedPercent = percent;
                for (const auto& w : waiters)
                    if (w.progress)
                        targets.push_back (w.progress);
            }
            if (! targets.empty())
                juce::MessageManager::callAsync ([targets, percent] {
                    for (const auto& t : targets)
                        t (percent / 100.0);
                });
        }
    };

    struct JobTable
    {
        std::mutex lock;
        std::map<juce::String, std::shared_ptr<Job>> jobs;

        static JobTable& get()
        {
            static auto* table = new JobTable();   // never destroyed: detached workers may still end after main
            return *table;
        }
    };

    void postFile (const SoundCloudService::FileCallback& callback, const juce::File& file)
    {
        if (callback)
            juce::MessageManager::callAsync ([callback, file] { callback (file); });
    }
}

//==============================================================================
juce::File SoundCloudService::getCacheDirectory()
{
    auto dir = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                   .getChildFile ("Dravik").getChildFile ("soundcloud_cache");
    if (! dir.isDirectory())
        dir.createDirectory();
    return dir;
}

int SoundCloudService::removeLeftovers()
{
    return LockedFile::removeUnlocked (getCacheDirectory(), [] (const juce::String& name)
    {
        for (auto* ending : { ".mp3.tmp", ".m4a.tmp" })
            if (name.startsWith ("sc_") && name.endsWith (ending))
                return isValidTrackId (name.substring (3, name.length() - (int) std::strlen (ending)));
        return false;
    });
}

bool SoundCloudService::isValidCacheFile (const juce::File& file)
{
    return file.existsAsFile() && file.getSize() > minValidFileBytes;
}

bool SoundCloudService::isPlayableCacheFile (const juce::File& file)
{
    return isValidCacheFile (file) && AudioFileProbe::isPlayable (file);
}

bool SoundCloudService::isValidTrackId (const juce::String& id)
{
    return id.isNotEmpty() && id.length() <= 20 && id.containsOnly ("0123456789");
}

juce::String SoundCloudService::getClientId()
{
    const auto configured = SettingsFile::readString ("soundcloudClientId").trim();
    return configured.isNotEmpty() ? configured : juce::String (DRAVIK_SOUNDCLOUD_CLIENT_ID);
}

juce::String SoundCloudService::withClientId (const juce::String& address)
{
    if (address.contains ("client_id="))
        return address;

    // Only the configured API host gets the id: an address from an answer
    // that leads elsewhere is sent as it came.
    const auto api = CurlUrl::parse (Endpoints::get ("soundcloudApi"));
    const auto target = CurlUrl::parse (address);
    if (! api || ! target
        || target->scheme.toLowerCase() != api->scheme.toLowerCase()
        || Endpoints::hostOf (address) != Endpoints::hostOf (Endpoints::get ("soundcloudApi"))
        || target->port != api->port)
        return address;

    return address + (address.containsChar ('?') ? "&" : "?") + "client_id=" + getClientId();
}

//==============================================================================
std::vector<SoundCloudTrackItem> SoundCloudService::parseSearchAnswer (const juce::String& json)
{
    std::vector<SoundCloudTrackItem> items;
    const auto answer = parseJson (json);
    if (! answer.isObject())
        return items;
    const auto* collection = answer.getProperty ("collection", {}).getArray();
    if (collection == nullptr)
        return items;

    for (const auto& element : *collection)
    {
        if (! element.isObject() || (int) items.size() >= maxResults)
            continue;

        SoundCloudTrackItem item;
        item.id = element.getProperty ("id", {}).toString();
        item.title = element.getProperty ("title", {}).toString();

        const auto user = element.getProperty ("user", {});
        if (user.isObject())
            item.artist = user.getProperty ("username", {}).toString();

        const auto ms = juce::jlimit<juce::int64> (0, (juce::int64) 0x7fffffff,
                                                    element.getProperty ("duration", {}).toString().getLargeIntValue());
        item.durationSeconds = (int) (ms / 1000);
        const auto minutes = ms / 60000;
        item.durationText = juce::String::formatted ("%02d:%02d", (int) minutes, (int) (ms / 1000 - minutes * 60));

        item.artworkUrl = element.getProperty ("artwork_url", {}).toString();
        if (item.artworkUrl.isEmpty() && user.isObject())
            item.artworkUrl = user.getProperty ("avatar_url", {}).toString();
        item.permalinkUrl = element.getProperty ("permalink_url", {}).toString();

        const auto media = element.getProperty ("media", {});
        if (const auto* transcodings = media.isObject() ? media.getProperty ("transcodings", {}).getArray() : nullptr)
        {
            for (const auto& t : *transcodings)
            {
                const auto format = t.isObject() ? t.getProperty ("format", {}) : juce::var();
                if (! format.isObject())
                    continue;
                const auto protocol = format.getProperty ("protocol", {}).toString();
                const auto mime = format.getProperty ("mime_type", {}).toString();
                const auto url = t.getProperty ("url", {}).toString();

                if (protocol.equalsIgnoreCase ("progressive"))
                {
                    if (item.progressiveUrl.isEmpty())
                        item.progressiveUrl = url;
                }
                else if (protocol.equalsIgnoreCase ("hls") && mime.contains ("mp4"))
                {
                    if (item.hlsUrl.isEmpty())
                        item.hlsUrl = url;
                }
            }
        }
        item.hlsOnly = item.progressiveUrl.isEmpty() && item.hlsUrl.isNotEmpty();

        // A result that could never be downloaded (no title, no stream, an
        // id that is not a number) is of no use in the list.
        if (item.title.isNotEmpty() && (item.progressiveUrl.isNotEmpty() || item.hlsUrl.isNotEmpty())
            && isValidTrackId (item.id))
            items.push_back (std::move (item));
    }
    return items;
}

std::vector<SoundCloudTrackItem> SoundCloudService::searchTracks (const juce::String& query, SearchStatus* status)
{
    if (status != nullptr)
        *status = SearchStatus::answered;
    const auto trimmed = query.trim();
    const auto api = Endpoints::get ("soundcloudApi");
    if (trimmed.isEmpty() || api.isEmpty())
        return {};

    const auto address = api + "/search/tracks?q=" + juce::URL::addEscapeChars (trimmed, true)
                         + "&client_id=" + juce::URL::addEscapeChars (getClientId(), true) + "&limit=40";
    bool reached = false;
    auto results = parseSearchAnswer (fetchText (address, searchTimeoutMs, maxAnswerBytes, &reached));
    if (status != nullptr && ! reached)
        *status = SearchStatus::noConnection;
    return results;
}

void SoundCloudService::searchAsync (const juce::String& query, SearchCallback callback)
{
    searchAsyncWithStatus (query, [callback] (const std::vector<SoundCloudTrackItem>& results, SearchStatus) {
        if (callback)
            callback (results);
    });
}

void SoundCloudService::searchAsyncWithStatus (const juce::String& query, SearchStatusCallback callback)
{
    BackgroundWork::launch ([query, callback] {
        auto status = SearchStatus::answered;
        auto results = searchTracks (query, &status);
        if (callback)
            juce::MessageManager::callAsync ([callback, results = std::move (results), status] { callback (results, status); });
    });
}

//==============================================================================
juce::File SoundCloudService::targetFileFor (const SoundCloudTrackItem& item)
{
    if (! isValidTrackId (item.id) || (item.progressiveUrl.isEmpty() && item.hlsUrl.isEmpty()))
        return {};

    const bool progressive = item.progressiveUrl.isNotEmpty();
    const auto preferred = cacheFileFor (item.id, progressive ? ".mp3" : ".m4a");
    const auto other = cacheFileFor (item.id, progressive ? ".m4a" : ".mp3");
    // A track cached once in either form is reused.
    return (! isValidCacheFile (preferred) && isValidCacheFile (other)) ? other : preferred;
}

void SoundCloudService::downloadTrackAsync (const SoundCloudTrackItem& item, FileCallback callback,
                                            ProgressCallback progress)
{
    const auto target = targetFileFor (item);
    if (target == juce::File())
    {
        postFile (callback, {});
        return;
    }

    // Also a cache hit runs as a job: whether the cached file still opens is
    // found out off the message thread (an MP3 is scanned whole).
    auto& table = JobTable::get();
    std::shared_ptr<Job> job;
    {
        const std::lock_guard<std::mutex> guard (table.lock);
        if (auto running = table.jobs.find (item.id); running != table.jobs.end())
        {
            // The track is downloading already: this caller waits for that job.
            const std::lock_guard<std::mutex> jobGuard (running->second->lock);
            running->second->waiters.push_back ({ std::move (callback), std::move (progress) });
            return;
        }
        job = std::make_shared<Job>();
        job->waiters.push_back ({ std::move (callback), std::move (progress) });
        table.jobs[item.id] = job;
    }

    const auto finish = [item, job] (const juce::File& result)
    {
        std::vector<Waiter> waiters;
        {
            // Taken under the table's lock, so nobody can join once the job is gone.
            auto& jobs = JobTable::get();
            const std::lock_guard<std::mutex> guard (jobs.lock);
            jobs.jobs.erase (item.id);
            const std::lock_guard<std::mutex> jobGuard (job->lock);
            waiters = std::move (job->waiters);
        }
        const auto delivered = isValidCacheFile (result) ? result : juce::File();
        for (const auto& w : waiters)
            postFile (w.done, delivered);
    };

    const bool launched = BackgroundWork::launch ([item, target, job, finish]
    {
        if (isPlayableCacheFile (target))
        {
            finish (target);
            return;
        }
        // A cached file that does not open is of no use: it goes, and the
        // track is fetched again (in its preferred form, now that the other
        // one is gone).
        auto fresh = target;
        if (target.existsAsFile())
        {
            target.deleteFile();
            fresh = targetFileFor (item);
            if (fresh != target && isPlayableCacheFile (fresh))
            {
                finish (fresh);
                return;
            }
        }
        finish (runTrackDownload (item, fresh, [job] (double f) { job->report (f); }));
    });
    if (! launched)
        finish ({});
}

int SoundCloudService::getNumRunningDownloads()
{
    auto& table = JobTable::get();
    const std::lock_guard<std::mutex> guard (table.lock);
    return (int) table.jobs.size();
}

juce::File SoundCloudService::runTrackDownload (const SoundCloudTrackItem& item, const juce::File& target,
                                                const ProgressCallback& progress)
{
    if (item.progressiveUrl.isNotEmpty() && target.hasFileExtension (".mp3"))
    {
        const auto audioUrl = resolveTranscoding (item.progressiveUrl);
        const auto partial = partialFileFor (target);
        if (audioUrl.isNotEmpty() && partial->isOpen())
        {
            bool complete = false;
            {
                juce::FileOutputStream out (partial->getTemporaryFile(), writeBufferBytes);
                if (out.openedOk())
                {
                    auto budget = maxDownloadBytes;
                    complete = copyServerGiven (audioUrl, progressiveTimeoutMs, out, budget, false,
                                                [&] (juce::int64 done, juce::int64 total) {
                        if (progress && total > 0)
                            progress ((double) done / (double) total);
                    });
                    out.flush();
                    complete = complete && out.getStatus().wasOk();
                }
            }
            if (complete && moveIntoCacheIfAudio (*partial, target))
            {
                if (progress)
                    progress (1.0);
                return target;
            }
        }
    }

    if (item.hlsUrl.isNotEmpty())
    {
        const auto result = downloadHlsToCache (item.hlsUrl, item, progress);
        if (isValidCacheFile (result))
            return result;
    }
    return {};
}

juce::File SoundCloudService::downloadHlsToCache (const juce::String& hlsTranscodingUrl, const SoundCloudTrackItem& item,
                                                  const ProgressCallback& progress)
{
    if (! isValidTrackId (item.id))
        return {};
    const auto result = cacheFileFor (item.id, ".m4a");
    if (isPlayableCacheFile (result))
        return result;
    result.deleteFile();

    const auto playlistUrl = resolveTranscoding (hlsTranscodingUrl);
    if (playlistUrl.isEmpty())
        return {};

    // A playlist larger than this, or one that keeps streaming, is refused
    // when it passes the limit.
    const auto playlist = fetchServerGivenText (playlistUrl, playlistTimeoutMs, maxPlaylistBytes);
    if (playlist.trim().isEmpty())
        return {};

    // Only a finished playlist describes the whole track: without the end
    // marker it is a live window that would never end.
    if (! playlist.contains ("#EXT-X-ENDLIST"))
        return {};

    juce::String initUrl;
    const juce::String mapMarker ("#EXT-X-MAP:URI=\"");
    if (const auto mapAt = playlist.indexOf (mapMarker); mapAt >= 0)
    {
        const auto start = mapAt + mapMarker.length();
        if (const auto end = playlist.indexOfChar (start, '"'); end > start)
            initUrl = playlist.substring (start, end);
    }

    juce::StringArray segments;
    std::set<juce::String> seen { playlistUrl };
    if (initUrl.isNotEmpty())
        seen.insert (initUrl);
    for (const auto& rawLine : juce::StringArray::fromLines (playlist))
    {
        const auto line = rawLine.trim();
        if (line.isEmpty() || line.startsWithChar ('#'))
            continue;
        // Every part must be one we may fetch, and the playlist must not
        // lead back to itself or repeat a part (a loop).
        if (! Endpoints::isAllowed (line) || ! seen.insert (line).second || segments.size() >= maxSegments)
            return {};
        segments.add (line);
    }
    if (segments.isEmpty() || (initUrl.isNotEmpty() && ! Endpoints::isAllowed (initUrl)))
        return {};

    const auto partial = partialFileFor (result);
    if (! partial->isOpen())
        return {};
    bool complete = true;
    {
        juce::FileOutputStream out (partial->getTemporaryFile(), writeBufferBytes);
        if (! out.openedOk())
            return {};

        auto budget = maxDownloadBytes;
        const double parts = (double) segments.size() + (initUrl.isNotEmpty() ? 1.0 : 0.0);
        double partsDone = 0.0;

        auto fetchPart = [&] (const juce::String& address, int timeoutMs) {
            // A playlist in place of audio is a loop, not a part of the track.
            if (! copyServerGiven (address, timeoutMs, out, budget, true))
                return false;
            partsDone += 1.0;
            if (progress)
                progress (partsDone / parts);
            return true;
        };

        // Any part that fails fails the whole track: a file with a hole
        // would play wrong and stay in the cache for good.
        if (initUrl.isNotEmpty())
            complete = fetchPart (initUrl, initSegmentTimeoutMs);
        for (int i = 0; complete && i < segments.size(); ++i)
            complete = fetchPart (segments[i], mediaSegmentTimeoutMs);

        out.flush();
        complete = complete && out.getStatus().wasOk();
    }

    if (! complete || ! moveIntoCacheIfAudio (*partial, result))
        return {};
    return result;
}
