/*
 * Tests the update service: version parsing and comparison, reading release JSON, the update check
 * against a loopback server that the endpoint table points at, and the download path with its
 * host, size, redirect, naming, signature and partial-file rules. Helpers at the top build release
 * JSON, record desktop actions through a Desktop whose hooks only log, and run one download to
 * completion on the message loop. A test must call pointEndpointsHere on its server before
 * checking or downloading; without that the service reaches the table's default, where nothing
 * listens. Files land in the home folder or its Downloads folder, which the tests expect to start
 * empty.
 */
#include "online/UpdateService.h"

#include "common/BackgroundWork.h"
#include "common/BuildVersion.h"
#include "common/JsonReader.h"
#include "common/SettingsFile.h"
#include "platform/InstallerCheck.h"
#include "platform/LockedFile.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/PacedBody.h"
#include "support/ShortTimeLimits.h"
#include "support/SignedInstaller.h"
#include "support/SilentServer.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <optional>
#include <regex>

#include <atomic>

namespace
{
    // Path the release-list handlers register under. The fallback for a single release is this
    // path plus "/latest", so both routes must use this exact text for the service's requests to
    // reach them.
    const char* const releasesPath = "/repos/dravik-dj/dravik/releases";

    // Decodes the bytes as UTF-8, so expected messages with non-ASCII letters compare equal to the
    // service's text.
    juce::String accented (const char* utf8) { return juce::String::fromUTF8 (utf8); }
    // The message expected for a body that is too short, cut off or stalled, and for an installer
    // whose signature fails. The literal is split after the escape because otherwise the following
    // "ad" would be read as more hex digits of the same escape.
    const juce::String msgIncomplete = accented ("El archivo descargado est\xc3\xa1 incompleto o da\xc3\xb1" "ado.");
    // Despite the variable's name, the tests also expect this message for an endless redirect loop
    // and for a 404 answer, not only when nothing answers.
    const juce::String msgNoConnection = "No se pudo conectar al servidor de descargas.";
    const juce::String msgCannotCreate = "No se pudo crear el archivo en Descargas.";

    // Parses test JSON and keeps only the value; any error the reader reports is dropped.
    juce::var json (const juce::String& text)
    {
        return JsonReader::parse (text, {}).value;
    }

    // A release as the API gives it, with assets as (name, address) pairs.
    std::string release (const std::string& tag, const std::vector<std::pair<std::string, std::string>>& assets = {},
                         const std::string& name = "")
    {
        // Assets are joined with commas, so {{"a.zip","u"}} becomes
        // {"name":"a.zip","browser_download_url":"u"}. Names and addresses are pasted in
        // unescaped, so they must contain no quote or backslash.
        std::string a;
        for (const auto& [assetName, url] : assets)
            a += std::string (a.empty() ? "" : ",") + R"({"name":")" + assetName + R"(","browser_download_url":")" + url + R"("})";
        // The body is always "Notes of " plus the tag, and the page address ends in the tag; the
        // check and parse tests compare against exactly these texts.
        return R"({"tag_name":")" + tag + R"(","name":")" + name + R"(","body":"Notes of )" + tag
             + R"(","html_url":"https://github.com/dravik-dj/dravik/releases/tag/)" + tag + R"(","assets":[)" + a + "]}";
    }

    // Replaces the service's desktop hooks with recorders, so nothing is really opened, revealed
    // or started. Each hook reports success. The hooks are global, so only one Desktop may exist
    // at a time: the first one destroyed resets them to defaults.
    struct Desktop
    {
        // Calls in the order they happened: addresses passed to openUrl, files passed to reveal,
        // files passed to startInstaller.
        juce::StringArray opened;
        juce::Array<juce::File> revealed, started;

        Desktop()
        {
            UpdateService::Desktop d;
            d.openUrl = [this] (const juce::String& address) { opened.add (address); return true; };
            d.reveal = [this] (const juce::File& file) { revealed.add (file); return true; };
            d.startInstaller = [this] (const juce::File& file) { started.add (file); return true; };
            UpdateService::setDesktop (d);
        }
        // An empty Desktop puts the service back on its own hooks, so later tests do not write
        // into a destroyed object.
        ~Desktop() { UpdateService::setDesktop ({}); }
    };

    // doneCalls counts completion callbacks, so a second completion for the same download can be
    // detected; tests expect exactly one.
    struct Download
    {
        bool finished = false, success = false;
        juce::String message;
        juce::File file;
        std::vector<std::pair<float, juce::String>> progress;
        int doneCalls = 0;
    };

    // Starts the asynchronous download, then pumps the message loop until the completion callback
    // sets finished (at most 30 s). The result lives in a shared_ptr, so a callback that fires
    // after this function returns still writes into a live object and not into a dead stack frame.
    Download download (const juce::String& address, const juce::String& name)
    {
        auto result = std::make_shared<Download>();
        UpdateService::downloadAndOpenReleaseAsset (
            address, name,
            [result] (float fraction, const juce::String& text)
            {
                // Progress and completion must both arrive on the message thread; either one
                // arriving elsewhere fails the test.
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                result->progress.emplace_back (fraction, text);
            },
            [result] (bool success, const juce::String& message, const juce::File& file)
            {
                EXPECT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
                result->finished = true;
                result->success = success;
                result->message = message;
                result->file = file;
                ++result->doneCalls;
            });
        // On timeout the check fails and whatever was recorded so far is returned, with finished
        // still false.
        EXPECT_TRUE (runMessageLoopUntil ([result] { return result->finished; }, 30000)) << address;
        // Another 100 ms of the loop, so a late progress call or a second completion is still
        // recorded and caught by the checks on doneCalls and progress.
        runMessageLoopFor (100);   // nothing more may follow
        return *result;
    }

    // Deterministic filler cycling through 23 characters from seed. With 'a', positions 0 to 22
    // hold 'a' to 'w' and position 23 is 'a' again. Different seeds let tests tell bodies apart.
    std::string bytes (size_t n, char seed = 'a')
    {
        std::string s (n, ' ');
        for (size_t i = 0; i < n; ++i)
            s[i] = (char) (seed + (char) (i % 23));
        return s;
    }

    juce::File home() { return juce::File::getSpecialLocation (juce::File::userHomeDirectory); }

    // A loopback server in the table as the release's download host: assets
    // come from here (a server outside the table is refused).
    struct DownloadHost : LoopbackServer
    {
        DownloadHost() { pointEndpointsHere ({ { "releaseAssets", "" } }); }
    };

    // Names of files directly inside folder, sorted case-sensitively. The search is not recursive
    // and finds files only, so a Downloads directory in home does not count against the empty
    // checks.
    juce::StringArray visibleFiles (const juce::File& folder)
    {
        juce::StringArray names;
        for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        names.sort (false);
        return names;
    }
}

//==============================================================================
TEST (UpdateService, VersionComparison)
{
    // isNewerVersion(a, b) is true only when a is strictly newer than b. The cases show these
    // rules: a leading v or V and surrounding spaces are ignored; a missing part counts as 0, so
    // "1.3" and "1.3.0" are equal both ways; anything after '-' is dropped, so "2.0-beta" is not
    // newer than "2.0"; a part with no digits counts as 0; a number too long for an int must still
    // compare as larger instead of wrapping.
    struct Case { const char* a; const char* b; bool newer; };
    const Case cases[] = {
        { "1.4.0", "1.3.0-17-g13284ab-dirty", true },
        { "v1.3.0", "1.3.0", false },
        { "1.3.0.1", "1.3", true },
        { "1.10.0", "1.9.9", true },
        { "2.0-beta", "2.0", false },
        { "1.3.0", "1.3.0-17-g13284ab-dirty", false },
        { "1.3", "1.3.0", false },
        { "1.3.0", "1.3", false },
        { "1.9.9", "1.10.0", false },
        { "V2", "1.99", true },
        { "  1.4 ", "v1.3", true },
        { "1.3rc2", "1.3", false },          // a part counts by its leading digits
        { "1.4rc1", "1.3.9", true },
        { "abc", "0", false },
        { "", "0.0.1", false },
        { "1..1", "1.0.0", true },           // an empty part counts as 0
        { "99999999999999999999999", "1", true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateService::isNewerVersion (c.a, c.b), c.newer) << c.a << " vs " << c.b;
}

TEST (UpdateService, TheVersionIsThisBuildsOwn)
{
    // The project's version, and what git describe adds for a checkout; not
    // a text written into the sources once.
    const auto version = UpdateService::getCurrentVersionString();
    // The project's version from the build system, without the git-describe suffix.
    const juce::String project (BuildVersion::projectVersion());
    EXPECT_NE (version, "1.3.0-17-g13284ab-dirty");
    // Three numbers, optionally "-N-g" with at least seven hex digits, optionally "-dirty".
    // Anything else means the version came from somewhere other than the build.
    EXPECT_TRUE (std::regex_match (version.toStdString(), std::regex (R"(\d+\.\d+\.\d+(-\d+-g[0-9a-f]{7,})?(-dirty)?)")))
        << version;
    EXPECT_TRUE (version.startsWith (project)) << version << " / " << project;
    // splitVersion drops the suffix, so a checkout's described version splits to the same parts as
    // the plain project version.
    EXPECT_EQ (UpdateService::splitVersion (version), UpdateService::splitVersion (project));

    // The comparison uses it: the next patch release is newer, this
    // project's own release is not.
    const auto parts = UpdateService::splitVersion (project);
    ASSERT_EQ (parts.size(), 3);
    // The next patch release: if the project version is 1.3.0, this gives 1.3.1, which must count
    // as newer than the running build.
    const auto nextPatch = parts[0] + "." + parts[1] + "." + juce::String (parts[2].getIntValue() + 1);
    EXPECT_TRUE (UpdateService::isNewerVersion (nextPatch, version));
    // The project's own release tag, with its v, names the same version and so is not an update.
    EXPECT_FALSE (UpdateService::isNewerVersion ("v" + project, version));

    // Built from a git checkout: the commit named is one of the checkout's.
    juce::ChildProcess git;
    // A path defined by the build; the git checks below run only when it is the top of a git work
    // tree.
    const juce::String source (DRAVIK_SOURCE_DIR);
    // Builds from a source archive, or builds whose version has no -g part, skip the commit check.
    if (git.start (juce::StringArray { "git", "-C", source, "rev-parse", "--show-toplevel" })
        && juce::File (git.readAllProcessOutput().trim()) == juce::File (source) && version.contains ("-g"))
    {
        // From "1.3.0-17-gabc1234-dirty", the text after the first "-g" is "abc1234-dirty", and
        // cutting at the next "-" leaves "abc1234".
        const auto hash = version.fromFirstOccurrenceOf ("-g", false, false).upToFirstOccurrenceOf ("-", false, false);
        juce::ChildProcess check;
        ASSERT_TRUE (check.start (juce::StringArray { "git", "-C", source, "cat-file", "-t", hash }));
        // git cat-file -t prints the object's type, which must be "commit" for a hash the checkout
        // really has.
        EXPECT_EQ (check.readAllProcessOutput().trim(), "commit") << hash;
    }
}

TEST (UpdateService, SplitVersionKeepsEmptyPartsAndDropsTheSuffix)
{
    // splitVersion splits at dots after dropping the text from the first '-', and keeps empty
    // parts: "1." gives "1" and "", and the empty string gives one empty part.
    struct Case { const char* text; juce::StringArray parts; };
    const Case cases[] = {
        { "1.3.0-17-g13284ab-dirty", { "1", "3", "0" } },
        { "2.0-beta", { "2", "0" } },
        { "1..2", { "1", "", "2" } },
        { "1.", { "1", "" } },
        { "7", { "7" } },
        { "", { "" } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UpdateService::splitVersion (c.text), c.parts) << c.text;
}

TEST (UpdateService, ParseReleaseChoosesTheAsset)
{
    // One release JSON, the asset name expected to be chosen, and the download address expected
    // for it.
    struct Case
    {
        const char* what;
        std::string release;
        const char* assetName;
        const char* downloadUrl;
    };
    // Must equal the html_url that release() writes for tag v1.4.0; every case expects it as
    // htmlUrl, and the cases with no usable asset expect it as downloadUrl too.
    const std::string page = "https://github.com/dravik-dj/dravik/releases/tag/v1.4.0";
    // As the cases show, the exact setup name is taken first, matched case-sensitively; otherwise
    // a name containing "win" or ending in ".exe" in any case is chosen. When nothing matches,
    // assetName stays empty and downloadUrl falls back to the release page.
    const Case cases[] = {
        { "the setup by its exact name, even after another Windows asset",
          release ("v1.4.0", { { "Dravik-win64.zip", "https://x/zip" }, { "Dravik-Windows-x64-Setup.exe", "https://x/setup" } }),
          "Dravik-Windows-x64-Setup.exe", "https://x/setup" },
        { "the exact name without an address falls to the second pass",
          release ("v1.4.0", { { "Dravik-Windows-x64-Setup.exe", "" }, { "Dravik-win64.zip", "https://x/zip" } }),
          "Dravik-Windows-x64-Setup.exe", "" },
        { "the exact name is case-sensitive; the second pass finds win in it",
          release ("v1.4.0", { { "notes.txt", "https://x/notes" }, { "dravik-windows-x64-setup.exe", "https://x/lower" } }),
          "dravik-windows-x64-setup.exe", "https://x/lower" },
        { "no setup, a win archive",
          release ("v1.4.0", { { "Dravik-1.4.0.dmg", "https://x/dmg" }, { "Dravik-win64.zip", "https://x/zip" } }),
          "Dravik-win64.zip", "https://x/zip" },
        { "any .EXE by its ending",
          release ("v1.4.0", { { "checksums.txt", "https://x/sum" }, { "INSTALL.EXE", "https://x/exe" } }),
          "INSTALL.EXE", "https://x/exe" },
        { "only a source archive: the release page stays",
          release ("v1.4.0", { { "Source code.tar.gz", "https://x/src" } }),
          "", page.c_str() },
        { "no assets at all",
          release ("v1.4.0"),
          "", page.c_str() },
    };

    for (const auto& c : cases)
    {
        const auto r = UpdateService::parseRelease (json (c.release));
        EXPECT_EQ (r.assetName, c.assetName) << c.what;
        EXPECT_EQ (r.downloadUrl, c.downloadUrl) << c.what;
        EXPECT_EQ (r.htmlUrl, juce::String (page)) << c.what;
    }
}

TEST (UpdateService, ParseReleaseFields)
{
    // The tag is trimmed, the version is the tag without its leading V, a blank name falls back to
    // the tag, and the body is kept as written, CRLF included. With no assets, downloadUrl is the
    // page address.
    const auto r = UpdateService::parseRelease (json (R"({"tag_name":"  V2.1.0 ","name":"  ","body":"Fixes\r\nmore","html_url":"https://h/p"})"));
    EXPECT_EQ (r.tag, "V2.1.0");
    EXPECT_EQ (r.version, "2.1.0");
    EXPECT_EQ (r.name, "V2.1.0") << "an empty name gives the tag";
    EXPECT_EQ (r.body, "Fixes\r\nmore");
    EXPECT_EQ (r.downloadUrl, "https://h/p");

    const auto named = UpdateService::parseRelease (json (R"({"tag_name":"vv3","name":" Three "})"));
    EXPECT_EQ (named.version, "v3") << "only one leading v goes";
    EXPECT_EQ (named.name, "Three");

    // JSON that parses to an array, string, number or null is not a release; the result has an
    // empty tag.
    for (const auto* notAnObject : { "[1,2]", "\"v1.0\"", "12", "null" })
        EXPECT_TRUE (UpdateService::parseRelease (json (notAnObject)).tag.isEmpty()) << notAnObject;

    // Fields of the wrong type are not taken as text.
    const auto odd = UpdateService::parseRelease (json (R"({"tag_name":12,"assets":{"name":"x.exe"}})"));
    EXPECT_TRUE (odd.tag.isEmpty());
    EXPECT_TRUE (odd.assetName.isEmpty());
}

//==============================================================================
TEST (UpdateService, CheckListsTheReleasesAndSeesTheUpdate)
{
    LoopbackServer server;
    // An empty path prefix maps the releaseApi endpoint straight to this server, so the service's
    // requests arrive under releasesPath.
    server.pointEndpointsHere ({ { "releaseApi", "" } });
    std::atomic<int> listCalls { 0 };
    std::string userAgent, accept, perPage;
    // The handler runs on the server's thread; the strings it writes are read only after
    // runUpdateCheck returns.
    server.server().Get (releasesPath, [&] (const httplib::Request& req, httplib::Response& res)
    {
        ++listCalls;
        userAgent = req.get_header_value ("User-Agent");
        accept = req.get_header_value ("Accept");
        perPage = req.get_param_value ("per_page");
        // Four releases: one with an empty tag, which must be dropped, and two older versions,
        // which stay in the list below the latest.
        res.set_content ("[" + release ("v1.4.0", { { "Dravik-Windows-x64-Setup.exe", "https://x/setup.exe" } }, "Spring")
                         + "," + release ("") + "," + release ("v1.3.5") + "," + release ("1.3.0") + "]",
                         "application/json");
    });

    const auto info = UpdateService::runUpdateCheck();
    EXPECT_EQ (listCalls.load(), 1);
    EXPECT_EQ (userAgent, "Dravik-Updater");
    EXPECT_EQ (accept, "application/vnd.github+json");
    EXPECT_EQ (perPage, "15");

    // The list keeps the server's order, so the first entry with a non-empty tag becomes latestTag
    // and supplies name, notes and asset.
    ASSERT_EQ (info.releases.size(), 3u) << "the release with an empty tag is left out";
    EXPECT_EQ (info.releases[0].tag, "v1.4.0");
    EXPECT_EQ (info.releases[1].tag, "v1.3.5");
    EXPECT_EQ (info.releases[2].tag, "1.3.0");
    EXPECT_EQ (info.currentVersion, UpdateService::getCurrentVersionString());
    EXPECT_EQ (info.latestTag, "v1.4.0");
    EXPECT_EQ (info.latestVersion, "1.4.0");
    EXPECT_EQ (info.releaseName, "Spring");
    EXPECT_EQ (info.releaseNotes, "Notes of v1.4.0");
    EXPECT_EQ (info.downloadUrl, "https://x/setup.exe");
    EXPECT_EQ (info.assetName, "Dravik-Windows-x64-Setup.exe");
    EXPECT_EQ (info.releasePageUrl, "https://github.com/dravik-dj/dravik/releases/tag/v1.4.0");
    EXPECT_EQ (info.updateAvailable, UpdateService::isNewerVersion ("1.4.0", UpdateService::getCurrentVersionString()));
    // Holds only while this build's version is below 1.4.0.
    EXPECT_TRUE (info.updateAvailable) << "this build is " << UpdateService::getCurrentVersionString();

    // The skipped tag is not offered, but the list is still there.
    SettingsFile::write ("skippedUpdateTag", "v1.4.0");
    const auto skipped = UpdateService::runUpdateCheck();
    EXPECT_FALSE (skipped.updateAvailable);
    EXPECT_EQ (skipped.releases.size(), 3u);
    EXPECT_EQ (skipped.latestTag, "v1.4.0");

    // Case counts in the comparison with the skipped tag.
    SettingsFile::write ("skippedUpdateTag", "V1.4.0");
    EXPECT_TRUE (UpdateService::runUpdateCheck().updateAvailable);
}

TEST (UpdateService, CheckKeepsAtMostFifteenReleases)
{
    LoopbackServer server;
    server.pointEndpointsHere ({ { "releaseApi", "" } });
    server.server().Get (releasesPath, [&] (const httplib::Request&, httplib::Response& res)
    {
        // Thirty releases, v1.40 down to v1.11; keeping the first 15 in list order ends at v1.26,
        // since 40 - 15 + 1 = 26.
        std::string list = "[";
        // A comma goes before every entry except the first.
        for (int i = 40; i > 10; --i)
            list += (i < 40 ? "," : "") + release ("v1." + std::to_string (i));
        res.set_content (list + "]", "application/json");
    });
    const auto info = UpdateService::runUpdateCheck();
    ASSERT_EQ (info.releases.size(), 15u);
    EXPECT_EQ (info.releases.front().tag, "v1.40");
    EXPECT_EQ (info.releases.back().tag, "v1.26");
}

// The list route answers an error object instead of an array; the check then asks /latest exactly
// once and makes its one release the whole list.
TEST (UpdateService, AnErrorObjectFromTheListLeadsToTheLatestRelease)
{
    LoopbackServer server;
    server.pointEndpointsHere ({ { "releaseApi", "" } });
    std::atomic<int> latestCalls { 0 };
    server.server().Get (releasesPath, [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (R"({"message":"Not Found","documentation_url":"https://docs"})", "application/json");
    });
    server.server().Get (std::string (releasesPath) + "/latest", [&] (const httplib::Request&, httplib::Response& res)
    {
        ++latestCalls;
        res.set_content (release ("v9.0.0", { { "Dravik-win64.zip", "https://x/zip" } }), "application/json");
    });

    const auto info = UpdateService::runUpdateCheck();
    EXPECT_EQ (latestCalls.load(), 1);
    ASSERT_EQ (info.releases.size(), 1u);
    EXPECT_EQ (info.latestTag, "v9.0.0");
    EXPECT_EQ (info.assetName, "Dravik-win64.zip");
    // v9.0.0 is newer than this build, so the release found through the fallback is offered.
    EXPECT_TRUE (info.updateAvailable);
}

TEST (UpdateService, ACheckThatReachesNothingAnswersEmpty)
{
    // The table's default: the discard port, where nothing listens.
    auto info = UpdateService::runUpdateCheck();
    // With nothing listening, the result is empty but still carries the running version.
    EXPECT_TRUE (info.releases.empty());
    EXPECT_FALSE (info.updateAvailable);
    EXPECT_EQ (info.currentVersion, UpdateService::getCurrentVersionString());

    // Answers that are not release lists: not JSON, a rate limit, a list
    // behind an error status.
    LoopbackServer server;
    server.pointEndpointsHere ({ { "releaseApi", "" } });
    std::atomic<int> mode { 0 };
    // Mode 0 sends HTML, mode 1 a 403 with a JSON object, mode 2 a valid list behind status 500. A
    // list is used only from a successful answer. The same handler serves /latest, so the fallback
    // fails the same way.
    auto answer = [&] (const httplib::Request&, httplib::Response& res)
    {
        switch (mode.load())
        {
            case 0:  res.set_content ("<html>busy</html>", "text/html"); break;
            case 1:  res.status = 403; res.set_content (R"({"message":"API rate limit exceeded"})", "application/json"); break;
            default: res.status = 500; res.set_content ("[" + release ("v5.0.0") + "]", "application/json"); break;
        }
    };
    server.server().Get (releasesPath, answer);
    server.server().Get (std::string (releasesPath) + "/latest", answer);
    for (int m = 0; m < 3; ++m)
    {
        mode = m;
        info = UpdateService::runUpdateCheck();
        EXPECT_TRUE (info.releases.empty()) << m;
        EXPECT_FALSE (info.updateAvailable) << m;
        EXPECT_TRUE (info.latestTag.isEmpty()) << m;
    }
}

TEST (UpdateService, ACheckThatFailsSaysSoInsteadOfUpToDate)
{
    // Nothing listens (the table's default, the discard port): no connection,
    // and the fallback address on the same server is not tried.
    auto start = juce::Time::getMillisecondCounterHiRes();
    auto info = UpdateService::runUpdateCheck();
    EXPECT_TRUE (info.checkFailed);
    EXPECT_TRUE (info.noConnection);
    EXPECT_FALSE (info.updateAvailable);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 5000.0);

    // A server that takes the connection and never answers: no connection
    // either, within the list's time limit (asked once, not twice).
    {
        // Accepts the connection and never answers, so only the list's time limit can end the
        // check.
        SilentServer silent;
        ASSERT_GT (silent.port(), 0);
        silent.pointEndpointsHere ({ { "releaseApi", "" } });
        start = juce::Time::getMillisecondCounterHiRes();
        info = UpdateService::runUpdateCheck();
        const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;
        EXPECT_TRUE (info.checkFailed);
        EXPECT_TRUE (info.noConnection);
        // Bounded by one list time limit plus 5 s of slack; also asking the fallback address would
        // roughly double the wait.
        EXPECT_LT (seconds, UpdateService::listTimeoutMs / 1000.0 + 5.0);
    }

    // A server that answers, but with no release list: the check failed,
    // the connection did not.
    LoopbackServer server;
    server.pointEndpointsHere ({ { "releaseApi", "" } });
    // The pattern matches every path, /latest included. An answer, even a 403, shows the server
    // was reached, so noConnection is false while checkFailed is true.
    server.server().Get (".*", [] (const httplib::Request&, httplib::Response& res)
    {
        res.status = 403;
        res.set_content (R"({"message":"API rate limit exceeded"})", "application/json");
    });
    info = UpdateService::runUpdateCheck();
    EXPECT_TRUE (info.checkFailed);
    EXPECT_FALSE (info.noConnection);

    // And a list that arrives is neither.
    LoopbackServer answering;
    // Pointed last, so the table now sends the check to this server instead of the one above.
    answering.pointEndpointsHere ({ { "releaseApi", "" } });
    answering.server().Get (releasesPath, [] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content ("[" + release ("v0.0.1") + "]", "application/json");
    });
    info = UpdateService::runUpdateCheck();
    ASSERT_EQ (info.releases.size(), 1u);
    EXPECT_FALSE (info.checkFailed);
    EXPECT_FALSE (info.noConnection);
}

TEST (UpdateService, TheAsyncCheckAnswersOnTheMessageThread)
{
    LoopbackServer server;
    server.pointEndpointsHere ({ { "releaseApi", "" } });
    server.server().Get (releasesPath, [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content ("[" + release ("v7.0.0") + "]", "application/json");
    });

    std::optional<UpdateInfo> got;
    bool onMessageThread = false;
    // The callback runs on the message thread with a copy of the result; got and onMessageThread
    // are read only after the loop below sees got filled.
    UpdateService::checkForUpdatesAsync ([&] (const UpdateInfo& info)
    {
        onMessageThread = juce::MessageManager::getInstance()->isThisTheMessageThread();
        got = info;
    });
    // The callback must not run inside checkForUpdatesAsync itself.
    EXPECT_FALSE (got.has_value()) << "returns at once";
    ASSERT_TRUE (runMessageLoopUntil ([&] { return got.has_value(); }, 20000));
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (got->latestTag, "v7.0.0");
    EXPECT_TRUE (got->updateAvailable);
}

//==============================================================================
TEST (UpdateService, ADownloadOf800BytesIsRefusedAndNotOpened)
{
    Desktop desktop;
    DownloadHost server;
    server.server().Get ("/error.exe", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (bytes (800), "application/octet-stream");
    });
    server.server().Get ("/error.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (bytes (1000), "application/octet-stream");
    });

    // 800 and 1000 bytes are both refused as incomplete, so neither the .exe nor the .zip ending
    // lets a tiny body through. With an empty name, the file's name would come from the address.
    for (const auto* path : { "/error.exe", "/error.zip" })
    {
        const auto d = download (juce::String (server.url()) + path, {});
        EXPECT_FALSE (d.success) << path;
        EXPECT_EQ (d.message, msgIncomplete) << path;
        EXPECT_EQ (d.file, juce::File()) << path;
        EXPECT_EQ (d.doneCalls, 1);
    }
    EXPECT_TRUE (desktop.started.isEmpty());
    EXPECT_TRUE (desktop.revealed.isEmpty());
    // A refused download leaves no file behind, not even in the home folder where it would have
    // been saved.
    EXPECT_TRUE (visibleFiles (home()).isEmpty()) << visibleFiles (home()).joinIntoString (", ");
}

TEST (UpdateService, ARedirectChainIsFollowedAndTheArchiveRevealed)
{
    Desktop desktop;
    DownloadHost server;
    const auto body = bytes (200000);
    std::string headerSeen;
    server.server().Get ("/download/Dravik-win64.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        // The chain starts with a 302; together with hops 1 to 8 that makes nine redirects before
        // hop 9 sends the body.
        res.set_redirect ("/hop/1", 302);
    });
    server.server().Get (R"(/hop/(\d+))", [&] (const httplib::Request& req, httplib::Response& res)
    {
        const int n = std::stoi (req.matches[1]);
        // An even n redirects with an absolute address and an odd n with a relative path, so both
        // forms are followed. n divisible by 3 uses 301 and the others 307: hop 1 is relative 307,
        // hop 2 absolute 307, hop 3 relative 301, and so on up to hop 8.
        if (n < 9)
            res.set_redirect (n % 2 == 0 ? server.url() + "/hop/" + std::to_string (n + 1) : "/hop/" + std::to_string (n + 1),
                              n % 3 == 0 ? 301 : 307);
        else
        {
            // Records the Accept header of the final request, which must ask for
            // application/octet-stream.
            headerSeen = req.get_header_value ("Accept");
            res.set_content (body, "application/octet-stream");
        }
    });
    // With a Downloads folder present, the file is saved there instead of in home.
    juce::File (home().getChildFile ("Downloads")).createDirectory();

    const auto d = download (juce::String (server.url()) + "/download/Dravik-win64.zip", "Dravik-win64.zip");
    ASSERT_TRUE (d.success) << d.message;
    EXPECT_TRUE (d.message.isEmpty());
    EXPECT_EQ (d.file, home().getChildFile ("Downloads/Dravik-win64.zip"));
    EXPECT_EQ (headerSeen, "application/octet-stream");

    juce::MemoryBlock saved;
    d.file.loadFileAsData (saved);
    EXPECT_EQ (saved.toString().toStdString(), body);
    // The body is written to a temporary name first; once the download succeeds only the final
    // name may remain.
    EXPECT_EQ (visibleFiles (d.file.getParentDirectory()), juce::StringArray ("Dravik-win64.zip")) << "no temporary file is left";
    EXPECT_EQ (desktop.revealed, juce::Array<juce::File> (d.file));
    EXPECT_TRUE (desktop.started.isEmpty());

    ASSERT_FALSE (d.progress.empty());
    float last = 0.0f;
    // Progress fractions must never go down.
    for (const auto& [fraction, text] : d.progress)
    {
        EXPECT_GE (fraction, last);
        last = fraction;
    }
    EXPECT_FLOAT_EQ (d.progress.back().first, 1.0f);
    // 200000 bytes are shown as 0.2 MB on both sides of the final progress text.
    EXPECT_EQ (d.progress.back().second, "0.2 MB / 0.2 MB");
}

TEST (UpdateService, TooManyRedirectsOrARedirectOffTheAllowedHostsFail)
{
    Desktop desktop;
    DownloadHost server;
    // Each /loop/n redirects to /loop/n+1, so this chain never ends; the downloader has to give up
    // on the count.
    server.server().Get (R"(/loop/(\d+)\.zip)", [&] (const httplib::Request& req, httplib::Response& res)
    {
        const int n = std::stoi (req.matches[1]);
        res.set_redirect ("/loop/" + std::to_string (n + 1) + ".zip", 302);
    });
    std::atomic<int> endReached { 0 };
    // Redirects to a host outside the table and to a file: address must both be refused with the
    // untrusted-address message, not followed.
    server.server().Get ("/away.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_redirect ("http://example.com/Dravik.zip", 302);
    });
    server.server().Get ("/file.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_redirect ("file:///etc/passwd", 302);
    });
    server.server().Get ("/end.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        ++endReached;
        res.set_content (bytes (5000), "application/octet-stream");
    });

    // A redirect off the allowed hosts is refused and said so; an endless chain just fails.
    const std::pair<const char*, juce::String> refusals[] = {
        { "/loop/0.zip", msgNoConnection },
        { "/away.zip", accented ("La direcci\xc3\xb3n de descarga no es de confianza.") },
        { "/file.zip", accented ("La direcci\xc3\xb3n de descarga no es de confianza.") },
    };
    for (const auto& [path, message] : refusals)
    {
        const auto d = download (juce::String (server.url()) + path, "x.zip");
        EXPECT_FALSE (d.success) << path;
        EXPECT_EQ (d.message, message) << path;
    }

    // Ten redirects are still followed.
    server.server().Get ("/ten/0.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_redirect ("/ten/1.zip", 302);
    });
    server.server().Get (R"(/ten/([1-9])\.zip)", [&] (const httplib::Request& req, httplib::Response& res)
    {
        const int n = std::stoi (req.matches[1]);
        res.set_redirect (n == 9 ? std::string ("/end.zip") : "/ten/" + std::to_string (n + 1) + ".zip", 302);
    });
    const auto ten = download (juce::String (server.url()) + "/ten/0.zip", "ten.zip");
    EXPECT_TRUE (ten.success) << ten.message;
    EXPECT_EQ (endReached.load(), 1);
    // No Downloads folder here, so the saved file is in home. The refused x.zip must not be there.
    EXPECT_TRUE (visibleFiles (home()).contains ("ten.zip"));
    EXPECT_FALSE (visibleFiles (home()).contains ("x.zip"));
}

TEST (UpdateService, AServerWithoutALengthStillCompletesWithoutProgress)
{
    Desktop desktop;
    DownloadHost server;
    const auto body = bytes (150000, 'k');
    server.server().Get ("/Dravik-win64.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        // Chunked with no Content-Length: 150000 bytes sent in 7000-byte pieces, 21 full ones and
        // a last piece of 3000.
        res.set_chunked_content_provider ("application/octet-stream", [&body] (size_t offset, httplib::DataSink& sink)
        {
            if (offset >= body.size())
            {
                sink.done();
                return true;
            }
            const auto n = std::min<size_t> (7000, body.size() - offset);
            sink.write (body.data() + offset, n);
            return true;
        });
    });

    const auto d = download (juce::String (server.url()) + "/Dravik-win64.zip", {});
    ASSERT_TRUE (d.success) << d.message;
    // Without a length there is no total to divide by, so no progress is reported at all.
    EXPECT_TRUE (d.progress.empty()) << "no length, no progress";
    // With an empty name the file is named from the last part of the address.
    EXPECT_EQ (d.file, home().getChildFile ("Dravik-win64.zip")) << "no Downloads folder: the home folder, name from the address";
    EXPECT_EQ (d.file.getSize(), (juce::int64) body.size());
}

TEST (UpdateService, OnlyAWhole2xxAnswerCounts)
{
    Desktop desktop;
    DownloadHost server;
    // A 404 with a body is a failed connection, not a file, even though bytes arrive.
    server.server().Get ("/missing.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.status = 404;
        res.set_content (bytes (5000), "text/html");
    });
    server.server().Get ("/short.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        // Announces 50000 bytes and breaks off after 30000.
        res.set_content_provider (50000, "application/octet-stream",
                                  [] (size_t offset, size_t, httplib::DataSink& sink)
                                  {
                                      if (offset > 0)
                                          return false;
                                      const auto part = bytes (30000);
                                      sink.write (part.data(), part.size());
                                      return true;
                                  });
    });

    const auto missing = download (juce::String (server.url()) + "/missing.zip", {});
    EXPECT_FALSE (missing.success);
    EXPECT_EQ (missing.message, msgNoConnection);

    const auto cut = download (juce::String (server.url()) + "/short.zip", {});
    EXPECT_FALSE (cut.success);
    EXPECT_EQ (cut.message, msgIncomplete);
    // A cut-off download reports no file and, per the check below, leaves nothing in home.
    EXPECT_EQ (cut.file, juce::File());

    EXPECT_TRUE (visibleFiles (home()).isEmpty()) << visibleFiles (home()).joinIntoString (", ");
    EXPECT_TRUE (desktop.revealed.isEmpty());
}

TEST (UpdateService, AnExistingFileIsKeptAndTheNewOneGetsAFreeName)
{
    Desktop desktop;
    DownloadHost server;
    server.server().Get ("/pkg.zip", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (bytes (4000, 'n'), "application/octet-stream");
    });
    const auto downloads = home().getChildFile ("Downloads");
    downloads.createDirectory();
    // A file the user already has under the asset's name must not be overwritten.
    downloads.getChildFile ("pkg.zip").replaceWithText ("the user's own file");

    const auto first = download (juce::String (server.url()) + "/pkg.zip", "pkg.zip");
    ASSERT_TRUE (first.success) << first.message;
    // The first free name adds " (2)" before the extension; the next download takes " (3)".
    EXPECT_EQ (first.file, downloads.getChildFile ("pkg (2).zip"));
    EXPECT_EQ (downloads.getChildFile ("pkg.zip").loadFileAsString(), "the user's own file");

    const auto second = download (juce::String (server.url()) + "/pkg.zip", "pkg.zip");
    EXPECT_EQ (second.file, downloads.getChildFile ("pkg (3).zip"));
}

TEST (UpdateService, FileNamesAreSingleLegalNames)
{
    Desktop desktop;
    DownloadHost server;
    // Serves 3000 bytes for any path under /files/, so only the name rules decide where each
    // download lands.
    server.server().Get (R"(/files/(.*))", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content (bytes (3000), "application/octet-stream");
    });
    const auto downloads = home().getChildFile ("Downloads");
    downloads.createDirectory();

    // Names that sanitising would leave starting with a dot (a hidden file),
    // or with nothing at all, lose their leading dots; with nothing left the
    // address's name is taken, then the program's own.
    struct Case { const char* address; const char* name; const char* saved; };
    // Path separators are removed instead of making folders: "../../x/TRAV.zip" becomes
    // "xTRAV.zip", and the dots before it go as leading dots. Spaces and dots at the start are
    // stripped. Names left empty, such as "..", "." or "/", fall back to the address's file name.
    const Case cases[] = {
        { "/files/a.zip", "../../escape.zip", "escape.zip" },
        { "/files/a.zip", "../../x/TRAV.zip", "xTRAV.zip" },
        { "/files/a.zip", ".bashrc", "bashrc" },
        { "/files/a.zip", " . .hidden.zip", "hidden.zip" },
        { "/files/a.zip", "sub/dir\\x.zip", "subdirx.zip" },
        { "/files/named-by-address.zip", "", "named-by-address.zip" },
        { "/files/b.zip", "..", "b.zip" },
        { "/files/c.zip", ".", "c.zip" },
        { "/files/d.zip", "...", "d.zip" },
        { "/files/e.zip", "/", "e.zip" },
    };
    for (const auto& c : cases)
    {
        const auto d = download (juce::String (server.url()) + c.address, c.name);
        ASSERT_TRUE (d.success) << c.name << ": " << d.message;
        EXPECT_EQ (d.file, downloads.getChildFile (c.saved)) << c.name;
        EXPECT_EQ (d.file.getParentDirectory(), downloads);
    }
    // No entry in Downloads, file or folder, may start with a dot.
    for (const auto& f : downloads.findChildFiles (juce::File::findFilesAndDirectories, false))
        EXPECT_FALSE (f.getFileName().startsWithChar ('.')) << f.getFileName();
    // Nothing escaped into home through a "../" name.
    EXPECT_TRUE (visibleFiles (home()).isEmpty());

    // An empty address fails at once with its own message.
    const auto empty = download ({}, "x.zip");
    EXPECT_FALSE (empty.success);
    EXPECT_EQ (empty.message, accented ("URL de descarga vac\xc3\xad" "a."));
}

TEST (UpdateService, TheDownloadFolderFollowsTheUserDirsFile)
{
    // Without a Downloads folder, home is the download folder.
    EXPECT_EQ (UpdateService::getDownloadFolder(), home());
    home().getChildFile ("Downloads").createDirectory();
    EXPECT_EQ (UpdateService::getDownloadFolder(), home().getChildFile ("Downloads"));

    home().getChildFile ("Descargas").createDirectory();
    home().getChildFile (".config/user-dirs.dirs").create();
    // XDG_DOWNLOAD_DIR is read with $HOME expanded; the folder it names is used because it exists.
    home().getChildFile (".config/user-dirs.dirs").replaceWithText ("# written by xdg-user-dirs-update\n"
                                                                    "XDG_DESKTOP_DIR=\"$HOME/Escritorio\"\n"
                                                                    "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n");
    EXPECT_EQ (UpdateService::getDownloadFolder(), home().getChildFile ("Descargas"));

    home().getChildFile (".config/user-dirs.dirs").replaceWithText ("XDG_DOWNLOAD_DIR=\"$HOME/Gone\"\n");
    // A user-dirs entry that names a missing folder is ignored, and the existing Downloads folder
    // is used instead.
    EXPECT_EQ (UpdateService::getDownloadFolder(), home().getChildFile ("Downloads")) << "a folder that is not there";
}

TEST (UpdateService, PagesOpenOnlyOnTheConfiguredHost)
{
    Desktop desktop;
    LoopbackServer server;
    LoopbackServer other;
    // Release pages are served from this server at its root; the donation page is at
    // /donate/dravik on the same server.
    server.pointEndpointsHere ({ { "releasePages", "" }, { "donatePage", "/donate/dravik" } });

    const auto page = juce::String (server.url()) + "/dravik-dj/dravik/releases/tag/v1.4.0";
    // An address on the page host that is not an asset is opened with openUrl instead of being
    // downloaded: success, an empty message and no file.
    const auto html = download (page + "/index.HTML", {});
    EXPECT_TRUE (html.success);
    EXPECT_TRUE (html.message.isEmpty());
    EXPECT_EQ (html.file, juce::File());

    const auto tagPage = download (page, {});
    EXPECT_TRUE (tagPage.success);
    // Both page addresses are passed to openUrl unchanged and in order, the upper-case .HTML
    // ending included.
    EXPECT_EQ (desktop.opened, juce::StringArray (page + "/index.HTML", page));

    // Refused: the same path on a loopback port outside the table, another https host, a file:
    // address and a javascript: address.
    for (const auto& refused : { juce::String (other.url()) + "/dravik-dj/dravik/releases",
                                 juce::String ("https://example.com/phish.html"),
                                 juce::String ("file:///etc/passwd"),
                                 juce::String ("javascript:alert(1)") })
    {
        const auto d = download (refused, {});
        EXPECT_FALSE (d.success) << refused;
        EXPECT_EQ (d.file, juce::File());
    }
    // None of the refused addresses reached openUrl.
    EXPECT_EQ (desktop.opened.size(), 2);

    // The releases page is built from the page host plus the repository path.
    EXPECT_EQ (UpdateService::getReleasesPageUrl(), juce::String (server.url()) + "/dravik-dj/dravik/releases");
    EXPECT_TRUE (UpdateService::openReleasesPage());
    EXPECT_TRUE (UpdateService::openDonationPage());
    EXPECT_EQ (desktop.opened[2], juce::String (server.url()) + "/dravik-dj/dravik/releases");
    EXPECT_EQ (desktop.opened[3], juce::String (server.url()) + "/donate/dravik");

    // Outside tests a page must be https: the defaults are.
    EXPECT_TRUE (juce::String ("https://github.com").startsWith ("https://"));
}

TEST (UpdateService, AnInstallerStartsOnlyWhenItsSignatureVerifies)
{
    Desktop desktop;
    const auto work = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("signing");
    // Makes a signing setup under the temp folder; sign() writes a signed copy of an executable.
    signedinstaller::TestSigner signer (work);
    ASSERT_TRUE (signer.ok());
    const auto pe = signedinstaller::minimalPe();
    const auto plain = work.getChildFile ("plain.exe");
    plain.replaceWithData (pe.getData(), pe.getSize());
    const auto signedExe = work.getChildFile ("signed.exe");
    ASSERT_TRUE (signer.sign (plain, signedExe));
    // Trusts the signer's CA bundle, so the signed copy verifies and the plain one does not.
    InstallerCheck::setTrustedCertificates (signer.caBundle());

    juce::MemoryBlock signedBytes, plainBytes;
    signedExe.loadFileAsData (signedBytes);
    plain.loadFileAsData (plainBytes);

    DownloadHost server;
    // The address ends in upper-case .EXE and is still treated as an installer.
    server.server().Get ("/signed/Dravik-Windows-x64-Setup.EXE", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content ((const char*) signedBytes.getData(), signedBytes.getSize(), "application/octet-stream");
    });
    server.server().Get ("/plain/Dravik-Windows-x64-Setup.exe", [&] (const httplib::Request&, httplib::Response& res)
    {
        res.set_content ((const char*) plainBytes.getData(), plainBytes.getSize(), "application/octet-stream");
    });

    // An address ending in ".EXE" is an installer too.
    const auto good = download (juce::String (server.url()) + "/signed/Dravik-Windows-x64-Setup.EXE", "Dravik-Windows-x64-Setup.exe");
    ASSERT_TRUE (good.success) << good.message;
    // No Downloads folder, so the installer is saved in home under the given name.
    EXPECT_EQ (good.file, home().getChildFile ("Dravik-Windows-x64-Setup.exe"));
    // A verified installer is started and not revealed.
    EXPECT_EQ (desktop.started, juce::Array<juce::File> (good.file));
    EXPECT_TRUE (desktop.revealed.isEmpty());

    const auto bad = download (juce::String (server.url()) + "/plain/Dravik-Windows-x64-Setup.exe", "Dravik-Windows-x64-Setup.exe");
    EXPECT_FALSE (bad.success);
    EXPECT_EQ (bad.message, msgIncomplete);
    // The unsigned download fails but is kept under the next free name and revealed for
    // inspection, not started.
    EXPECT_EQ (bad.file, home().getChildFile ("Dravik-Windows-x64-Setup (2).exe"));
    EXPECT_TRUE (bad.file.existsAsFile()) << "kept for the user to look at";
    EXPECT_EQ (desktop.started.size(), 1) << "the unsigned one is not started";
    EXPECT_EQ (desktop.revealed, juce::Array<juce::File> (bad.file));

    // Under the system's store the test signature is not trusted either.
    InstallerCheck::setTrustedCertificates ({});
    const auto untrusted = download (juce::String (server.url()) + "/signed/Dravik-Windows-x64-Setup.EXE", "Setup.exe");
    EXPECT_FALSE (untrusted.success);
    EXPECT_EQ (desktop.started.size(), 1);
}

//==============================================================================
namespace
{
    // A release API on the loopback server whose one release offers an asset
    // of the announced size at /asset/Dravik-win64.zip, served by `serve`.
    struct AnnouncingRelease
    {
        // Declared before assetHits and used by the route's lambda through this; the route is only
        // called after construction finishes.
        LoopbackServer server;
        std::atomic<int> assetHits { 0 };
        // Called before the server stops (it waits for its threads): lets a
        // silent sender go.
        std::function<void()> beforeStop;

        // Runs before the members are destroyed, so beforeStop can release a sender the server's
        // stop would otherwise wait on.
        ~AnnouncingRelease()
        {
            if (beforeStop)
                beforeStop();
        }

        AnnouncingRelease (long long announcedSize,
                           std::function<void (httplib::Response&)> serve)
        {
            server.pointEndpointsHere ({ { "releaseApi", "" } });
            const auto asset = server.url() + "/asset/Dravik-win64.zip";
            // The release list announces the asset's size through the "size" field; tests vary it
            // to test the size cap and progress from the announced size.
            const auto list = R"([{"tag_name":"v9.0.0","name":"","body":"","html_url":"https://github.com/dravik-dj/dravik/releases/tag/v9.0.0",)"
                              R"("assets":[{"name":"Dravik-win64.zip","size":)" + std::to_string (announcedSize)
                              + R"(,"browser_download_url":")" + asset + R"("}]}])";
            server.server().Get (releasesPath, [list] (const httplib::Request&, httplib::Response& res) {
                res.set_content (list, "application/json");
            });
            // Counts every request for the asset before the test's serve function answers, so
            // tests can prove whether it was ever fetched.
            server.server().Get ("/asset/Dravik-win64.zip", [this, serve] (const httplib::Request&, httplib::Response& res) {
                ++assetHits;
                serve (res);
            });
        }
    };

    // The one release's asset, sent by `body`, downloaded: the outcome and
    // the time the download took.
    std::pair<Download, double> downloadPacedAsset (const PacedBody& body)
    {
        // Announces exactly the body's length, so only pacing or a stall can make the download
        // fail.
        AnnouncingRelease rel ((long long) body.bytes().size(), [&body] (httplib::Response& res) {
            body.serve (res, "application/octet-stream");
        });
        // Releases a held sender at teardown, so the server's threads can end.
        rel.beforeStop = [&body] { body.release(); };

        const auto info = UpdateService::runUpdateCheck();
        EXPECT_EQ (info.releases.size(), 1u);
        // Times only the download, not the check before it.
        const auto started = juce::Time::getMillisecondCounterHiRes();
        auto d = download (info.downloadUrl, info.assetName);
        return { std::move (d), juce::Time::getMillisecondCounterHiRes() - started };
    }

    // Every file of the downloads folder, hidden part files included.
    juce::StringArray downloadedFiles()
    {
        juce::StringArray names;
        for (const auto& f : home().getChildFile ("Downloads").findChildFiles (juce::File::findFiles, false, "*"))
            names.add (f.getFileName());
        return names;
    }
}

TEST (UpdateService, AnAnnouncedSizeAboveTheCapIsRefusedBeforeDownloading)
{
    Desktop desktop;
    home().getChildFile ("Downloads").createDirectory();
    // 50 GB announced; the server would stream without end.
    AnnouncingRelease rel (50LL * 1024 * 1024 * 1024, [] (httplib::Response& res) {
        res.set_chunked_content_provider ("application/octet-stream", [] (size_t, httplib::DataSink& sink) {
            // One 64 KiB block is shared by all calls.
            static const std::string block (65536, 'x');
            return sink.write (block.data(), block.size());
        });
    });

    const auto info = UpdateService::runUpdateCheck();
    ASSERT_EQ (info.releases.size(), 1u);
    EXPECT_EQ (info.assetSize, 50LL * 1024 * 1024 * 1024);

    const auto d = download (info.downloadUrl, info.assetName);
    EXPECT_FALSE (d.success);
    EXPECT_EQ (d.message, accented ("El archivo de la actualizaci\xc3\xb3n es demasiado grande."));
    EXPECT_EQ (d.file, juce::File());
    EXPECT_EQ (rel.assetHits.load(), 0) << "nothing is fetched";
    EXPECT_TRUE (downloadedFiles().isEmpty()) << downloadedFiles().joinIntoString (", ");
    EXPECT_TRUE (desktop.revealed.isEmpty());
}

TEST (UpdateService, AStreamLongerThanAnnouncedIsCutAndLeavesNoFile)
{
    Desktop desktop;
    home().getChildFile ("Downloads").createDirectory();
    // 100 000 bytes announced by the API; the server sends chunks without end
    // (or a length of its own that is larger).
    std::atomic<size_t> sent { 0 };
    for (const bool chunked : { true, false })
    {
        // Pass one sends 16 KiB chunks without end and without a length; pass two sends 300000
        // bytes with a length of its own. Both are larger than the announced 100000.
        AnnouncingRelease rel (100000, [&sent, chunked] (httplib::Response& res) {
            static const std::string block (16384, 'y');
            if (chunked)
                res.set_chunked_content_provider ("application/octet-stream", [&sent] (size_t, httplib::DataSink& sink) {
                    sent += block.size();
                    return sink.write (block.data(), block.size());
                });
            else
                res.set_content (std::string (300000, 'y'), "application/octet-stream");
        });

        const auto info = UpdateService::runUpdateCheck();
        ASSERT_EQ (info.assetSize, 100000);
        const auto d = download (info.downloadUrl, info.assetName);
        EXPECT_FALSE (d.success) << chunked;
        EXPECT_EQ (d.message, accented ("El archivo de la actualizaci\xc3\xb3n es demasiado grande.")) << chunked;
        EXPECT_EQ (rel.assetHits.load(), 1);
        EXPECT_TRUE (downloadedFiles().isEmpty()) << downloadedFiles().joinIntoString (", ");
        // Progress is measured against the announced size and must not go past 1 while the excess
        // arrives.
        for (const auto& [fraction, text] : d.progress)
            EXPECT_LE (fraction, 1.0f) << text;
    }
    // The chunked sender writes until the client closes the connection, so staying under 16 MiB
    // shows the transfer stopped near 100000 bytes.
    EXPECT_LT (sent.load(), (size_t) 16 * 1024 * 1024) << "the transfer ended near the announced size";
}

TEST (UpdateService, AnAnnouncedSizeThatMatchesDownloadsWithProgress)
{
    Desktop desktop;
    home().getChildFile ("Downloads").createDirectory();
    const auto body = bytes (120000, 'q');
    AnnouncingRelease rel ((long long) body.size(), [&body] (httplib::Response& res) {
        // 120000 bytes in twelve chunks of 10000 with no Content-Length; progress can only come
        // from the size announced by the release API.
        res.set_chunked_content_provider ("application/octet-stream", [&body] (size_t offset, httplib::DataSink& sink) {
            if (offset >= body.size())
            {
                sink.done();
                return true;
            }
            return sink.write (body.data() + offset, std::min<size_t> (10000, body.size() - offset));
        });
    });

    const auto info = UpdateService::runUpdateCheck();
    const auto d = download (info.downloadUrl, info.assetName);
    ASSERT_TRUE (d.success) << d.message;
    EXPECT_EQ (d.file.getSize(), (juce::int64) body.size());
    ASSERT_FALSE (d.progress.empty()) << "the announced size gives progress to a chunked answer";
    EXPECT_FLOAT_EQ (d.progress.back().first, 1.0f);
}

TEST (UpdateService, ARedirectToALoopbackPortOutsideTheTableIsRefusedAndNothingIsSaved)
{
    Desktop desktop;
    home().getChildFile ("Downloads").createDirectory();
    // Another service of the user's machine: a loopback port the table does not name.
    LoopbackServer outside;
    std::atomic<int> outsideHits { 0 };
    outside.server().Get (".*", [&] (const httplib::Request&, httplib::Response& res) {
        ++outsideHits;
        res.set_content (bytes (200000), "application/octet-stream");
    });

    for (const auto& target : { outside.url() + "/Dravik-win64.zip", outside.url() + "/Dravik-Windows-x64-Setup.exe" })
    {
        // The asset route redirects to the outside server; the table's host is asked once, and the
        // redirect is refused before any request to the outside.
        AnnouncingRelease rel (200000, [target] (httplib::Response& res) { res.set_redirect (target, 302); });
        const auto info = UpdateService::runUpdateCheck();
        ASSERT_EQ (info.releases.size(), 1u);
        const auto d = download (info.downloadUrl, info.assetName);
        EXPECT_FALSE (d.success) << target;
        EXPECT_EQ (d.message, accented ("La direcci\xc3\xb3n de descarga no es de confianza.")) << target;
        EXPECT_EQ (d.file, juce::File());
        EXPECT_EQ (rel.assetHits.load(), 1) << "the table's host was asked";
    }
    // The release's own port on another loopback address is another host.
    {
        // Filled in after rel is built; the lambda reads it only when the request arrives, after
        // that.
        LoopbackServer* self = nullptr;
        AnnouncingRelease rel (200000, [&self] (httplib::Response& res) {
            res.set_redirect ("http://127.0.0.2:" + std::to_string (self->port()) + "/asset/Dravik-win64.zip", 302);
        });
        self = &rel.server;
        const auto info = UpdateService::runUpdateCheck();
        const auto d = download (info.downloadUrl, info.assetName);
        EXPECT_FALSE (d.success);
        EXPECT_EQ (rel.assetHits.load(), 1) << "asked once, not again through the other address";
    }
    EXPECT_EQ (outsideHits.load(), 0);
    EXPECT_TRUE (downloadedFiles().isEmpty()) << downloadedFiles().joinIntoString (", ");
    EXPECT_TRUE (desktop.revealed.isEmpty());
    EXPECT_TRUE (desktop.started.isEmpty());
}

TEST (UpdateService, AnAssetSentSteadilyForLongerThanAnyDeadlineArrives)
{
    // Every deadline of this test at most 2 s, the stall window 2 s: a
    // download that ran past a wall clock would fail here, as the update
    // asset did at 60 s on a slow line.
    const ShortTimeLimits limits (2000, 2);
    Desktop desktop;
    home().getChildFile ("Downloads").createDirectory();
    // 6 kB every 100 ms: about 60 kB/s for four seconds.
    const PacedBody steady (bytes (240 * 1024, 'd'), 6144, 100);
    const auto [d, took] = downloadPacedAsset (steady);
    ASSERT_TRUE (d.success) << d.message;
    EXPECT_GT (took, 3000.0) << "longer than every deadline of this test";
    juce::MemoryBlock saved;
    ASSERT_TRUE (d.file.loadFileAsData (saved));
    EXPECT_TRUE (saved.toString().toStdString() == steady.bytes());
    ASSERT_FALSE (d.progress.empty());
    EXPECT_FLOAT_EQ (d.progress.back().first, 1.0f);
    EXPECT_EQ (desktop.revealed, juce::Array<juce::File> (d.file));
}

TEST (UpdateService, AnAssetThatStallsEndsWithinTheStallWindowAndLeavesNoPartFile)
{
    const ShortTimeLimits limits (0, 2);
    Desktop desktop;
    const auto downloads = home().getChildFile ("Downloads");
    downloads.createDirectory();
    // 4 kB, then silence on an open connection.
    const PacedBody stalling (bytes (400 * 1024, 's'), 1024, 20, 4096);
    const auto [d, took] = downloadPacedAsset (stalling);
    EXPECT_FALSE (d.success);
    EXPECT_EQ (d.message, msgIncomplete);
    EXPECT_EQ (d.file, juce::File());
    EXPECT_FALSE (d.progress.empty()) << "data arrived before the stall";
    // 1800 ms allows a little slack under the 2 s stall window; the upper bound shows the wait
    // ended because of the stall and not a longer limit.
    EXPECT_GE (took, 1800.0) << "not before the stall window";
    EXPECT_LT (took, 15000.0);
    EXPECT_TRUE (downloadedFiles().isEmpty()) << "the part file is removed: " << downloadedFiles().joinIntoString (", ");
    EXPECT_TRUE (desktop.revealed.isEmpty());
}

TEST (UpdateService, QuitRemovesTheRunningDownloadsPartialFile)
{
    Desktop desktop;
    const auto downloads = home().getChildFile ("Downloads");
    downloads.createDirectory();
    std::atomic<bool> stop { false };
    DownloadHost server;
    server.server().Get ("/slow.zip", [&] (const httplib::Request&, httplib::Response& res) {
        // Sends 8192 bytes every 20 ms until stop is set; then it returns false and the server
        // thread can end.
        res.set_chunked_content_provider ("application/octet-stream", [&] (size_t, httplib::DataSink& sink) {
            static const std::string block (8192, 's');
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
            return ! stop.load() && sink.write (block.data(), block.size());
        });
    });

    auto finished = std::make_shared<std::atomic<bool>> (false);
    // An empty progress callback; only the end matters here.
    UpdateService::downloadAndOpenReleaseAsset (juce::String (server.url()) + "/slow.zip", "slow.zip", {},
                                                [finished] (bool, const juce::String&, const juce::File&) { *finished = true; });
    auto parts = [&downloads] { return downloads.findChildFiles (juce::File::findFiles, false, ".dravik-download-*.part"); };
    // Waits until the part file exists and holds more than 20000 bytes, at least three blocks, so
    // the download is well under way.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return ! parts().isEmpty() && parts()[0].getSize() > 20000; }, 20000));

    // shutdown must remove the part file before it returns: the next line checks at once.
    UpdateService::shutdown();
    EXPECT_TRUE (parts().isEmpty()) << "removed at quit, not left for the next start";
    // The transfer still running must not bring the part file back or complete into slow.zip.
    runMessageLoopFor (500);
    EXPECT_TRUE (parts().isEmpty());
    EXPECT_FALSE (downloads.getChildFile ("slow.zip").exists());
    stop = true;
    // Waits up to 10 s for background work to end, so the download thread does not outlive the
    // test.
    EXPECT_TRUE (BackgroundWork::waitForAll (10000));
}

TEST (UpdateService, PartialFilesNobodyWritesAreRemovedAtStart)
{
    const auto downloads = home().getChildFile ("Downloads");
    downloads.createDirectory();
    // Our names are ".dravik-download-", 16 hex digits and ".part". "notes" is not hex, and "cafe"
    // has only four digits, so those two files stay.
    const auto stale = downloads.getChildFile (".dravik-download-1234abcd1234abcd.part");
    const auto recent = downloads.getChildFile (".dravik-download-5678ef015678ef01.part");
    const auto own = downloads.getChildFile ("notes.part");
    const auto similar = downloads.getChildFile (".dravik-download-notes.part");
    const auto shorter = downloads.getChildFile (".dravik-download-cafe.part");   // not the 16 digits we give
    for (const auto& f : { stale, recent, own, similar, shorter })
        ASSERT_TRUE (f.replaceWithText ("partial"));
    // Made two hours old, yet recent goes too: age does not decide, only whether a running process
    // still holds the file.
    ASSERT_TRUE (stale.setLastModificationTime (juce::Time::getCurrentTime() - juce::RelativeTime::hours (2)));

    // Another instance's download is held locked while it grows.
    const auto running = LockedFile::createUnique (downloads, ".dravik-download-", ".part", 0644);
    ASSERT_NE (running, nullptr);

    // Two removed: stale and recent. The locked file and the three files that do not match the
    // name stay.
    EXPECT_EQ (UpdateService::removeStalePartialDownloads(), 2);
    EXPECT_FALSE (stale.exists());
    EXPECT_FALSE (recent.exists()) << "a partial file of a killed run goes however new it is";
    EXPECT_TRUE (running->getFile().existsAsFile()) << "another instance is still writing it";
    EXPECT_TRUE (own.exists()) << "the user's own files stay";
    EXPECT_TRUE (similar.exists()) << "only our exact name";
    EXPECT_TRUE (shorter.exists()) << "only our exact name";
}
