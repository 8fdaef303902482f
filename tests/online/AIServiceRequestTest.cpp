// AI requests through the real curl against a loopback server that answers
// in each provider's format: what the server receives, what is parsed, the
// retry, the crowd fallback, time-outs, and where the key is (and is not)
// while a request runs and afterwards.
#include "online/AIService.h"
#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "online/Endpoints.h"
#include "platform/ProcessMemory.h"
#include "platform/ProcessRunner.h"
#include "platform/SecretProtector.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <functional>
#include <iostream>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
    // One request as the loopback server saw it, copied out of the handler so the test thread can
    // inspect it after curl has finished.
    struct Received
    {
        std::string method, path, query, body;
        httplib::Headers headers;

        // Returns the first value stored under the name, or an empty string when the header was
        // not sent, so a missing header can be checked by comparing with "".
        std::string header (const std::string& name) const
        {
            const auto it = headers.find (name);
            return it == headers.end() ? std::string() : it->second;
        }
        // Parses the body as UTF-8 JSON; a body that does not parse yields a void var, and lookups
        // on it give empty values rather than throwing.
        juce::var json() const { return juce::JSON::parse (juce::String::fromUTF8 (body.c_str())); }
    };

    // The reply the handler sends for one request: status, body, an optional delay, an optional
    // redirect and an optional chunked stream.
    struct Answer
    {
        int status = 200;
        std::string body;
        // Milliseconds the handler sleeps after recording the request and before answering; used
        // to outlast the client's time limit or to make parallel requests overlap.
        int delayMs = 0;
        std::string location;  // a redirect
        // Sent chunked instead of body: this many bytes of a valid-looking
        // JSON start and padding; -1 without end (until the client goes).
        long long chunkedBytes = 0;
    };

    // Every regular file below a folder, recursively.
    void listFiles (const std::string& folder, std::vector<std::string>& out)
    {
        // A folder that cannot be opened, for lack of permission for example, is skipped without
        // error, so the scan covers only what this process can read.
        if (auto* dir = ::opendir (folder.c_str()))
        {
            while (auto* entry = ::readdir (dir))
            {
                const std::string name = entry->d_name;
                if (name == "." || name == "..")
                    continue;
                const auto path = folder + "/" + name;
                struct stat st {};
                // lstat does not follow links, so a link is neither a folder nor a regular file
                // here: it is skipped, and the walk cannot loop through a link back up the tree.
                if (::lstat (path.c_str(), &st) != 0)
                    continue;
                if (S_ISDIR (st.st_mode))
                    listFiles (path, out);
                else if (S_ISREG (st.st_mode))
                    out.push_back (path);
            }
            ::closedir (dir);
        }
    }

    // Loads the whole file into a string; a file that cannot be read gives an empty string, which
    // then simply never contains the key.
    std::string readWhole (const std::string& path)
    {
        juce::MemoryBlock block;
        juce::File (juce::String (path)).loadFileAsData (block);
        return block.toString().toStdString();
    }

    // What a look at the machine found while the request ran.
    struct KeyScan
    {
        int filesHoldingKey = 0;
        std::vector<std::string> exposedFiles;   // readable by others (file or folder not private)
        std::vector<std::string> processesWithKey;
        std::vector<std::string> requestFiles;   // names of the request's files seen
    };

    // Looks for the key in clear in every readable file below the temporary and home folders, and
    // in the command line of every process under /proc.
    KeyScan scanForKey (const std::string& key)
    {
        KeyScan scan;
        std::vector<std::string> files;
        listFiles (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString(), files);
        listFiles (juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName().toStdString(), files);
        for (const auto& f : files)
        {
            const auto name = f.substr (f.find_last_of ('/') + 1);
            // rfind with position 0 only matches at the start, so this collects file names that
            // begin with "ai_", whether or not they hold the key.
            if (name.rfind ("ai_", 0) == 0)
                scan.requestFiles.push_back (name);
            if (readWhole (f).find (key) == std::string::npos)
                continue;
            ++scan.filesHoldingKey;
            struct stat st {}, dirSt {};
            ::stat (f.c_str(), &st);
            ::stat (f.substr (0, f.find_last_of ('/')).c_str(), &dirSt);
            // The low six permission bits are the group and other bits; any one set on the file or
            // on its parent folder counts the file as exposed.
            if ((st.st_mode & 077) != 0 || (dirSt.st_mode & 077) != 0)
                scan.exposedFiles.push_back (f);
        }

        // Each numeric entry under /proc is a running process; entries such as "self" fail the
        // digit check and are skipped.
        if (auto* proc = ::opendir ("/proc"))
        {
            while (auto* entry = ::readdir (proc))
            {
                const std::string pid = entry->d_name;
                if (pid.find_first_not_of ("0123456789") != std::string::npos)
                    continue;
                const auto cmdline = readWhole ("/proc/" + pid + "/cmdline");
                if (cmdline.find (key) != std::string::npos)
                    scan.processesWithKey.push_back (pid + ": " + cmdline);
            }
            ::closedir (proc);
        }
        return scan;
    }

    // Builds {"recommendations": [...]} with count items; item i is titled "<prefix> i" by "Artist
    // i" at 120 + i BPM, so with prefix "T" item 3 is "T 3" at 123, which the parse checks rely
    // on.
    juce::String tenItemsJson (const char* prefix, int count = 10)
    {
        juce::String items;
        for (int i = 0; i < count; ++i)
            items << (i > 0 ? "," : "") << "{\"title\": \"" << prefix << " " << i << "\", \"artist\": \"Artist " << i
                  << "\", \"bpm\": " << (120 + i) << ", \"key\": \"8A\", \"genre\": \"Tech House\", \"reason\": \"r\", "
                  << "\"matchType\": \"crowd\", \"energy\": 8, \"known\": true}";
        return "{\"recommendations\": [" + items + "]}";
    }

    // The generated text wrapped in the provider's own answer.
    std::string inProviderFormat (int provider, const juce::String& generated)
    {
        // The raw objects become owned by the reference-counted var they are wrapped in, so none
        // of them is deleted by hand.
        auto* root = new juce::DynamicObject();
        // A {"type": "text", "text": ...} part, the shape used in the Gemini parts array and the
        // Claude content array.
        auto text = [&generated] { auto* o = new juce::DynamicObject(); o->setProperty ("type", "text"); o->setProperty ("text", generated); return juce::var (o); };
        // Gemini nests the text in candidates[0].content.parts[0]; Claude puts it in content[0];
        // every other provider gets the chat shape, choices[0].message.content, as a plain string.
        switch (provider)
        {
            case AIProvider::gemini:
            {
                auto* content = new juce::DynamicObject();
                content->setProperty ("parts", juce::Array<juce::var> { text() });
                auto* candidate = new juce::DynamicObject();
                candidate->setProperty ("content", juce::var (content));
                candidate->setProperty ("finishReason", "STOP");
                root->setProperty ("candidates", juce::Array<juce::var> { juce::var (candidate) });
                break;
            }
            case AIProvider::claude:
                root->setProperty ("type", "message");
                root->setProperty ("content", juce::Array<juce::var> { text() });
                root->setProperty ("stop_reason", "end_turn");
                break;
            default:
            {
                auto* message = new juce::DynamicObject();
                message->setProperty ("role", "assistant");
                message->setProperty ("content", generated);
                auto* choice = new juce::DynamicObject();
                choice->setProperty ("message", juce::var (message));
                choice->setProperty ("finish_reason", "stop");
                root->setProperty ("choices", juce::Array<juce::var> { juce::var (choice) });
                break;
            }
        }
        // The second argument asks for the JSON on a single line.
        return juce::JSON::toString (juce::var (root), true).toStdString();
    }

    // Fixture whose server records each request, scans the machine for the key while curl waits,
    // and answers from a scripted list.
    struct AIRequests : ::testing::Test
    {
        LoopbackServer server;
        // The handler runs on the server's thread while the test reads on the message thread, so
        // these three vectors are only touched under this mutex while requests may be running.
        std::mutex lock;                 // guards received, answers, scans
        std::vector<Received> received;
        // The handler picks answers[n] for the n-th request it sees; past the end the last entry
        // is reused, so a single entry scripts every attempt.
        std::vector<Answer> answers;     // one per request, the last one repeats
        std::vector<KeyScan> scans;
        // Counts requests that reached the redirect target, which only happens if the client
        // follows a Location header.
        std::atomic<int> redirectsFollowed { 0 };
        std::atomic<long long> chunkedBytesSent { 0 };
        // The key the handler scans for; useProvider sets it before each request.
        juce::String key;

        void SetUp() override
        {
            getSettingsFile().replaceWithText ("{\"language\": \"en\"}");
            LanguageManager::getInstance().loadFromSettings();
            SecretProtector::setKeyFileForTesting ({});
            // Every test starts at a 15 second limit; tests that shorten it rely on TearDown
            // putting it back.
            AIService::setTimeoutForTesting (15.0);
            AIService::setAudienceLookupForTesting ({});
            // OpenRouter gets an "/api" prefix, which is why its expected path below is
            // /api/v1/chat/completions.
            server.pointEndpointsHere ({ { "gemini", "" }, { "openai", "" }, { "claude", "" }, { "deepseek", "" },
                                         { "openrouter", "/api" } });

            // httplib tries routes in the order they were registered, so posts to /stolen reach
            // this counter before the catch-all below can take them.
            server.server().Post (R"(/stolen.*)", [this] (const httplib::Request&, httplib::Response& res)
            {
                ++redirectsFollowed;
                res.set_content ("{}", "application/json");
            });
            server.server().Post (R"(.*)", [this] (const httplib::Request& req, httplib::Response& res)
            {
                Received r;
                r.method = req.method;
                r.path = req.path;
                // Query parameters are flattened to "name=value;" pairs, so the Gemini key in the
                // URL shows up as "key=KEY-gemini-7d1;".
                for (const auto& [name, value] : req.params)
                    r.query += name + "=" + value + ";";
                r.body = req.body;
                for (const auto& h : req.headers)
                    r.headers.insert (h);

                // The look at the machine happens while curl waits for us.
                auto scan = scanForKey (key.toStdString());
                Answer answer;
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    // received.size() before the push is the number of earlier requests: with two
                    // answers, requests 0, 1 and 2 get answers 0, 1 and 1; with none, a bare 500
                    // is sent.
                    answer = answers.empty() ? Answer { 500, "", 0, {} }
                                             : answers[std::min (received.size(), answers.size() - 1)];
                    received.push_back (r);
                    scans.push_back (std::move (scan));
                }
                // The request is already recorded, so a client that gives up during this sleep
                // still counts as one request received.
                if (answer.delayMs > 0)
                    std::this_thread::sleep_for (std::chrono::milliseconds (answer.delayMs));
                res.status = answer.status;
                if (! answer.location.empty())
                    res.set_header ("Location", server.url() + answer.location);
                if (answer.chunkedBytes != 0)
                {
                    // Ends when the client goes (a write fails) or at the size.
                    const auto total = answer.chunkedBytes;
                    // Called again and again by httplib: the first call sends the 21-byte opening
                    // {"recommendations": [, each later call up to 64 KiB of spaces, trimmed so
                    // the total stops at the size; with -1 it only stops when a write fails after
                    // the client disconnects.
                    res.set_chunked_content_provider ("application/json",
                        [this, total, sent = 0LL, block = std::string (1 << 16, ' ')] (size_t, httplib::DataSink& sink) mutable
                        {
                            if (total > 0 && sent >= total)
                            {
                                sink.done();
                                return true;
                            }
                            auto n = (long long) block.size();
                            if (total > 0)
                                n = std::min (n, total - sent);
                            const auto* data = sent == 0 ? "{\"recommendations\": [" : block.data();
                            if (sent == 0)
                                n = (long long) std::strlen (data);
                            // Returning false tells httplib to drop the connection, which is how
                            // the endless stream ends once curl has closed its side.
                            if (! sink.write (data, (size_t) n))
                                return false;
                            sent += n;
                            // Shared across calls so the test can see how much left the server
                            // before the client stopped reading.
                            chunkedBytesSent += n;
                            return true;
                        });
                    // Returning here keeps set_content from replacing the chunked provider with a
                    // body.
                    return;
                }
                res.set_content (answer.body, "application/json");
            });
        }

        void TearDown() override
        {
            // A request still running in the background would outlive this fixture and its server,
            // so the test fails if any is left after 30 seconds.
            EXPECT_TRUE (AIService::waitUntilIdle (30000));
            AIService::setTimeoutForTesting (15.0);
            AIService::setAudienceLookupForTesting ({});
        }

        // The key is stored before the request so the handler's scan searches for exactly this
        // value.
        void useProvider (int provider, const juce::String& newKey)
        {
            key = newKey;
            AIService::setProvider (provider);
            ASSERT_TRUE (AIService::setApiKey (provider, key));
        }

        struct Outcome
        {
            std::vector<AIRecommendation> list;
            juce::String error;
            bool delivered = false;
            int deliveries = 0;
            double seconds = 0;
        };

        // Starts one asynchronous request and runs the message loop until its callback fires, up
        // to 60 seconds.
        Outcome request (const CurrentTrackContext& context)
        {
            // Shared so the callback can still write safely if it fires after this function has
            // already returned.
            auto outcome = std::make_shared<Outcome>();
            const auto start = juce::Time::getMillisecondCounterHiRes();
            AIService::requestRecommendationsAsync (context, [outcome] (const std::vector<AIRecommendation>& list, const juce::String& error)
            {
                // Callers update components from the callback, so it must come back on the message
                // thread.
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                outcome->list = list;
                outcome->error = error;
                outcome->delivered = true;
                ++outcome->deliveries;
            });
            EXPECT_TRUE (runMessageLoopUntil ([outcome] { return outcome->delivered; }, 60000));
            outcome->seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
            // A further 50 ms of message loop gives a duplicate callback the chance to arrive
            // before the count below is checked.
            runMessageLoopFor (50);
            EXPECT_EQ (outcome->deliveries, 1) << "exactly one answer per request";
            return *outcome;
        }

        // After a request: no "ai_" file anywhere under the temporary folder, no "dravik-ai-*"
        // folder directly inside it, and the key in no file or command line.
        void expectNothingLeft()
        {
            std::vector<std::string> files;
            listFiles (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toStdString(), files);
            for (const auto& f : files)
                EXPECT_EQ (f.find ("/ai_"), std::string::npos) << "left behind: " << f;
            // The search is not recursive: only request folders sitting directly in the temporary
            // folder are matched.
            for (const auto& entry : juce::File::getSpecialLocation (juce::File::tempDirectory)
                                         .findChildFiles (juce::File::findDirectories, false, "dravik-ai-*"))
                ADD_FAILURE() << "request folder left behind: " << entry.getFullPathName();
            if (key.isNotEmpty())
            {
                const auto after = scanForKey (key.toStdString());
                EXPECT_EQ (after.filesHoldingKey, 0) << "the key in clear somewhere after the request";
                EXPECT_TRUE (after.processesWithKey.empty());
            }
        }

        static CurrentTrackContext track()
        {
            CurrentTrackContext c;
            c.title = "Losing It";
            c.artist = "Fisher";
            c.bpm = 125.0;
            c.key = "8A";
            return c;
        }
    };

    // Gemini bodies carry the prompt in contents[0].parts[0].text; every other provider carries it
    // in messages[0].content.
    juce::String promptOf (const Received& r)
    {
        const auto body = r.json();
        if (body.hasProperty ("contents"))
            return body["contents"][0]["parts"][0]["text"].toString();
        return body["messages"][0]["content"].toString();
    }
}

//==============================================================================
TEST_F (AIRequests, EveryProviderGetsItsOwnRequestAndItsAnswerIsParsed)
{
    struct ProviderCase
    {
        int provider;
        const char* path;
        // Expected header values; the keys are built by useProvider below as "KEY-<word>-7d1" so
        // that they match these strings.
        std::vector<std::pair<const char*, std::string>> headers; // besides Content-Type
        // The header the other providers use for their key, which must not be sent, so the key
        // travels only one way.
        const char* absentHeader;
    };
    // The referer expected for OpenRouter, built from the release owner and repository in the
    // endpoint table.
    const std::string referer = ("https://github.com/" + Endpoints::get ("releaseOwner") + "/" + Endpoints::get ("releaseRepo")).toStdString();
    const ProviderCase cases[] = {
        { AIProvider::gemini, "/v1beta/models/gemini-3.8-flash:generateContent", {}, "Authorization" },
        { AIProvider::openai, "/v1/chat/completions", { { "Authorization", "Bearer KEY-openai-7d1" } }, "x-api-key" },
        { AIProvider::claude, "/v1/messages", { { "x-api-key", "KEY-claude-7d1" }, { "anthropic-version", "2023-06-01" } }, "Authorization" },
        { AIProvider::deepseek, "/chat/completions", { { "Authorization", "Bearer KEY-deepseek-7d1" } }, "x-api-key" },
        { AIProvider::openrouter, "/api/v1/chat/completions", { { "Authorization", "Bearer KEY-openrouter-7d1" },
                                                                 { "HTTP-Referer", referer }, { "X-Title", "Dravik" } }, "x-api-key" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (AIProvider::word (c.provider).toStdString());
        useProvider (c.provider, "KEY-" + AIProvider::word (c.provider) + "-7d1");
        {
            // Cleared and re-scripted under the lock because the server thread may still touch
            // these vectors.
            const std::lock_guard<std::mutex> guard (lock);
            received.clear();
            scans.clear();
            answers = { { 200, inProviderFormat (c.provider, tenItemsJson (AIProvider::word (c.provider).toRawUTF8())), 0, {} } };
        }

        const auto outcome = request (track());
        ASSERT_EQ (received.size(), 1u);
        const auto& r = received[0];

        // Printed for a person reading the log; httplib adds the connection's addresses as LOCAL_
        // and REMOTE_ pseudo-headers, which are left out.
        std::cout << "[" << AIProvider::word (c.provider) << "] " << r.method << " " << r.path
                  << (r.query.empty() ? "" : " ?" + r.query) << "\n";
        for (const auto& [name, value] : r.headers)
            if (name.rfind ("LOCAL_", 0) != 0 && name.rfind ("REMOTE_", 0) != 0)
                std::cout << "    " << name << ": " << value << "\n";
        // The body with its line breaks and spaces removed, cut to 200 characters, so it fits on
        // one log line.
        std::cout << "    body: " << juce::String (r.body).replace ("\r\n", " ").replace ("\n", " ")
                                          .removeCharacters (" ").substring (0, 200) << "...\n";
        std::cout << "    parsed: " << outcome.list.size() << " recommendations, first \""
                  << (outcome.list.empty() ? "" : outcome.list[0].title) << "\" by \""
                  << (outcome.list.empty() ? "" : outcome.list[0].artist) << "\", error \"" << outcome.error << "\"\n";

        EXPECT_EQ (r.method, "POST");
        EXPECT_EQ (r.path, c.path);
        EXPECT_EQ (r.header ("Content-Type"), "application/json");
        for (const auto& [name, value] : c.headers)
            EXPECT_EQ (r.header (name), value) << name;
        EXPECT_EQ (r.header (c.absentHeader), "");
        // Gemini alone takes its key in the query string; every other provider's query is empty.
        EXPECT_EQ (r.query, c.provider == AIProvider::gemini ? "key=KEY-gemini-7d1;" : "");

        const auto body = r.json();
        const auto prompt = promptOf (r);
        // Only the first attempt matches buildPrompt; a retry adds a note to it, which the next
        // test checks.
        EXPECT_EQ (prompt, AIService::buildPrompt (track())) << "the first attempt sends the prompt as built";
        // Each provider's own body fields: token limits, model names, and whether a JSON response
        // format or a temperature is sent.
        switch (c.provider)
        {
            case AIProvider::gemini:
                EXPECT_EQ (body["generationConfig"]["responseMimeType"].toString(), "application/json");
                EXPECT_TRUE (body["generationConfig"]["maxOutputTokens"].isInt());
                EXPECT_EQ ((int) body["generationConfig"]["maxOutputTokens"], 1600);
                EXPECT_FALSE (body.hasProperty ("model"));
                break;
            case AIProvider::claude:
                EXPECT_EQ (body["model"].toString(), "claude-3-5-haiku-20241022");
                EXPECT_EQ ((int) body["max_tokens"], 1600);
                EXPECT_FALSE (body.hasProperty ("temperature"));
                break;
            case AIProvider::openrouter:
                EXPECT_EQ (body["model"].toString(), "google/gemini-2.5-flash");
                EXPECT_EQ ((int) body["max_tokens"], 1600);
                EXPECT_TRUE (body["temperature"].isInt());
                EXPECT_FALSE (body.hasProperty ("response_format"));
                break;
            default:
                EXPECT_EQ (body["model"].toString(), c.provider == AIProvider::openai ? "gpt-4o-mini" : "deepseek-chat");
                EXPECT_EQ (body["response_format"]["type"].toString(), "json_object");
                EXPECT_EQ ((int) body["max_tokens"], 1400);
                EXPECT_EQ ((int) body["temperature"], 0);
                EXPECT_EQ (body["messages"][0]["role"].toString(), "user");
                break;
        }

        // The scripted answer holds ten items, so item 3 reads back as "<word> 3" by "Artist 3" at
        // 123 BPM.
        ASSERT_EQ (outcome.list.size(), 10u);
        EXPECT_EQ (outcome.list[3].title, AIProvider::word (c.provider) + " 3");
        EXPECT_EQ (outcome.list[3].artist, "Artist 3");
        EXPECT_DOUBLE_EQ (outcome.list[3].bpm, 123.0);
        EXPECT_EQ (outcome.list[3].matchType, "crowd");
        EXPECT_TRUE (outcome.error.isEmpty());

        // While curl waited for the answer: the key sat in exactly one
        // private file (the curl configuration) and in no command line.
        ASSERT_EQ (scans.size(), 1u);
        EXPECT_EQ (scans[0].filesHoldingKey, 1) << "the configuration file, and only it";
        // The text after << is only built when the check fails, so front() is called only on a
        // vector that is not empty.
        EXPECT_TRUE (scans[0].exposedFiles.empty()) << scans[0].exposedFiles.front();
        EXPECT_TRUE (scans[0].processesWithKey.empty()) << scans[0].processesWithKey.front();
        // The answer is read from curl's output, never from a file.
        std::sort (scans[0].requestFiles.begin(), scans[0].requestFiles.end());
        ASSERT_EQ (scans[0].requestFiles.size(), 2u);
        EXPECT_EQ (scans[0].requestFiles[0].rfind ("ai_cfg_", 0), 0u);
        EXPECT_EQ (scans[0].requestFiles[1].rfind ("ai_req_", 0), 0u);

        // Every line of the body ends in exactly one CR LF.
        EXPECT_EQ (r.body.find ("\r\r"), std::string::npos);
        EXPECT_NE (r.body.find ("\r\n"), std::string::npos);
        // Each line feed must follow a carriage return; the at > 0 test keeps a line feed at the
        // very start from reading before the body.
        for (size_t at = r.body.find ('\n'); at != std::string::npos; at = r.body.find ('\n', at + 1))
            ASSERT_TRUE (at > 0 && r.body[at - 1] == '\r') << "a bare line feed at " << at;
        expectNothingLeft();
    }
}

//==============================================================================
namespace
{
    // One scripted scenario: the answers in order, how many attempts the client should make, how
    // many items it should deliver, and the exact error.
    struct AnswerCase
    {
        const char* what;
        std::vector<Answer> answers;
        size_t expectedRequests;
        size_t expectedItems;
        const char* expectedError;
    };
}

TEST_F (AIRequests, BadAnswersAreRetriedOnceOrEndTheRequest)
{
    // The key also appears inside the 401 message below, so the test can see it replaced by *** in
    // the error.
    useProvider (AIProvider::openai, "sk-live-a1b2c3");
    const auto ok = inProviderFormat (AIProvider::openai, tenItemsJson ("T"));
    // A malformed or non-JSON answer, an HTML error page or an empty list is retried once; an
    // error status with an error object, an empty body or a redirect ends the request after one
    // attempt.
    const std::vector<AnswerCase> cases = {
        { "malformed JSON, then a good answer", { { 200, "{\"choices\": [", 0, {} }, { 200, ok, 0, {} } }, 2, 10, "" },
        { "malformed JSON twice", { { 200, "{\"choices\": [", 0, {} } }, 2, 0, "Invalid response from AI server." },
        { "an error status with an error object: one attempt, the key masked",
          { { 401, "{\"error\": {\"message\": \"Incorrect API key provided: sk-live-a1b2c3.\", \"type\": \"invalid_request_error\"}}", 0, {} } },
          1, 0, "Incorrect API key provided: ***." },
        { "an error status with a page", { { 503, "<html>Service Unavailable</html>", 0, {} } }, 2, 0, "Invalid response from AI server." },
        { "an empty answer", { { 200, "", 0, {} } }, 1, 0, "No hubo respuesta del servidor o tiempo de espera agotado." },
        { "an answer in a code block",
          { { 200, inProviderFormat (AIProvider::openai, "```json\n" + tenItemsJson ("C", 3) + "\n```"), 0, {} } }, 1, 3, "" },
        { "more than ten items are all delivered", { { 200, inProviderFormat (AIProvider::openai, tenItemsJson ("M", 12)), 0, {} } }, 1, 12, "" },
        { "an empty list: the second attempt, then nothing",
          { { 200, inProviderFormat (AIProvider::openai, "{\"recommendations\": []}"), 0, {} } }, 2, 0, "" },
        { "a redirect is not followed", { { 302, "", 0, "/stolen" } }, 1, 0, "No hubo respuesta del servidor o tiempo de espera agotado." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            const std::lock_guard<std::mutex> guard (lock);
            received.clear();
            scans.clear();
            answers = c.answers;
        }
        const auto outcome = request (track());
        EXPECT_EQ (received.size(), c.expectedRequests);
        EXPECT_EQ (outcome.list.size(), c.expectedItems);
        EXPECT_EQ (outcome.error, juce::String::fromUTF8 (c.expectedError));
        // Whenever a retry happens, its prompt is the first prompt with the request for bare JSON
        // appended.
        if (received.size() == 2)
        {
            const auto first = promptOf (received[0]), second = promptOf (received[1]);
            EXPECT_EQ (second, first + juce::String::fromUTF8 ("\n\nTu respuesta anterior no fue JSON válido. Responde SOLO el objeto JSON, sin nada más."));
        }
        // Whatever the case, the error shown to the user never carries the key.
        EXPECT_FALSE (outcome.error.contains (key));
        expectNothingLeft();
    }
    // Checked once after all cases: the 302 case must never have made curl post to /stolen.
    EXPECT_EQ (redirectsFollowed.load(), 0);
}

TEST_F (AIRequests, ASlowAnswerEndsAtTheTimeLimit)
{
    useProvider (AIProvider::claude, "claude-key-slow");
    // A one second limit against a server that waits four seconds before answering.
    AIService::setTimeoutForTesting (1.0);
    answers = { { 200, inProviderFormat (AIProvider::claude, tenItemsJson ("Late")), 4000, {} } };
    const auto outcome = request (track());
    EXPECT_TRUE (outcome.list.empty());
    EXPECT_EQ (outcome.error, "No hubo respuesta del servidor o tiempo de espera agotado.");
    EXPECT_EQ (received.size(), 1u) << "no second attempt after no answer";
    // Under 3.5 seconds shows curl stopped at its own limit instead of waiting the four seconds
    // for the server.
    EXPECT_LT (outcome.seconds, 3.5) << "curl gave up after its limit, not when the server answered";
    expectNothingLeft();
}

TEST_F (AIRequests, AYouTubeTrackBringsItsAudienceIntoThePromptAndServesAsFallback)
{
    useProvider (AIProvider::gemini, "gem-key-yt");
    std::atomic<int> lookups { 0 };
    // The separator the fallback splits each related entry on: the text before it becomes the
    // title, the text after it the artist.
    const auto dash = juce::String::fromUTF8 (" \xe2\x80\x94 ");
    AIService::setAudienceLookupForTesting ([&] (const juce::String& videoId, juce::StringArray& related, juce::StringArray& tags)
    {
        ++lookups;
        EXPECT_EQ (videoId, "abcdefghijk");
        for (int i = 0; i < 12; ++i)
            related.add ("Crowd Song " + juce::String (i) + dash + "Channel " + juce::String (i));
        tags = { "tech house", "fisher" };
    });

    auto context = track();
    context.isYouTube = true;
    context.videoId = "abcdefghijk";
    // The lookup's results replace whatever signals the caller had set, which the prompt check
    // below confirms.
    context.audienceSignals = { "set by a caller: replaced" };

    // Two useless answers: the audience's own picks come back instead.
    answers = { { 200, inProviderFormat (AIProvider::gemini, "Sorry, no JSON today."), 0, {} } };
    auto outcome = request (context);
    EXPECT_EQ (lookups.load(), 1);
    ASSERT_EQ (received.size(), 2u) << "the retry happened before the fallback";
    const auto prompt = promptOf (received[0]);
    EXPECT_TRUE (prompt.contains (juce::String::fromUTF8 ("- La audiencia de esta pista también escucha/mezcla: \"Crowd Song 0")
                                  + dash + "Channel 0\" | \"Crowd Song 1"));
    EXPECT_TRUE (prompt.contains ("- Etiquetas del video: tech house, fisher\n"));
    EXPECT_FALSE (prompt.contains ("set by a caller"));
    // Twelve related entries were offered but ten come back: the fallback takes the first ten,
    // "Crowd Song 0" to "Crowd Song 9".
    ASSERT_EQ (outcome.list.size(), 10u);
    EXPECT_TRUE (outcome.error.isEmpty()) << "a fallback list carries no error";
    EXPECT_EQ (outcome.list[0].title, "Crowd Song 0");
    EXPECT_EQ (outcome.list[0].artist, "Channel 0");
    EXPECT_EQ (outcome.list[9].title, "Crowd Song 9");
    EXPECT_EQ (outcome.list[0].matchType, "crowd");
    EXPECT_EQ (outcome.list[0].reason, "Audience of this video also mixes this track.");

    // A provider error ends the request too, and the audience still answers.
    received.clear();
    // A 429 with an error object is not retried, yet the YouTube track still gets its ten audience
    // picks and no error.
    answers = { { 429, "{\"error\": {\"message\": \"Resource exhausted\"}}", 0, {} } };
    outcome = request (context);
    EXPECT_EQ (received.size(), 1u);
    EXPECT_EQ (outcome.list.size(), 10u);
    EXPECT_TRUE (outcome.error.isEmpty());

    // Not a YouTube track: no lookup, no fallback.
    received.clear();
    auto plain = track();
    plain.videoId = "abcdefghijk";
    // Same video id but isYouTube left false: the count stays at two, one lookup for each YouTube
    // request, and the provider's error is returned as is.
    outcome = request (plain);
    EXPECT_EQ (lookups.load(), 2);
    EXPECT_TRUE (outcome.list.empty());
    EXPECT_EQ (outcome.error, "Resource exhausted");
    expectNothingLeft();
}

TEST_F (AIRequests, NoKeyOrAnUnsafeModelSendsNothing)
{
    // DeepSeek has no key set in this test, so the request is refused before any worker or curl
    // starts.
    AIService::setProvider (AIProvider::deepseek);
    auto outcome = request (track());
    EXPECT_TRUE (outcome.list.empty());
    EXPECT_EQ (outcome.error, "Clave API no configurada para el proveedor seleccionado.");
    EXPECT_EQ (AIService::getRunningRequestCount(), 0) << "answered without a worker";

    // A model with a line break would add lines to curl's configuration.
    useProvider (AIProvider::deepseek, "ds-key");
    // A model name holding a line break could add its own line to curl's configuration; the
    // request must end without reaching any server.
    SettingsFile::write ("aiModel_deepseek", "deepseek-chat\nurl = \"http://127.0.0.1:9/\"");
    outcome = request (track());
    EXPECT_TRUE (outcome.list.empty());
    EXPECT_EQ (outcome.error, "No hubo respuesta del servidor o tiempo de espera agotado.");
    EXPECT_TRUE (received.empty());

    // A host that is not loopback while the endpoints are overridden.
    SettingsFile::remove ("aiModel_deepseek");
    // Rewrites the endpoint override file named by DRAVIK_ENDPOINTS so DeepSeek points at a public
    // host; no request may leave while the endpoints are overridden.
    auto endpoints = juce::JSON::parse (juce::File (juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {})));
    endpoints.getDynamicObject()->setProperty ("deepseek", "https://api.deepseek.com");
    juce::File (juce::SystemStats::getEnvironmentVariable ("DRAVIK_ENDPOINTS", {})).replaceWithText (juce::JSON::toString (endpoints));
    outcome = request (track());
    EXPECT_EQ (outcome.error, "No hubo respuesta del servidor o tiempo de espera agotado.");
    EXPECT_TRUE (received.empty());
    // Points DeepSeek back at the loopback server so later tests find the file as SetUp left it.
    server.pointEndpointsHere ({ { "deepseek", "" } });
    expectNothingLeft();
}

TEST_F (AIRequests, RequestsRunSideBySideAndEachAnswersOnce)
{
    useProvider (AIProvider::openai, "sk-parallel");
    // Each answer is held 300 ms so the four requests overlap on the server.
    answers = { { 200, inProviderFormat (AIProvider::openai, tenItemsJson ("P", 4)), 300, {} } };
    int delivered = 0;
    for (int i = 0; i < 4; ++i)
        AIService::requestRecommendationsAsync (track(), [&delivered] (const std::vector<AIRecommendation>& list, const juce::String&)
        {
            EXPECT_EQ (list.size(), 4u);
            ++delivered;
        });
    EXPECT_TRUE (runMessageLoopUntil ([&] { return delivered == 4; }, 30000));
    // Delivery alone does not show that the workers have finished, so the loop also runs until
    // background work is done before the counts are read.
    ASSERT_TRUE (runMessageLoopUntilBackgroundWorkDone());
    EXPECT_EQ (delivered, 4);
    EXPECT_EQ (received.size(), 4u);
    expectNothingLeft();
}

TEST_F (AIRequests, AnOversizedAnswerEndsTheRequestWithAnErrorAndNothingKept)
{
    // curl's --max-filesize does not hold for a chunked answer: a gigabyte,
    // and one that never ends, are cut at the cap. Neither is asked for
    // twice, and neither lands in memory or in the temporary folder.
#if DRAVIK_SANITIZE
    // Under the sanitizers the in-process server that makes the gigabyte and
    // the allocator's quarantine change both the memory and the time this
    // test measures (a run reached the time limit before the cap); the
    // normal build holds it to its figures.
    GTEST_SKIP() << "memory and time figures are not meaningful under the sanitizers";
#endif
    useProvider (AIProvider::openai, "sk-oversized");
    AIService::setTimeoutForTesting (10.0);
    // A byte count of -1 makes the handler stream until the client disconnects.
    struct Case { const char* what; long long bytes; };
    const Case cases[] = { { "a chunked gigabyte", 1LL << 30 }, { "an endless chunked answer", -1 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        {
            const std::lock_guard<std::mutex> guard (lock);
            received.clear();
            answers = { { 200, "", 0, {}, c.bytes } };
        }
        chunkedBytesSent = 0;
        const auto residentBefore = ProcessMemory::residentBytes();
        const auto outcome = request (track());
        const auto residentAfter = ProcessMemory::residentBytes();
        ASSERT_TRUE (residentBefore.has_value() && residentAfter.has_value());
        // Resident memory may grow by less than 64 MiB while a gigabyte or an endless stream comes
        // in, so the answer cannot have been held whole.
        EXPECT_LT (*residentAfter - *residentBefore, 64LL << 20) << "the answer was held in memory";
        EXPECT_TRUE (outcome.list.empty());
        EXPECT_EQ (outcome.error, "The AI server's answer is too large (over 4 MB): it was discarded.");
        EXPECT_EQ (received.size(), 1u) << "no second attempt for an oversized answer";
        // The limit is 10 seconds; ending under 8 shows the size cap stopped the request, not the
        // clock.
        EXPECT_LT (outcome.seconds, 8.0) << "ended at the cap, not at the time limit";
        // What the server got out before curl was stopped: the cap and what
        // the pipes and sockets hold, far from the whole answer.
        EXPECT_LT (chunkedBytesSent.load(), 64LL << 20);
        expectNothingLeft();
    }

    // The error is in the user's language.
    LanguageManager::getInstance().setLanguagePreference (1);
    answers = { { 200, "", 0, {}, -1 } };
    EXPECT_EQ (request (track()).error,
               juce::String::fromUTF8 ("La respuesta del servidor de IA es demasiado grande (más de 4 MB): se descartó."));

    // An answer that announces its length over the cap is refused the same way.
    LanguageManager::getInstance().setLanguagePreference (2);
    // A plain body of 5 MiB, sent with its length in the header, is over the 4 MB cap before any
    // chunk arrives.
    answers = { { 200, std::string ((5u << 20), ' '), 0, {} } };
    EXPECT_EQ (request (track()).error, "The AI server's answer is too large (over 4 MB): it was discarded.");
}

TEST_F (AIRequests, NoCurlStartsOnceShutdownHasBegun)
{
    // The program begins to end while a request is still in its YouTube
    // look-up: the request must not start curl after the children were killed.
    struct AllowAgain { ~AllowAgain() { ProcessRunner::allowStartsAgainForTesting(); } } allowAgain;
    // The lookup hook stands in for the YouTube step and starts the shutdown itself, so the
    // shutdown always lands between that step and the start of curl.
    useProvider (AIProvider::openai, "sk-at-shutdown");
    answers = { { 200, inProviderFormat (AIProvider::openai, tenItemsJson ("S")), 0, {} } };
    AIService::setAudienceLookupForTesting ([] (const juce::String&, juce::StringArray&, juce::StringArray&)
    {
        ProcessRunner::shutdown();
    });

    auto context = track();
    context.isYouTube = true;
    context.videoId = "abcdefghijk";
    const auto outcome = request (context);
    // No request reached the server, so curl was never started after the shutdown began.
    EXPECT_TRUE (received.empty()) << "curl ran after the shutdown began";
    EXPECT_TRUE (outcome.list.empty());
    EXPECT_EQ (outcome.error, "No hubo respuesta del servidor o tiempo de espera agotado.");
    expectNothingLeft();
}

TEST_F (AIRequests, StaleRequestFoldersAreRemovedAtStart)
{
    const auto temp = juce::File::getSpecialLocation (juce::File::tempDirectory);

    // A process id that is surely gone: a child that has ended and been reaped.
    const pid_t dead = ::fork();
    if (dead == 0)
        ::_exit (0);
    ASSERT_GT (dead, 0);
    int status = 0;
    ::waitpid (dead, &status, 0);

    // Each folder gets a configuration file holding a key line and a dot file; the folders that
    // must vanish hold the dot file too, so their removal has to take it as well.
    const auto makeFolder = [&temp] (const juce::String& name, juce::int64 ageSeconds)
    {
        const auto folder = temp.getChildFile (name);
        EXPECT_TRUE (folder.createDirectory());
        EXPECT_TRUE (folder.getChildFile ("ai_cfg_1").replaceWithText ("header = \"Authorization: Bearer sk-left\"\n"));
        folder.getChildFile (".hidden").replaceWithText ("x");
        // A positive age moves the folder's modification time that many seconds into the past.
        if (ageSeconds > 0)
        {
            EXPECT_TRUE (folder.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::seconds ((double) ageSeconds)));
        }
        return folder;
    };

    // Six folders: a dead process's is removed; the parent's (live) and this process's are kept;
    // the form with no process id is kept while new and removed at an hour old; a live process's
    // is removed at an hour old.
    const auto ofDeadProcess = makeFolder ("dravik-ai-" + juce::String ((int) dead) + "-Qx81Lm", 0);
    const auto ofLiveProcess = makeFolder ("dravik-ai-" + juce::String ((int) ::getppid()) + "-Zr55Pa", 0);
    const auto ofThisProcess = makeFolder ("dravik-ai-" + juce::String ((int) ::getpid()) + "-Hh20Tt", 0);
    const auto olderForm = makeFolder ("dravik-ai-Ab12Cd", 0);
    const auto olderFormLongAgo = makeFolder ("dravik-ai-Ef34Gh", 3600);
    const auto liveButLongAgo = makeFolder ("dravik-ai-" + juce::String ((int) ::getppid()) + "-Kk01Yy", 3600);

    // A link named like a request folder is neither followed nor emptied.
    const auto elsewhere = makeFolder ("not-a-request", 0);
    const auto link = temp.getChildFile ("dravik-ai-" + juce::String ((int) dead) + "-Link00");
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);

    // Three removed: the dead process's folder and the two that are an hour old; the link is not
    // counted and its target is left whole.
    EXPECT_EQ (AIService::removeStaleRequestFolders(), 3);
    EXPECT_FALSE (ofDeadProcess.exists());
    EXPECT_FALSE (olderFormLongAgo.exists());
    EXPECT_FALSE (liveButLongAgo.exists());
    EXPECT_TRUE (ofLiveProcess.getChildFile ("ai_cfg_1").existsAsFile()) << "another running program's request";
    EXPECT_TRUE (ofThisProcess.getChildFile ("ai_cfg_1").existsAsFile());
    EXPECT_TRUE (olderForm.getChildFile ("ai_cfg_1").existsAsFile()) << "too young to be sure";
    EXPECT_TRUE (elsewhere.getChildFile ("ai_cfg_1").existsAsFile());

    // Removes what the call kept, then the link itself, so nothing from this test stays in the
    // temporary folder.
    for (const auto& f : { ofLiveProcess, ofThisProcess, olderForm, elsewhere })
        f.deleteRecursively();
    ::unlink (link.getFullPathName().toRawUTF8());
}
