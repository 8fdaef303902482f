// AIService: one request to a provider through curl, its retry and fallback.

#include "online/AIService.h"
#include "common/BackgroundWork.h"
#include "common/JsonReader.h"
#include "common/LanguageManager.h"
#include "online/Endpoints.h"
#include "online/YouTubeService.h"
#include "platform/ProcessRunner.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
    // What the detached workers share. Never destroyed: a worker may still
    // run while the process ends.
    struct SharedState
    {
        std::atomic<double> timeoutSeconds { 15.0 };
        std::mutex runningLock;                 // guards runningCount
        std::condition_variable runningChanged;
        int runningCount = 0;
        std::mutex lookupLock;                  // guards lookup (copied by a worker at its start)
        AIService::AudienceLookup lookup;
    };

    SharedState& shared()
    {
        static auto* state = new SharedState();
        return *state;
    }

    bool hasControlCharacters (const juce::String& text)
    {
        for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
            if (*p < 0x20 || *p == 0x7f)
                return true;
        return false;
    }

    juce::String noAnswerText()
    {
        return "No hubo respuesta del servidor o tiempo de espera agotado.";
    }

    juce::String tooLargeText()
    {
        return LanguageManager::choose ("La respuesta del servidor de IA es demasiado grande (m\xc3\xa1s de 4 MB): se descart\xc3\xb3.",
                                        "The AI server's answer is too large (over 4 MB): it was discarded.",
                                        "A resposta do servidor de IA \xc3\xa9 grande demais (mais de 4 MB): foi descartada.");
    }

    // The largest answer read: a recommendation list is a few kilobytes.
    constexpr juce::int64 maxAnswerBytes = 4 * 1024 * 1024;

    // What one run of curl brought back.
    struct Answer
    {
        juce::String text;       // empty when there was none
        bool tooLarge = false;   // it passed maxAnswerBytes and was dropped
    };

    // A value in curl's configuration syntax: between double quotes, with a
    // backslash before every backslash and double quote.
    juce::String configValue (const juce::String& value)
    {
        return "\"" + value.replace ("\\", "\\\\").replace ("\"", "\\\"") + "\"";
    }

    //==============================================================================
    juce::File requestFolderBase()
    {
        auto base = juce::File::getSpecialLocation (juce::File::tempDirectory);
        if (! base.isDirectory())
            base = juce::File ("/tmp");
        return base;
    }

    constexpr const char* requestFolderPrefix = "dravik-ai-";

    // The files of one attempt: a folder of our own (0700, made by mkdtemp in
    // the temporary folder, named with our process id so that a later start
    // can tell a folder left by a dead process) holding the body and the curl
    // configuration (with the key), each created 0600 and new. Everything is
    // removed when the attempt ends, on every path.
    class AttemptFiles
    {
    public:
        AttemptFiles()
        {
            auto pattern = requestFolderBase().getChildFile (juce::String (requestFolderPrefix)
                                                             + juce::String ((int) ::getpid()) + "-XXXXXX")
                               .getFullPathName().toStdString();
            if (::mkdtemp (pattern.data()) != nullptr)
                folder = juce::File (juce::String (pattern));
        }

        ~AttemptFiles()
        {
            for (const auto& f : { body, config })
                if (f != juce::File())
                    ::unlink (f.getFullPathName().toRawUTF8());
            if (folder != juce::File())
                ::rmdir (folder.getFullPathName().toRawUTF8());
        }

        bool ok() const { return folder != juce::File(); }

        // Creates a new 0600 file named with the given start and writes the
        // bytes; false (and nothing left behind) when that fails.
        bool create (juce::File& target, const char* start, const juce::String& text)
        {
            // The folder is ours alone: the names need not be unpredictable,
            // only distinct (and the process-wide generator is not for
            // several threads at once).
            const auto file = folder.getChildFile (juce::String (start) + juce::String (++created));
            const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
            if (fd < 0)
                return false;
            target = file;
            const auto utf8 = text.toStdString();
            size_t written = 0;
            while (written < utf8.size())
            {
                const auto n = ::write (fd, utf8.data() + written, utf8.size() - written);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n <= 0)
                    break;
                written += (size_t) n;
            }
            const bool closed = ::close (fd) == 0;
            return written == utf8.size() && closed;
        }

        juce::File folder, body, config;
        int created = 0;
    };

    // One run of curl. Its answer comes through its standard output and is
    // read through a byte cap: curl's own --max-filesize does not hold for a
    // chunked answer, so a server could otherwise fill memory or the disk.
    Answer sendOnce (const AIService::HttpRequest& request)
    {
        const auto curl = ProcessRunner::findOnPath ("curl");
        if (curl == juce::File())
            return {};

        AttemptFiles files;
        if (! files.ok())
            return {};

        juce::String config;
        config << "url = " << configValue (request.url) << "\n";
        for (const auto& h : request.headers)
            config << "header = " << configValue (h) << "\n";

        // The body's lines end in CR LF, whatever line ends the JSON writer used.
        const auto body = request.body.replace ("\r\n", "\n").replace ("\r", "\n").replace ("\n", "\r\n");
        if (! files.create (files.body, "ai_req_", body)
            || ! files.create (files.config, "ai_cfg_", config))
            return {};

        // Plain http only to a loopback host while the endpoints table is
        // overridden (tests); never a redirect (the key headers would follow).
        const bool plainAllowed = Endpoints::isOverridden()
                                  && Endpoints::isLoopbackHost (Endpoints::hostOf (request.url));
        const double limit = shared().timeoutSeconds.load();

        ProcessRunner::Options options;
        options.arguments = { curl.getFullPathName(),
                              "-q", "-s",
                              "--proto", plainAllowed ? "=http,https" : "=https",
                              "--max-time", juce::String (limit, 3),
                              "--max-filesize", "4194304",
                              "-X", "POST",
                              "-K", files.config.getFullPathName(),
                              "-H", "Content-Type: application/json",
                              "--data-binary", "@" + files.body.getFullPathName() };
        options.includeStdErr = false;
        options.timeoutMs = (int) (limit * 1000.0) + 5000;
        // One byte past the cap tells an answer of exactly the cap from a larger one.
        options.maxOutputBytes = maxAnswerBytes + 1;
        juce::MemoryBlock bytes;
        options.onData = [&bytes] (const char* data, size_t size) { bytes.append (data, size); };

        ProcessRunner runner;
        const auto result = runner.run (options);

        // The key's file goes as soon as curl has ended.
        ::unlink (files.config.getFullPathName().toRawUTF8());
        ::unlink (files.body.getFullPathName().toRawUTF8());

        Answer answer;
        // curl's exit code 63: the server announced a length over --max-filesize.
        if (result.outputLimitReached || (juce::int64) bytes.getSize() > maxAnswerBytes
            || (result.started && ! result.timedOut && result.exitCode == 63))
        {
            answer.tooLarge = true;
            return answer;
        }
        if (! result.started || result.timedOut || result.exitCode != 0)
            return answer;
        answer.text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int) bytes.getSize());
        return answer;
    }

    juce::var makeObject (std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        auto* o = new juce::DynamicObject();
        for (const auto& [name, value] : properties)
            o->setProperty (name, value);
        return juce::var (o);
    }

    juce::var userMessages (const juce::String& prompt)
    {
        return juce::Array<juce::var> { makeObject ({ { "role", "user" }, { "content", prompt } }) };
    }

    // The product's public address, sent to OpenRouter as the referer.
    juce::String productAddress()
    {
        return "https://github.com/" + Endpoints::get ("releaseOwner") + "/" + Endpoints::get ("releaseRepo");
    }
}

//==============================================================================
std::optional<AIService::HttpRequest> AIService::buildHttpRequest (int provider, const juce::String& key,
                                                                  const juce::String& model, const juce::String& prompt)
{
    provider = AIProvider::normalise (provider);
    const auto host = Endpoints::get (AIProvider::word (provider));
    if (host.isEmpty() || key.isEmpty() || model.isEmpty()
        || hasControlCharacters (key) || hasControlCharacters (model) || hasControlCharacters (host))
        return std::nullopt;

    HttpRequest r;
    juce::var body;
    switch (provider)
    {
        case AIProvider::openai:
        case AIProvider::deepseek:
            r.url = host + (provider == AIProvider::openai ? "/v1/chat/completions" : "/chat/completions");
            r.headers.add ("Authorization: Bearer " + key);
            body = makeObject ({ { "model", model },
                                 { "messages", userMessages (prompt) },
                                 { "response_format", makeObject ({ { "type", "json_object" } }) },
                                 { "max_tokens", 1400 },
                                 { "temperature", 0 } });
            break;

        case AIProvider::claude:
            r.url = host + "/v1/messages";
            r.headers.add ("x-api-key: " + key);
            r.headers.add ("anthropic-version: 2023-06-01");
            body = makeObject ({ { "model", model }, { "max_tokens", 1600 }, { "messages", userMessages (prompt) } });
            break;

        case AIProvider::openrouter:
            // The table's OpenRouter address already ends in "/api".
            r.url = host + "/v1/chat/completions";
            r.headers.add ("Authorization: Bearer " + key);
            r.headers.add ("HTTP-Referer: " + productAddress());
            r.headers.add ("X-Title: Dravik");
            body = makeObject ({ { "model", model },
                                 { "messages", userMessages (prompt) },
                                 { "max_tokens", 1600 },
                                 { "temperature", 0 } });
            break;

        case AIProvider::gemini:
        default:
            r.url = host + "/v1beta/models/" + juce::URL::addEscapeChars (model, true) + ":generateContent?key="
                    + juce::URL::addEscapeChars (key, true);
            body = makeObject ({ { "contents", juce::Array<juce::var> {
                                       makeObject ({ { "parts", juce::Array<juce::var> { makeObject ({ { "text", prompt } }) } } }) } },
                                 { "generationConfig", makeObject ({ { "responseMimeType", "application/json" },
                                                                     { "maxOutputTokens", 1600 } }) } });
            break;
    }

    if (! Endpoints::isAllowed (r.url))
        return std::nullopt;
    r.body = juce::JSON::toString (body, false, 15);
    return r;
}

//==============================================================================
std::vector<AIRecommendation> AIService::runRequest (CurrentTrackContext context, int provider, const juce::String& key,
                                                     const juce::String& model, juce::String& error)
{
    error = {};
    std::vector<AIRecommendation> results;
    try
    {
        if (context.isYouTube && context.videoId.isNotEmpty())
        {
            AudienceLookup lookup;
            {
                const std::lock_guard<std::mutex> lock (shared().lookupLock);
                lookup = shared().lookup;
            }
            juce::StringArray related, tags;
            if (lookup)
                lookup (context.videoId, related, tags);
            else
            {
                const auto audience = YouTubeService::fetchAudienceContext (context.videoId);
                related = audience.related;
                tags = audience.tags;
            }
            context.audienceSignals = related;
            context.videoTags = tags;
        }

        const auto prompt = buildPrompt (context);
        for (int attempt = 1; attempt <= 2; ++attempt)
        {
            const auto text = attempt == 1
                ? prompt
                : prompt + juce::String::fromUTF8 ("\n\nTu respuesta anterior no fue JSON válido. Responde SOLO el objeto JSON, sin nada más.");

            const auto request = buildHttpRequest (provider, key, model, text);
            const auto sent = request.has_value() ? sendOnce (*request) : Answer();
            const auto& answer = sent.text;
            // Neither is tried again: the second attempt would only fetch
            // the same oversized answer once more.
            if (sent.tooLarge)
            {
                error = tooLargeText();
                break;
            }
            if (answer.isEmpty())
            {
                error = noAnswerText();
                break;
            }

            const auto parsed = JsonReader::parse (answer, JsonReader::Limits()).value;
            if (auto* o = parsed.getDynamicObject();
                o != nullptr && (o->hasProperty ("error") || o->getProperty ("type").toString() == "error"))
            {
                parseRecommendations (provider, answer, error);
                break;
            }

            results = parseRecommendations (provider, answer, error);
            if (! results.empty())
                break;
        }

        if (results.empty() && ! context.audienceSignals.isEmpty())
            results = buildCrowdFallback (context);
        // A list that arrived (on the second attempt, or from the audience)
        // goes out without the first attempt's complaint: smart automix
        // takes the list only with an empty error.
        if (! results.empty())
            error = {};
    }
    catch (...)
    {
        results.clear();
        error = noAnswerText();
    }

    // A provider's error text may quote the key back ("Incorrect API key
    // provided: sk-..."): it never reaches the screen.
    if (key.isNotEmpty() && error.contains (key))
        error = error.replace (key, "***");
    return results;
}

void AIService::requestRecommendationsAsync (const CurrentTrackContext& context, ResultCallback callback)
{
    jassert (callback != nullptr);
    const int provider = getProvider();
    const auto key = getApiKey (provider);
    auto model = getModel (provider).trim();
    if (model.isEmpty())
        model = getDefaultModel (provider);

    if (key.isEmpty())
    {
        juce::MessageManager::callAsync ([callback]
        {
            callback ({}, "Clave API no configurada para el proveedor seleccionado.");
        });
        return;
    }

    {
        const std::lock_guard<std::mutex> lock (shared().runningLock);
        ++shared().runningCount;
    }
    const auto countOut = []
    {
        auto& state = shared();
        const std::lock_guard<std::mutex> lock (state.runningLock);
        --state.runningCount;
        state.runningChanged.notify_all();
    };
    const bool launched = BackgroundWork::launch ([context, provider, key, model, callback, countOut]
    {
        juce::String error;
        auto results = runRequest (context, provider, key, model, error);
        juce::MessageManager::callAsync ([callback, results = std::move (results), error]
        {
            callback (results, error);
        });
        countOut();
    });
    if (! launched)
    {
        juce::MessageManager::callAsync ([callback] { callback ({}, noAnswerText()); });
        countOut();
    }
}

//==============================================================================
int AIService::removeStaleRequestFolders()
{
    // A request's folder holds its key file for as long as curl runs; one
    // that a crash or a kill left behind keeps it until removed here. A
    // folder is stale when the process named in it is gone, or when it is
    // older than any request can last (a folder of another running Dravik
    // is left alone until then).
    int removed = 0;
    const auto now = juce::Time::getCurrentTime();
    for (const auto& entry : juce::RangedDirectoryIterator (requestFolderBase(), false,
                                                            juce::String (requestFolderPrefix) + "*",
                                                            juce::File::findDirectories))
    {
        const auto folder = entry.getFile();
        struct stat info {};
        if (::lstat (folder.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode)
            || info.st_uid != ::getuid())
            continue;

        const auto rest = folder.getFileName().substring ((int) std::strlen (requestFolderPrefix));
        const auto pidText = rest.upToFirstOccurrenceOf ("-", false, false);
        const int pid = rest.containsChar ('-') && pidText.containsOnly ("0123456789") ? pidText.getIntValue() : 0;
        const bool ownerGone = pid > 0 && pid != (int) ::getpid() && ::kill (pid, 0) != 0 && errno == ESRCH;
        const bool tooOld = now - juce::Time ((juce::int64) info.st_mtime * 1000) > juce::RelativeTime::minutes (10);
        if (! ownerGone && ! tooOld)
            continue;

        // Only plain files of our own are inside; a link is removed, never followed.
        for (const auto& inner : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
            ::unlink (inner.getFile().getFullPathName().toRawUTF8());
        if (::rmdir (folder.getFullPathName().toRawUTF8()) == 0)
            ++removed;
    }
    return removed;
}

void AIService::setAudienceLookupForTesting (AudienceLookup lookup)
{
    const std::lock_guard<std::mutex> lock (shared().lookupLock);
    shared().lookup = std::move (lookup);
}

void AIService::setTimeoutForTesting (double seconds)
{
    shared().timeoutSeconds = seconds > 0.0 ? seconds : 15.0;
}

int AIService::getRunningRequestCount() noexcept
{
    const std::lock_guard<std::mutex> lock (shared().runningLock);
    return shared().runningCount;
}

bool AIService::waitUntilIdle (int timeoutMs)
{
    auto& state = shared();
    std::unique_lock<std::mutex> lock (state.runningLock);
    return state.runningChanged.wait_for (lock, std::chrono::milliseconds (timeoutMs),
                                          [&state] { return state.runningCount == 0; });
}
