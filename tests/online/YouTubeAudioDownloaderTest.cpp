// The YouTube audio downloader against a fake yt-dlp: a bash script written
// by each test, alone on PATH, that records its arguments and plays scripted
// progress lines, ERROR lines, exit codes and output files. The fetch of
// yt-dlp itself runs against the loopback server.
#include "online/YouTubeAudioDownloader.h"

#include "common/LanguageManager.h"
#include "common/SettingsFile.h"
#include "engine/formats/AudioFileProbe.h"
#include "online/YouTubeService.h"
#include "support/LoopbackServer.h"
#include "support/MessageLoop.h"
#include "support/PacedBody.h"
#include "support/ShortTimeLimits.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <atomic>
#include <iostream>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>

// Reaches private members of the downloader (stall window, browser detection, the release fetch
// and the per-line output parser), so tests can drive each one on its own without a whole download
// job.
struct YouTubeAudioDownloader::TestAccess
{
    // Changes only this instance's stall window; the stall test sets it before its request starts,
    // so the job it starts uses the shorter window.
    static void setStallTimeoutMs (YouTubeAudioDownloader& d, int ms) { d.stallTimeoutMs = ms; }

    // Flattens the detected browser into its name and the value that follows
    // --cookies-from-browser; both are empty when no known profile folder exists under the home
    // folder.
    static std::pair<juce::String, juce::String> detectCookieBrowser()
    {
        const auto b = YouTubeAudioDownloader::detectCookieBrowser();
        return { b.name, b.argument };
    }

    // Runs the release fetch synchronously with a cancel flag that nothing sets, so only the
    // server's answers decide the outcome.
    static bool downloadYtDlpExecutable (const juce::File& target, juce::String* failureReason = nullptr)
    {
        std::atomic<bool> cancel { false };
        // True when the build ends up installed at target; on failure the optional reason receives
        // the user-facing sentence that the fetch tests compare word for word.
        return YouTubeAudioDownloader::downloadYtDlpExecutable (target, cancel, failureReason);
    }

    // The fractions that a run reports for these output lines.
    static std::vector<float> reportedFractions (const juce::StringArray& lines, juce::String& lastErrorLine)
    {
        // A fresh progress state for each call, so every list of lines is parsed as one run that
        // starts from zero.
        RunProgress progress;
        std::vector<float> reported;
        for (const auto& line : lines)
        {
            float f = 0.0f;
            // handleOutputLine returns true only for a line that moves progress far enough to be
            // reported, with f then set to the fraction; ERROR lines change progress.lastErrorLine
            // but report nothing.
            if (YouTubeAudioDownloader::handleOutputLine (line, progress, f))
                reported.push_back (f);
        }
        // Only the last ERROR line survives: each one replaces the one before it.
        lastErrorLine = progress.lastErrorLine;
        return reported;
    }
};

using Access = YouTubeAudioDownloader::TestAccess;

namespace
{
    // One recorder per request, shared with the callbacks so it outlives the test's handle if a
    // callback arrives late.
    struct Recorder
    {
        std::vector<std::pair<float, juce::String>> statuses;
        std::vector<std::tuple<juce::File, bool, juce::String>> completions;
    };

    // Starts an asynchronous download whose callbacks append to the returned recorder; the
    // callbacks are delivered through the message loop, so a test must keep pumping it to see
    // anything.
    std::shared_ptr<Recorder> request (YouTubeAudioDownloader& downloader, const juce::String& id,
                                       const juce::String& title = "Song", const juce::String& artist = "Someone")
    {
        auto rec = std::make_shared<Recorder>();
        downloader.downloadAudioAsync (id, title, artist,
            [rec] (float f, const juce::String& text) { rec->statuses.emplace_back (f, text); },
            [rec] (const juce::File& file, bool ok, const juce::String& message) { rec->completions.emplace_back (file, ok, message); });
        return rec;
    }

    bool waitForCompletion (const std::shared_ptr<Recorder>& rec, int timeoutMs = 15000)
    {
        // Pumps the message loop until the first completion arrives; false means the timeout
        // passed first.
        return runMessageLoopUntil ([rec] { return ! rec->completions.empty(); }, timeoutMs);
    }

    // Two seconds of a tone as AAC in M4A, made with ffmpeg (once per test
    // process while the file lasts): audio the engine's readers open.
    juce::File toneM4a()
    {
        // Lives in the shared temp folder, so ffmpeg runs only while the file is missing and every
        // later test reuses it.
        const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("downloader-tone.m4a");
        if (! file.existsAsFile())
        {
            juce::ChildProcess ffmpeg;
            // If ffmpeg cannot start, no file is made, and SetUp's size assertion fails in its
            // place.
            if (ffmpeg.start (juce::StringArray { "ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                                  "sine=frequency=440:sample_rate=44100:duration=2", "-c:a", "aac",
                                                  "-b:a", "128k", file.getFullPathName() }))
                ffmpeg.waitForProcessToFinish (60000);
        }
        return file;
    }

    // A small file with a real "ftyp" box at its start and nothing behind it.
    void writeM4a (const juce::File& file, int size = 20000)
    {
        // Zero-filled; the default of 20000 bytes is above the 10000-byte floor the cache check
        // applies, so only its content can make it fail a check.
        juce::MemoryBlock block ((size_t) size, true);
        const unsigned char head[] = { 0, 0, 0, 0x20, 'f', 't', 'y', 'p', 'M', '4', 'A', ' ' };
        // Only the first twelve bytes are set and the rest stays zero: M4A by its header, but no
        // playable audio behind it.
        block.copyFrom (head, 0, sizeof (head));
        file.replaceWithData (block.getData(), block.getSize());
    }

    // WebM data: starts with the EBML magic, no "ftyp".
    void writeWebm (const juce::File& file)
    {
        // The same 20000 bytes as the fake M4A, so a size check alone cannot reject it and only
        // the header tells them apart.
        juce::MemoryBlock block (20000, true);
        const unsigned char head[] = { 0x1a, 0x45, 0xdf, 0xa3, 0x9f, 0x42, 0x86, 0x81 };
        block.copyFrom (head, 0, sizeof (head));
        file.replaceWithData (block.getData(), block.getSize());
    }

    juce::Array<juce::File> filesOf (const juce::String& id)
    {
        // Matches every name that begins with the id, so leftovers such as id.m4a.part count as
        // well as the finished file.
        return YouTubeAudioDownloader::getCacheFolder().findChildFiles (juce::File::findFiles, false, id + "*");
    }

    bool processAlive (int pid)
    {
        // Signal 0 delivers nothing; it only probes whether the pid exists.
        if (pid <= 0 || ::kill (pid, 0) != 0)
            return false;
        // A zombie is dead for our purpose.
        const auto stat = juce::File ("/proc/" + juce::String (pid) + "/stat").loadFileAsString();
        // The state letter follows the closing parenthesis of the command name in
        // /proc/<pid>/stat; searching from the last ')' keeps a command name that itself holds
        // parentheses from misleading the parse.
        return ! stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
    }
}

// Gives each test a fresh temp root: bin, which becomes the only PATH entry; rec, where the fake
// yt-dlp records each run; and three media files the fake can leave as its output.
class YouTubeAudioDownloaderTest : public ::testing::Test
{
protected:
    // fixture is real playable audio, fakeM4a has only an M4A header, and webm has a WebM header;
    // each script picks which one to leave behind.
    juce::File root, bin, rec, fixture, webm, fakeM4a;
    juce::String savedPath;

    void SetUp() override
    {
        root = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile ("ytdl", "", false);
        bin = root.getChildFile ("bin");
        rec = root.getChildFile ("rec");
        ASSERT_TRUE (bin.createDirectory());
        ASSERT_TRUE (rec.createDirectory());
        fixture = root.getChildFile ("fixture.m4a");
        // Each test works on its own copy, so the shared tone file is never moved or altered.
        ASSERT_TRUE (toneM4a().copyFileTo (fixture));
        ASSERT_GT (fixture.getSize(), 10000);
        fakeM4a = root.getChildFile ("fake.m4a");
        writeM4a (fakeM4a);
        webm = root.getChildFile ("fixture.webm");
        writeWebm (webm);

        // Saved so TearDown can restore it, since tests replace PATH for the whole process.
        savedPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});
        // Only the fake tools: no real yt-dlp of this machine gets in.
        setenv ("PATH", bin.getFullPathName().toRawUTF8(), 1);
        // Pins the language, so the status and error texts match the strings these tests compare.
        LanguageManager::getInstance().setLanguagePreference (2);
    }

    void TearDown() override
    {
        // Restores PATH and removes both settings the save tests write, so a later test starts
        // without a downloads folder or saving turned on.
        setenv ("PATH", savedPath.toRawUTF8(), 1);
        SettingsFile::remove ("saveDownloadedTracks");
        SettingsFile::remove ("downloadsFolder");
        // The cache folder and the own yt-dlp file belong to the whole process, so each test
        // clears them and the next one starts with no cache hits and no fetched build.
        getOwnFileAndCacheClean();
        root.deleteRecursively();
    }

    static void getOwnFileAndCacheClean()
    {
        YouTubeAudioDownloader::getCacheFolder().deleteRecursively();
        YouTubeAudioDownloader::getOwnYtDlpFile().deleteFile();
    }

    // A script padded past the size a real build has at least, with comment
    // lines (counted in bytes as it grows: a string's length in characters
    // is counted anew on every call, which made the padding quadratic).
    static std::string paddedPastARealBuild (const juce::String& script)
    {
        // Pads until the text passes 1,100,000 bytes, above the 1,000,000 bytes that the fetch
        // refuses as too small.
        auto text = script.toStdString();
        while (text.size() <= 1100000)
            text += "# padding padding padding padding padding padding padding padding padding\n";
        return text;
    }

    // The script's text: a preamble that answers --help, records the run
    // (arguments, pid) and finds the -o value and the cookie option, then
    // `body`. Commands are called by full path: PATH holds only `bin`.
    juce::String scriptText (const juce::String& body, bool knowsJsRuntimes) const
    {
        // The script is bash; body runs after a preamble that has already set out, cookies,
        // waitfor and finish.
        juce::String s;
        // --help is answered and exits before any run folder is made, so help probes show up in
        // help-calls but never in runCount; knowsJsRuntimes adds the one help line that decides
        // whether runtimes are passed. mkdir claims the next free run-N atomically, so runs never
        // share a folder. out is the value after -o, cookies is 1 when --cookies-from-browser was
        // passed, waitfor polls at most 600 times 0.05 s, and finish writes through .part and
        // renames, so the output appears whole.
        s << "#!/bin/bash\n"
          << "REC='" << rec.getFullPathName() << "'\n"
          << "FIX='" << fixture.getFullPathName() << "'\n"
          << "WEBM='" << webm.getFullPathName() << "'\n"
          << "FAKE='" << fakeM4a.getFullPathName() << "'\n"
          << "if [ \"$1\" = \"--help\" ]; then\n"
          << "  echo h >> \"$REC/help-calls\"\n"
          << "  echo 'Usage: yt-dlp [OPTIONS] URL [URL...]'\n"
          << (knowsJsRuntimes ? "  echo '    --js-runtimes RUNTIME[:PATH]  JavaScript runtime to use'\n" : "")
          << "  echo '    --newline  Output progress bar as new lines'\n"
          << "  exit 0\n"
          << "fi\n"
          << "n=1; while ! /bin/mkdir \"$REC/run-$n\" 2>/dev/null; do n=$((n+1)); done\n"
          << "printf '%s\\n' \"$0\" \"$@\" > \"$REC/run-$n/args\"\n"
          << "echo $$ > \"$REC/run-$n/pid\"\n"
          << "out=''; prev=''; cookies=0\n"
          << "for a in \"$@\"; do [ \"$prev\" = '-o' ] && out=\"$a\"; [ \"$a\" = '--cookies-from-browser' ] && cookies=1; prev=\"$a\"; done\n"
          << "waitfor () { i=0; while [ ! -e \"$1\" ] && [ $i -lt 600 ]; do /bin/sleep 0.05; i=$((i+1)); done; }\n"
          << "finish () { /bin/cp \"$FIX\" \"$out.part\" && /bin/mv \"$out.part\" \"$out\"; }\n"
          << body << "\n";
        return s;
    }

    juce::File writeFakeYtDlp (const juce::String& body, bool knowsJsRuntimes = false)
    {
        // Always named yt-dlp in bin, the only PATH entry, so the downloader finds this script;
        // writing it again changes what later runs do.
        auto file = bin.getChildFile ("yt-dlp");
        // Line ends forced to "\n", so bash never sees carriage returns.
        file.replaceWithText (scriptText (body, knowsJsRuntimes), false, false, "\n");
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);
        return file;
    }

    static juce::File writeExecutable (const juce::File& file, const juce::String& text = "#!/bin/sh\nexit 0\n")
    {
        // Creates missing parents, such as .deno/bin in the home folder for the runtime test.
        file.getParentDirectory().createDirectory();
        file.replaceWithText (text, false, false, "\n");
        ::chmod (file.getFullPathName().toRawUTF8(), 0755);
        return file;
    }

    int runCount() const
    {
        // One run-N folder per real run; --help calls make none.
        return rec.findChildFiles (juce::File::findDirectories, false, "run-*").size();
    }

    juce::StringArray argumentsOfRun (int n) const
    {
        // The file holds $0 and then each argument, one per line; trimEnd drops the final newline
        // so no empty last element appears.
        return juce::StringArray::fromLines (rec.getChildFile ("run-" + juce::String (n)).getChildFile ("args").loadFileAsString().trimEnd());
    }

    int pidOfRun (int n) const
    {
        // The pid of the script's own shell, used to check that the process was killed.
        return rec.getChildFile ("run-" + juce::String (n)).getChildFile ("pid").loadFileAsString().trim().getIntValue();
    }

    // Creates the marker file that waitfor polls for, letting a paused script go on.
    void go (const juce::String& name = "go") const { rec.getChildFile (name).create(); }

    static juce::File cached (const juce::String& id)
    {
        // The cache's own name for a video: the id plus .m4a, directly in the cache folder.
        return YouTubeAudioDownloader::getCacheFolder().getChildFile (id + ".m4a");
    }
};

//==============================================================================
TEST_F (YouTubeAudioDownloaderTest, ProgressReachesTheCallerLineByLineWhileYtDlpRuns)
{
    // Four progress lines, a pause until "go", three more lines, then the output; the pause lets
    // the test inspect the job halfway.
    writeFakeYtDlp (
        "echo \"[download] Destination: $out\"\n"
        "for p in 1.5 3.0 4.0 5.2; do echo \"[download]   $p% of 3.00MiB at 1.00MiB/s ETA 00:02\"; done\n"
        "waitfor \"$REC/go\"\n"
        "for p in 98.8 99.5 100.0; do echo \"[download]  $p% of 3.00MiB at 1.00MiB/s ETA 00:00\"; done\n"
        "finish; exit 0");

    YouTubeAudioDownloader downloader;
    const juce::String id ("dQw4w9WgXcQ");
    auto r = request (downloader, id);

    // The first lines arrive while yt-dlp is still waiting for "go".
    ASSERT_TRUE (runMessageLoopUntil ([r] { return r->statuses.size() >= 2; }, 15000));
    // The extra 200 ms lets any late status arrive, so the exact count of two shows that 1.5% and
    // 4.0% were never reported.
    runMessageLoopFor (200);
    ASSERT_EQ (r->statuses.size(), 2u);
    // 1.5 is under two points above zero and is skipped; 3.0 is reported as 0.03; 4.0 is one point
    // above 3.0 and skipped; 5.2 is 2.2 points above 3.0 and reported as 0.052.
    EXPECT_NEAR (r->statuses[0].first, 0.03f, 1e-6);
    EXPECT_NEAR (r->statuses[1].first, 0.052f, 1e-6);
    // The text rounds to a whole percentage: 5.2 shows as 5%.
    EXPECT_EQ (r->statuses[0].second, "Downloading YouTube audio... 3%");
    EXPECT_EQ (r->statuses[1].second, "Downloading YouTube audio... 5%");
    EXPECT_TRUE (r->completions.empty());
    EXPECT_TRUE (downloader.isDownloading (id));
    EXPECT_TRUE (downloader.findCachedAudio (id) == juce::File()) << "a running job's file is no cache hit";

    go();
    ASSERT_TRUE (waitForCompletion (r));
    ASSERT_EQ (r->statuses.size(), 5u);
    // 98.8 is far above 5.2; 99.5 is only 0.7 above it, but from 0.99 on smaller steps pass; 100.0
    // then closes the run.
    EXPECT_NEAR (r->statuses[2].first, 0.988f, 1e-6);
    EXPECT_NEAR (r->statuses[3].first, 0.995f, 1e-6);
    EXPECT_NEAR (r->statuses[4].first, 1.0f, 1e-6);
    EXPECT_EQ (r->statuses[4].second, "Downloading YouTube audio... 100%");

    ASSERT_EQ (r->completions.size(), 1u);
    const auto& [file, ok, message] = r->completions[0];
    EXPECT_TRUE (ok);
    // A success carries an empty message.
    EXPECT_TRUE (message.isEmpty());
    EXPECT_EQ (file, cached (id));
    EXPECT_TRUE (YouTubeAudioDownloader::isValidM4aFile (file));
    EXPECT_FALSE (downloader.isDownloading (id));
    // Once the job has finished, the same file counts as a cache hit.
    EXPECT_EQ (downloader.findCachedAudio (id), cached (id));

    // An old yt-dlp (no --js-runtimes in its help) gets exactly the basic list.
    const juce::StringArray expected { bin.getChildFile ("yt-dlp").getFullPathName(), "-f", "ba[ext=m4a]/ba",
                                       "--no-playlist", "--newline", "-o", cached (id).getFullPathName(),
                                       YouTubeService::getWatchPageUrl (id) };
    // Compared as one joined string, so a mismatch prints the whole list; the watch address comes
    // last, after the -o path.
    EXPECT_EQ (argumentsOfRun (1).joinIntoString ("\n"), expected.joinIntoString ("\n"));
    EXPECT_TRUE (expected[expected.size() - 1].endsWith ("/watch?v=" + id));
}

TEST_F (YouTubeAudioDownloaderTest, OutputLinesReportInStepsOfTwoPercentAndKeepTheLastErrorLine)
{
    juce::String error;
    // Trace: 1.5 is skipped, 3 reported, 4 skipped, 5.2 reported; "[info] 50% done" is ignored as
    // it is not a download line; 98.8, 99.5 and 100 are reported; the second 100% line does not
    // rise, and 250% gives no fraction.
    const auto reported = Access::reportedFractions ({ "[download]   1.5% of 3MiB", "[download]   3% of 3MiB",
                                                       "[download]   4% of 3MiB", "ERROR: first", "[download]   5.2% of 3MiB",
                                                       "  ERROR: [youtube] x: second  ", "[info] 50% done",
                                                       "[download] 98.8% of 3MiB", "[download] 99.5% of 3MiB",
                                                       "[download] 100% of 3MiB", "[download] 100% of 3MiB in 00:01",
                                                       "[download] 250% of 3MiB" },
                                                     error);
    const std::vector<float> expected { 0.03f, 0.052f, 0.988f, 0.995f, 1.0f };
    ASSERT_EQ (reported.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR (reported[i], expected[i], 1e-6) << i;
    // The error kept is the last one, trimmed of the spaces around it.
    EXPECT_EQ (error, "ERROR: [youtube] x: second");
}

TEST_F (YouTubeAudioDownloaderTest, JsRuntimesArePassedOnlyToAYtDlpThatKnowsTheOptionAndItsHelpIsAskedOnce)
{
    // true: this fake's help advertises --js-runtimes.
    writeFakeYtDlp ("finish; exit 0", true);
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // deno is looked for under the home folder's .deno/bin without being on PATH; node is found
    // through PATH, which holds only bin.
    const auto deno = writeExecutable (home.getChildFile (".deno/bin/deno"));
    const auto node = writeExecutable (bin.getChildFile ("node"));

    YouTubeAudioDownloader downloader;
    auto first = request (downloader, "aaaaaaaaaa1");
    ASSERT_TRUE (waitForCompletion (first));
    auto second = request (downloader, "aaaaaaaaaa2");
    ASSERT_TRUE (waitForCompletion (second));
    // Removes the .deno folder the test made in the real home folder, so later tests see no deno.
    deno.getParentDirectory().getParentDirectory().deleteRecursively();

    ASSERT_EQ (runCount(), 2);
    for (int n : { 1, 2 })
    {
        const auto args = argumentsOfRun (n);
        // The runtime options come right after the -o value; at points at the first argument past
        // that value.
        const auto at = args.indexOf ("-o") + 2;
        ASSERT_GE (args.size(), at + 5);
        EXPECT_EQ (args[at], "--js-runtimes");
        // Each runtime is passed as its name, a colon and its full path, deno before node, with
        // the watch address after both.
        EXPECT_EQ (args[at + 1], "deno:" + deno.getFullPathName());
        EXPECT_EQ (args[at + 2], "--js-runtimes");
        EXPECT_EQ (args[at + 3], "node:" + node.getFullPathName());
        EXPECT_EQ (args[at + 4], YouTubeService::getWatchPageUrl (n == 1 ? "aaaaaaaaaa1" : "aaaaaaaaaa2"));
    }
    // Two jobs but a single help call: the downloader asks once and keeps the answer.
    EXPECT_EQ (juce::StringArray::fromLines (rec.getChildFile ("help-calls").loadFileAsString().trim()).size(), 1);
}

//==============================================================================
struct FailureCase
{
    // name becomes the test's suffix, body the fake's script after the preamble, expectedMessage
    // the completion text.
    const char* name;
    const char* body;
    const char* expectedMessage;
    // Set in exactly the cases whose script prints an ERROR line; the generic message alone writes
    // no log.
    bool logWritten;
};

// Runs the common fixture's setup once for each FailureCase.
class YouTubeAudioDownloaderFailure : public YouTubeAudioDownloaderTest,
                                      public ::testing::WithParamInterface<FailureCase> {};

TEST_P (YouTubeAudioDownloaderFailure, ReportsTheFailureAndLeavesNoFileBehind)
{
    writeFakeYtDlp (GetParam().body);
    YouTubeAudioDownloader downloader;
    const juce::String id ("Ab-_0123456");
    auto r = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (r));
    // Extra loop time lets a stray second completion or a late file operation show up before the
    // checks.
    runMessageLoopFor (100);

    ASSERT_EQ (r->completions.size(), 1u);
    const auto& [file, ok, message] = r->completions[0];
    EXPECT_FALSE (ok);
    EXPECT_EQ (file, juce::File());
    EXPECT_EQ (message, juce::String (GetParam().expectedMessage));
    // Even cases whose script left a .part (ErrorLine) or a finished name (NotM4a,
    // ConversionFailed) must end with no file for the id.
    EXPECT_EQ (filesOf (id).size(), 0) << filesOf (id)[0].getFullPathName();
    EXPECT_TRUE (downloader.findCachedAudio (id) == juce::File());

    const auto log = YouTubeAudioDownloader::getCacheFolder().getChildFile ("last-extraction-error.txt");
    EXPECT_EQ (log.existsAsFile(), GetParam().logWritten);
    if (GetParam().logWritten)
    {
        // CRLF line ends, a header, the video id, then one line for attempt 1 with the message the
        // user was given.
        EXPECT_EQ (log.loadFileAsString(), "Dravik - fallo de extraccion de audio (yt-dlp)\r\nvideo: " + id
                                               + "\r\nintento 1: " + GetParam().expectedMessage + "\r\n");
    }
}

// ErrorLine leaves a .part and exits 1; NotM4a writes WebM data; TooSmall keeps only 10000 bytes
// of real audio; NoFile writes nothing; LastErrorLineWins reports the second of two errors;
// FtypHeaderOnly has a header with nothing playable behind it; GoodFileButFailedExit shows that a
// good file is still refused after a nonzero exit with no ERROR line.
INSTANTIATE_TEST_SUITE_P (Cases, YouTubeAudioDownloaderFailure, ::testing::Values (
    FailureCase { "ErrorLine",
                  "echo '[download]  10.0% of 1MiB'; /bin/cp \"$FIX\" \"$out.part\"\n"
                  "echo 'ERROR: [youtube] Ab-_0123456: Video unavailable' >&2; exit 1",
                  "ERROR: [youtube] Ab-_0123456: Video unavailable", true },
    FailureCase { "NotM4a", "/bin/cp \"$WEBM\" \"$out\"; exit 0", "Could not retrieve YouTube audio", false },
    FailureCase { "TooSmall", "/bin/head -c 10000 \"$FIX\" > \"$out\"; exit 0", "Could not retrieve YouTube audio", false },
    FailureCase { "NoFile", "exit 0", "Could not retrieve YouTube audio", false },
    FailureCase { "LastErrorLineWins", "echo 'ERROR: one'; echo 'ERROR: two'; finish; /bin/cp \"$WEBM\" \"$out\"; exit 2",
                  "ERROR: two", true },
    // A failed conversion leaves a file that starts like M4A.
    FailureCase { "ConversionFailed",
                  "echo '[download] 100.0% of 20.00KiB'; /bin/cp \"$FAKE\" \"$out\"\n"
                  "echo 'ERROR: Postprocessing: Conversion failed!' >&2; exit 1",
                  "ERROR: Postprocessing: Conversion failed!", true },
    FailureCase { "FtypHeaderOnly", "/bin/cp \"$FAKE\" \"$out\"; exit 0", "Could not retrieve YouTube audio", false },
    FailureCase { "GoodFileButFailedExit", "finish; exit 1", "Could not retrieve YouTube audio", false }),
    [] (const auto& info) { return std::string (info.param.name); });

//==============================================================================
struct CookieCase
{
    const char* name;
    const char* profileFolder;   // under HOME; empty: no browser
    const char* expectedBrowser; // name in the status text
    bool argumentIsPath;         // name:profile folder
    const char* secondAttempt;   // body of the retry
    // Whether the retry's output must be accepted; NoBrowser is false because no retry happens at
    // all.
    bool succeeds;
};

// Runs the common fixture once for each CookieCase.
class YouTubeAudioDownloaderCookies : public YouTubeAudioDownloaderTest,
                                      public ::testing::WithParamInterface<CookieCase> {};

TEST_P (YouTubeAudioDownloaderCookies, ASignInErrorIsRetriedOnceWithTheFirstInstalledBrowser)
{
    const auto& c = GetParam();
    // An ERROR line of this kind on the first attempt is what sets off the single retry with
    // cookies.
    const juce::String signIn ("ERROR: [youtube] xxxxxxxxxxx: Sign in to confirm you're not a bot. Use --cookies-from-browser");
    // Without cookies the fake leaves a .part and fails; with them it runs secondAttempt, so a
    // second run folder exists only when a retry happened.
    writeFakeYtDlp ("if [ $cookies = 0 ]; then /bin/cp \"$FIX\" \"$out.part\"; echo \"" + signIn + "\"; exit 1; fi\n"
                    + juce::String (c.secondAttempt));

    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto profile = home.getChildFile (c.profileFolder);
    // Deletes the profile folder made in the real home folder when the test leaves, even through a
    // failed assertion.
    struct RemoveProfile
    {
        juce::File folder;
        ~RemoveProfile() { if (folder != juce::File() && folder.isDirectory()) folder.deleteRecursively(); }
    } removeProfile { juce::String (c.profileFolder).isNotEmpty() ? profile : juce::File() };
    if (juce::String (c.profileFolder).isNotEmpty())
    {
        ASSERT_TRUE (profile.createDirectory());
    }

    YouTubeAudioDownloader downloader;
    const juce::String id ("xxxxxxxxxxx");
    auto r = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (r));

    const auto& [file, ok, message] = r->completions[0];
    EXPECT_EQ (ok, c.succeeds);
    // One finished file or none: the first attempt's .part is gone in both outcomes.
    EXPECT_EQ (filesOf (id).size(), c.succeeds ? 1 : 0);

    const juce::String browser (c.expectedBrowser);
    if (browser.isEmpty())
    {
        // Without a browser there is no retry, and the sign-in line is reported as it came.
        EXPECT_EQ (runCount(), 1);
        EXPECT_EQ (message, signIn);
        return;
    }

    ASSERT_EQ (runCount(), 2);
    const auto args = argumentsOfRun (2);
    const auto at = args.indexOf ("--cookies-from-browser");
    ASSERT_GE (at, 0);
    // Snap Firefox keeps its profile outside the usual place, so it is passed as firefox, a colon
    // and the folder; every other case passes the name alone.
    EXPECT_EQ (args[at + 1], c.argumentIsPath ? browser + ":" + profile.getFullPathName() : browser);
    // The browser value sits just before the last argument, the watch address.
    EXPECT_EQ (at + 2, args.size() - 1) << "the watch address stays last";
    EXPECT_FALSE (argumentsOfRun (1).contains ("--cookies-from-browser"));

    bool retryShown = false;
    // The retry announces itself at 0.05, naming the browser, before the second run starts.
    for (const auto& [fraction, text] : r->statuses)
        if (text == "Retrying with cookies from " + browser + "..." && std::abs (fraction - 0.05f) < 1e-6f)
            retryShown = true;
    EXPECT_TRUE (retryShown);

    if (c.succeeds)
    {
        EXPECT_EQ (file.getFullPathName(), cached (id).getFullPathName());
        EXPECT_TRUE (message.isEmpty());
    }
    else
    {
        EXPECT_EQ (message, signIn) << "the first attempt's line is the one the user sees";
        // The log records the retry as attempt 2 together with its browser argument and its own
        // error.
        const auto log = YouTubeAudioDownloader::getCacheFolder().getChildFile ("last-extraction-error.txt").loadFileAsString();
        EXPECT_TRUE (log.contains ("intento 2 (--cookies-from-browser " + args[at + 1] + "): ERROR: still no\r\n")) << log;
    }
}

// Each case creates a single profile folder; RetryFails makes the retry fail as well, and
// NoBrowser creates none.
INSTANTIATE_TEST_SUITE_P (Cases, YouTubeAudioDownloaderCookies, ::testing::Values (
    CookieCase { "Edge", ".config/microsoft-edge", "edge", false, "finish; exit 0", true },
    CookieCase { "FirefoxOnly", ".mozilla/firefox", "firefox", false, "finish; exit 0", true },
    CookieCase { "FirefoxSnap", "snap/firefox/common/.mozilla/firefox", "firefox", true, "finish; exit 0", true },
    CookieCase { "ChromeBeforeFirefox", ".config/google-chrome", "chrome", false, "finish; exit 0", true },
    CookieCase { "RetryFails", ".config/chromium", "chromium", false, "echo 'ERROR: still no'; exit 1", false },
    CookieCase { "NoBrowser", "", "", false, "finish; exit 0", false }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (YouTubeAudioDownloaderTest, BrowserProfilesAreTriedInTheirOrder)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    // Expects a home folder that holds none of these profile folders yet.
    EXPECT_TRUE (Access::detectCookieBrowser().first.isEmpty());

    // Added from the last of the list to the first: each new one wins.
    const std::vector<std::pair<const char*, const char*>> order {
        { ".mozilla/firefox", "firefox" }, { ".config/vivaldi", "vivaldi" }, { ".config/opera", "opera" },
        { ".config/BraveSoftware/Brave-Browser", "brave" }, { ".config/chromium", "chromium" },
        { ".config/google-chrome", "chrome" }, { ".config/microsoft-edge", "edge" } };
    // Each step adds a folder that ranks above every one already present, so the newest always
    // wins: with firefox and vivaldi present, vivaldi is chosen.
    for (const auto& [folder, name] : order)
    {
        ASSERT_TRUE (home.getChildFile (folder).createDirectory());
        const auto [found, argument] = Access::detectCookieBrowser();
        EXPECT_EQ (found, name);
        // Natively installed browsers are passed by name only.
        EXPECT_EQ (argument, name);
    }
    home.getChildFile (".mozilla").deleteRecursively();
    home.getChildFile (".config").deleteRecursively();

    // A Flatpak Chrome is named to yt-dlp with its folder.
    const auto flatpak = home.getChildFile (".var/app/com.google.Chrome/config/google-chrome");
    ASSERT_TRUE (flatpak.createDirectory());
    // A Flatpak Chrome is passed as chrome, a colon and its config folder, like Snap Firefox.
    EXPECT_EQ (Access::detectCookieBrowser().second, "chrome:" + flatpak.getFullPathName());
    home.getChildFile (".var").deleteRecursively();
}

//==============================================================================
TEST_F (YouTubeAudioDownloaderTest, ASilentYtDlpIsKilledAndLeavesNoPartialFile)
{
    // One line, a .part, then endless silence, so only the stall window can end this run.
    writeFakeYtDlp ("echo '[download]  10.0% of 1MiB'; /bin/cp \"$FIX\" \"$out.part\"\n"
                    "while :; do /bin/sleep 0.1; done");
    YouTubeAudioDownloader downloader;
    // 800 ms of silence ends the run, which keeps the test short.
    Access::setStallTimeoutMs (downloader, 800);

    const juce::String id ("stall000000");
    const auto started = juce::Time::getMillisecondCounter();
    auto r = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (r, 20000));
    const auto elapsed = juce::Time::getMillisecondCounter() - started;

    // Bounded below near the 800 ms window and far under the 20 s wait.
    EXPECT_GE (elapsed, 700u);
    EXPECT_LT (elapsed, 10000u);
    const auto& [file, ok, message] = r->completions[0];
    EXPECT_FALSE (ok);
    EXPECT_EQ (message, "Could not retrieve YouTube audio");
    // The fake's shell was killed, not left running; processAlive counts a zombie as dead.
    EXPECT_FALSE (processAlive (pidOfRun (1)));
    EXPECT_EQ (filesOf (id).size(), 0);
    // Unlike a sign-in error, a stall brings no second run.
    EXPECT_EQ (runCount(), 1) << "a stall is not retried";
}

TEST_F (YouTubeAudioDownloaderTest, ASecondRequestForTheSameVideoJoinsTheRunningJob)
{
    // Holds at 10% until "go", so a second request arrives while the first job runs.
    writeFakeYtDlp ("echo '[download]  10.0% of 1MiB'\nwaitfor \"$REC/go\"\n"
                    "echo '[download]  60.0% of 1MiB'\nfinish; exit 0");
    YouTubeAudioDownloader downloader;
    const juce::String id ("join0000000");

    auto a = request (downloader, id);
    ASSERT_TRUE (runMessageLoopUntil ([a] { return ! a->statuses.empty(); }, 15000));
    auto b = request (downloader, id);
    ASSERT_TRUE (runMessageLoopUntil ([b] { return ! b->statuses.empty(); }, 5000)) << "the newcomer sees where the job stands";
    // The joiner's first status is the job's last reported fraction, 10%.
    EXPECT_NEAR (b->statuses[0].first, 0.10f, 1e-6);
    EXPECT_TRUE (downloader.isDownloading (id));

    go();
    ASSERT_TRUE (waitForCompletion (a));
    ASSERT_TRUE (waitForCompletion (b));
    // Extra time lets a duplicate completion show up.
    runMessageLoopFor (300);

    // One yt-dlp run served both requests.
    EXPECT_EQ (runCount(), 1);
    ASSERT_EQ (a->completions.size(), 1u);
    ASSERT_EQ (b->completions.size(), 1u);
    EXPECT_TRUE (std::get<1> (a->completions[0]));
    EXPECT_TRUE (std::get<1> (b->completions[0]));
    EXPECT_EQ (std::get<0> (a->completions[0]), cached (id));
    EXPECT_EQ (std::get<0> (b->completions[0]), cached (id));
    // Both callers got the 60% status; no 100% follows because the script prints none.
    EXPECT_NEAR (a->statuses.back().first, 0.6f, 1e-6);
    EXPECT_NEAR (b->statuses.back().first, 0.6f, 1e-6);

    // Once done, a new request is a cache hit: status 1.0 first, then the file.
    auto c = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (c));
    EXPECT_EQ (runCount(), 1);
    ASSERT_EQ (c->statuses.size(), 1u);
    // A cache hit gives one status at 1.0 with this text and starts no run.
    EXPECT_EQ (c->statuses[0], std::make_pair (1.0f, juce::String ("Audio loaded from cache")));
    EXPECT_EQ (std::get<0> (c->completions[0]), cached (id));
}

TEST_F (YouTubeAudioDownloaderTest, ShutdownKillsYtDlpAndLeavesNoPartialFile)
{
    // The .part exists before the first status, so the file count below already sees it.
    writeFakeYtDlp ("/bin/cp \"$FIX\" \"$out.part\"; echo '[download]  10.0% of 1MiB'\n"
                    "while :; do /bin/sleep 0.1; done");
    YouTubeAudioDownloader downloader;
    const juce::String id ("shutdown000");
    auto r = request (downloader, id);
    ASSERT_TRUE (runMessageLoopUntil ([r] { return ! r->statuses.empty(); }, 15000));
    const auto pid = pidOfRun (1);
    ASSERT_TRUE (processAlive (pid));
    ASSERT_EQ (filesOf (id).size(), 1);

    const auto started = juce::Time::getMillisecondCounter();
    downloader.shutdown();
    // shutdown returns only after the job has stopped, and within 5 s.
    EXPECT_LT (juce::Time::getMillisecondCounter() - started, 5000u);

    EXPECT_FALSE (processAlive (pid));
    EXPECT_EQ (filesOf (id).size(), 0);
    // After shutdown the job is no longer listed, and its .part is gone.
    EXPECT_FALSE (downloader.isDownloading (id));

    auto later = request (downloader, "after000000");
    ASSERT_TRUE (waitForCompletion (later));
    // A downloader that was shut down fails new requests without starting yt-dlp.
    EXPECT_FALSE (std::get<1> (later->completions[0]));
    EXPECT_EQ (runCount(), 1);
}

//==============================================================================
TEST_F (YouTubeAudioDownloaderTest, InvalidVideoIdsAreRefusedAtEveryEntry)
{
    writeFakeYtDlp ("finish; exit 0");
    YouTubeAudioDownloader downloader;
    // Empty, wrong lengths (5 and 12), and 11-character ids holding '/', '.', '!', a space or '*';
    // the accepted ids in this file are 11 characters of letters, digits, '-' and '_'.
    for (const char* bad : { "", "short", "../../etc/x", "abc/def/ghi", "abcdefghij!", "abcdefghijkl", "abc def ghi", "*bcdefghijk" })
    {
        auto r = request (downloader, bad);
        ASSERT_TRUE (waitForCompletion (r)) << bad;
        EXPECT_FALSE (std::get<1> (r->completions[0]));
        EXPECT_EQ (std::get<2> (r->completions[0]), "Invalid video ID");
        // The cache lookup and isDownloading refuse them too.
        EXPECT_TRUE (downloader.findCachedAudio (bad) == juce::File()) << bad;
        EXPECT_FALSE (downloader.isDownloading (bad));
    }
    // No run was started for any of them.
    EXPECT_EQ (runCount(), 0);

    // Preference 1 switches to the other language's text, which is compared below.
    LanguageManager::getInstance().setLanguagePreference (1);
    auto r = request (downloader, "bad");
    ASSERT_TRUE (waitForCompletion (r));
    EXPECT_EQ (std::get<2> (r->completions[0]), juce::String::fromUTF8 ("ID de video no v\xc3\xa1lido"));
}

TEST_F (YouTubeAudioDownloaderTest, CacheHitsNeedMoreThanTenThousandBytesAndPreferASavedCopy)
{
    writeFakeYtDlp ("finish; exit 0");
    YouTubeAudioDownloader downloader;
    const juce::String id ("cache000000");
    const auto downloads = root.getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    // Points the saved-copy search at this test's folder.
    SettingsFile::write ("downloadsFolder", downloads.getFullPathName());

    // Exactly 10000 bytes is no hit; 10001 is.
    writeM4a (cached (id), 10000);
    EXPECT_TRUE (downloader.findCachedAudio (id) == juce::File());
    writeM4a (cached (id), 10001);
    EXPECT_EQ (downloader.findCachedAudio (id), cached (id));

    writeM4a (downloads.getChildFile ("Other [cache000001].m4a"));
    writeM4a (downloads.getChildFile ("Small [" + id + "].m4a"), 9000);
    writeM4a (downloads.getChildFile ("Song [" + id.toUpperCase() + "].m4a"));
    // The copy for another id, the 9000-byte copy and the one with the id in upper case all fail
    // to match.
    EXPECT_EQ (downloader.findCachedAudio (id), cached (id)) << "other ids, small files and other cases are no hit";

    const auto saved = downloads.getChildFile ("Someone - Song [" + id + "].m4a");
    writeM4a (saved);
    // A matching saved copy wins over the cache file.
    EXPECT_EQ (downloader.findCachedAudio (id), saved);

    auto r = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (r));
    // A hit on the saved copy starts no run and reports 1.0 once.
    EXPECT_EQ (runCount(), 0);
    EXPECT_EQ (std::get<0> (r->completions[0]), saved);
    ASSERT_EQ (r->statuses.size(), 1u);
    EXPECT_EQ (r->statuses[0].first, 1.0f);
}

TEST_F (YouTubeAudioDownloaderTest, ASavedCopyCountsOnlyWhenItsNameEndsInTheBracketedId)
{
    writeFakeYtDlp ("finish; exit 0");
    YouTubeAudioDownloader downloader;
    const juce::String id ("dQw4w9WgXcQ");
    const auto downloads = root.getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    SettingsFile::write ("downloadsFolder", downloads.getFullPathName());

    // Uploaders choose titles: another video's copy may name this id anywhere.
    for (const char* name : { "Uploader - not dQw4w9WgXcQ, a different song [zzzzzzzzzzz].m4a",
                              "dQw4w9WgXcQ [zzzzzzzzzzz].m4a", "Song [dQw4w9WgXcQ] [zzzzzzzzzzz].m4a",
                              "Song [xdQw4w9WgXcQ].m4a", "Song [dQw4w9WgXcQ].m4a.part" })
        ASSERT_TRUE (toneM4a().copyFileTo (downloads.getChildFile (name))) << name;
    // Every name mentions the id, but none ends in the id alone in brackets followed by .m4a, so
    // none is a hit.
    EXPECT_TRUE (downloader.findCachedAudio (id) == juce::File()) << downloader.findCachedAudio (id).getFileName();

    auto r = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (r));
    EXPECT_EQ (runCount(), 1) << "the video itself is downloaded";
    ASSERT_TRUE (std::get<1> (r->completions[0])) << std::get<2> (r->completions[0]);
    EXPECT_EQ (std::get<0> (r->completions[0]), cached (id));
    // The fresh download never claims to come from the cache.
    for (const auto& status : r->statuses)
        EXPECT_NE (status.second, "Audio loaded from cache");

    // Its own copy, by the name the downloader gives it, is found.
    const auto own = downloads.getChildFile ("Someone - Song [" + id + "].m4a");
    ASSERT_TRUE (toneM4a().copyFileTo (own));
    // The name the downloader itself gives, "Artist - Title [id].m4a", is found.
    EXPECT_EQ (downloader.findCachedAudio (id), own);
}

TEST_F (YouTubeAudioDownloaderTest, AFailedConversionIsNeitherCachedNorSavedAndSaysWhy)
{
    const auto downloads = root.getChildFile ("Downloads");
    // The folder is never created here; after a failed run it must still hold no files.
    SettingsFile::write ("downloadsFolder", downloads.getFullPathName());
    SettingsFile::write ("saveDownloadedTracks", true);
    writeFakeYtDlp ("echo '[download] 100.0% of 20.00KiB'; /bin/cp \"$FAKE\" \"$out\"\n"
                    "echo 'ERROR: Postprocessing: Conversion failed!' >&2; exit 1");

    YouTubeAudioDownloader downloader;
    int hooks = 0;
    // Counts save notifications; a failed conversion must trigger none.
    downloader.trackSavedHook = [&hooks] (const juce::File&, const juce::String&, const juce::String&, const juce::String&) { ++hooks; };
    const juce::String id ("convfail000");
    auto r = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (r));
    runMessageLoopFor (100);

    ASSERT_EQ (r->completions.size(), 1u);
    EXPECT_FALSE (std::get<1> (r->completions[0]));
    EXPECT_EQ (std::get<2> (r->completions[0]), "ERROR: Postprocessing: Conversion failed!");
    EXPECT_EQ (hooks, 0);
    EXPECT_EQ (filesOf (id).size(), 0) << filesOf (id)[0].getFullPathName();
    EXPECT_EQ (downloads.findChildFiles (juce::File::findFiles, false, "*").size(), 0);
    EXPECT_TRUE (downloader.findCachedAudio (id) == juce::File());

    // The next request runs yt-dlp again instead of reusing anything.
    writeFakeYtDlp ("finish; exit 0");
    auto again = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (again));
    EXPECT_EQ (runCount(), 2);
    EXPECT_TRUE (std::get<1> (again->completions[0])) << std::get<2> (again->completions[0]);
    // AudioFileProbe shows the second result is the real, playable tone.
    EXPECT_TRUE (AudioFileProbe::isPlayable (std::get<0> (again->completions[0])));
}

//==============================================================================
struct SaveCase
{
    const char* name;
    const char* title;
    const char* artist;
    // The name expected in the downloads folder.
    const char* expectedFile;
};

// Runs the common fixture once for each SaveCase.
class YouTubeAudioDownloaderSave : public YouTubeAudioDownloaderTest,
                                   public ::testing::WithParamInterface<SaveCase> {};

TEST_P (YouTubeAudioDownloaderSave, ASavedCopyGoesToTheDownloadsFolderAndReachesTheHook)
{
    writeFakeYtDlp ("finish; exit 0");
    const auto downloads = root.getChildFile ("My Downloads");   // created by the downloader
    SettingsFile::write ("downloadsFolder", downloads.getFullPathName());
    SettingsFile::write ("saveDownloadedTracks", true);

    YouTubeAudioDownloader downloader;
    std::vector<juce::StringArray> hookCalls;
    // Records each call as file path, id, title and artist, in that order.
    downloader.trackSavedHook = [&hookCalls] (const juce::File& f, const juce::String& id, const juce::String& t, const juce::String& a) {
        juce::StringArray call;
        call.add (f.getFullPathName());
        call.add (id);
        call.add (t);
        call.add (a);
        hookCalls.push_back (call);
    };

    const juce::String id ("save0000000");
    auto r = request (downloader, id, juce::String::fromUTF8 (GetParam().title), juce::String::fromUTF8 (GetParam().artist));
    ASSERT_TRUE (waitForCompletion (r));

    const auto expected = downloads.getChildFile (juce::String::fromUTF8 (GetParam().expectedFile));
    ASSERT_TRUE (std::get<1> (r->completions[0])) << std::get<2> (r->completions[0]);
    EXPECT_EQ (std::get<0> (r->completions[0]), expected);
    // The saved bytes equal the fixture the fake wrote.
    EXPECT_EQ (expected.loadFileAsString(), fixture.loadFileAsString());
    EXPECT_TRUE (cached (id).existsAsFile()) << "the cache keeps its own copy";
    ASSERT_EQ (hookCalls.size(), 1u);
    juce::StringArray expectedCall;
    expectedCall.add (expected.getFullPathName());
    expectedCall.add (id);
    expectedCall.add (juce::String::fromUTF8 (GetParam().title));
    expectedCall.add (juce::String::fromUTF8 (GetParam().artist));
    EXPECT_EQ (hookCalls[0].joinIntoString ("\n"), expectedCall.joinIntoString ("\n"));
    // Only the final file: the temporary used while saving is gone.
    EXPECT_EQ (downloads.findChildFiles (juce::File::findFiles, false, "*").size(), 1) << "no temporary file stays";
}

// "AC/DC" becomes "AC-DC" and "Back: In Black?" becomes "Back- In Black" ('/' and ':' turn into
// '-', '?' is dropped); "local artist" and "Artista Local" are left out like an empty artist,
// whatever their case; an empty title becomes YouTube_ plus the id; accented letters stay.
INSTANTIATE_TEST_SUITE_P (Cases, YouTubeAudioDownloaderSave, ::testing::Values (
    SaveCase { "ArtistAndTitle", "Back: In Black?", "AC/DC", "AC-DC - Back- In Black [save0000000].m4a" },
    SaveCase { "LocalArtist", "Tune", "local artist", "Tune [save0000000].m4a" },
    SaveCase { "ArtistaLocal", "Tune", "Artista Local", "Tune [save0000000].m4a" },
    SaveCase { "NoArtist", "Tune", "", "Tune [save0000000].m4a" },
    SaveCase { "NoTitle", "", "", "YouTube_save0000000 [save0000000].m4a" },
    SaveCase { "Accents", "Canci\xc3\xb3n", "Ni\xc3\xb1o", "Ni\xc3\xb1o - Canci\xc3\xb3n [save0000000].m4a" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (YouTubeAudioDownloaderTest, ALongArtistAndTitleStillMakeASavableName)
{
    writeFakeYtDlp ("finish; exit 0");
    const auto downloads = root.getChildFile ("Downloads");
    SettingsFile::write ("downloadsFolder", downloads.getFullPathName());
    SettingsFile::write ("saveDownloadedTracks", true);

    juce::String title, artist;
    // 120 two-byte characters each: 240 bytes of artist, " - ", 240 bytes of title and the 18
    // bytes of " [longname000].m4a" make 501 bytes, so the name must be shortened.
    for (int i = 0; i < 120; ++i)
    {
        title << juce::String::fromUTF8 ("\xc3\xa9");    // two bytes each
        artist << juce::String::fromUTF8 ("\xc3\xb1");
    }

    YouTubeAudioDownloader downloader;
    const juce::String id ("longname000");
    auto r = request (downloader, id, title, artist);
    ASSERT_TRUE (waitForCompletion (r));

    const auto file = std::get<0> (r->completions[0]);
    EXPECT_TRUE (std::get<1> (r->completions[0]));
    EXPECT_EQ (file.getParentDirectory(), downloads) << "the copy was not saved: " << file.getFullPathName();
    // Shortened to at most 255 bytes, the usual file name limit on Linux file systems.
    EXPECT_LE (file.getFileName().getNumBytesAsUTF8(), 255u);
    EXPECT_TRUE (file.getFileName().endsWith (" [" + id + "].m4a"));
    // The bracketed id stays whole at the end and the start of the artist survives.
    EXPECT_TRUE (file.getFileName().startsWith (artist.substring (0, 10)));
}

TEST_F (YouTubeAudioDownloaderTest, AnExistingCopyOfTheSameSizeIsLeftUntouchedAndTheHookStillFires)
{
    const juce::String id ("same0000000");
    const auto downloads = root.getChildFile ("Downloads");
    ASSERT_TRUE (downloads.createDirectory());
    SettingsFile::write ("downloadsFolder", downloads.getFullPathName());
    SettingsFile::write ("saveDownloadedTracks", true);

    // The copy appears while yt-dlp runs (another program instance saving
    // the same video): same size as the download, other bytes.
    const auto saved = downloads.getChildFile ("Song [" + id + "].m4a");
    const auto other = root.getChildFile ("other.m4a");
    // Same size as the download, but different bytes.
    writeM4a (other, (int) fixture.getSize());
    ASSERT_TRUE (other.setLastModificationTime (juce::Time (2020, 0, 1, 0, 0)));
    ASSERT_EQ (other.getSize(), fixture.getSize());
    // cp -p carries the old modification time along; the copy is in place before finish, so it
    // exists when the downloader comes to save.
    writeFakeYtDlp ("/bin/cp -p '" + other.getFullPathName() + "' '" + saved.getFullPathName() + "'\nfinish; exit 0");

    YouTubeAudioDownloader downloader;
    std::vector<juce::File> hookFiles;
    downloader.trackSavedHook = [&hookFiles] (const juce::File& f, const juce::String&, const juce::String&, const juce::String&) {
        hookFiles.push_back (f);
    };
    auto r = request (downloader, id, "Song", "");
    ASSERT_TRUE (waitForCompletion (r));

    EXPECT_EQ (std::get<0> (r->completions[0]), saved);
    EXPECT_TRUE (saved.loadFileAsString() == other.loadFileAsString()) << "the existing copy was replaced";
    // Same size counts as already saved: both content and modification time are left untouched.
    EXPECT_EQ (saved.getLastModificationTime(), other.getLastModificationTime());
    ASSERT_EQ (hookFiles.size(), 1u);
    EXPECT_EQ (hookFiles[0], saved);
}

TEST_F (YouTubeAudioDownloaderTest, AFailedSaveHandsOverTheCachedFile)
{
    writeFakeYtDlp ("finish; exit 0");
    // The downloads "folder" is a file: nothing can be saved there.
    const auto notAFolder = root.getChildFile ("Downloads");
    // A plain file at the downloads path makes the save fail.
    notAFolder.replaceWithText ("x");
    SettingsFile::write ("downloadsFolder", notAFolder.getFullPathName());
    SettingsFile::write ("saveDownloadedTracks", true);

    YouTubeAudioDownloader downloader;
    int hooks = 0;
    downloader.trackSavedHook = [&hooks] (const juce::File&, const juce::String&, const juce::String&, const juce::String&) { ++hooks; };
    const juce::String id ("nosave00000");
    auto r = request (downloader, id);
    ASSERT_TRUE (waitForCompletion (r));
    EXPECT_TRUE (std::get<1> (r->completions[0]));
    EXPECT_EQ (std::get<0> (r->completions[0]), cached (id));
    // The cache file is handed over instead, and the hook is not called.
    EXPECT_EQ (hooks, 0);
}

//==============================================================================
// Fetching yt-dlp from the release (the loopback server stands in for it).
namespace
{
    juce::String sha256Of (const std::string& data)
    {
        // The hex digest, in the form the checksum list uses.
        return juce::SHA256 (data.data(), data.size()).toHexString();
    }

    // Stands in for the release host: two routes under /rel, status codes a test can change, and
    // hit counters.
    struct FakeRelease
    {
        LoopbackServer server;
        std::string binary, sums;
        int binaryStatus = 200, sumsStatus = 200;
        // Atomic because the server's threads increment them.
        std::atomic<int> binaryHits { 0 }, sumsHits { 0 };

        FakeRelease()
        {
            server.server().Get ("/rel/yt-dlp_linux", [this] (const httplib::Request&, httplib::Response& res) {
                ++binaryHits;
                // Long enough for a second fetch to arrive meanwhile.
                std::this_thread::sleep_for (std::chrono::milliseconds (300));
                res.status = binaryStatus;
                // A non-200 answer sends no body.
                if (binaryStatus == 200)
                    res.set_content (binary, "application/octet-stream");
            });
            server.server().Get ("/rel/SHA2-256SUMS", [this] (const httplib::Request&, httplib::Response& res) {
                ++sumsHits;
                res.status = sumsStatus;
                if (sumsStatus == 200)
                    res.set_content (sums, "text/plain");
            });
            // The endpoint override sends ytDlpRelease to this server's /rel.
            server.pointEndpointsHere ({ { "ytDlpRelease", "/rel" } });
        }

        void publish (const std::string& data)
        {
            // Only the yt-dlp_linux line carries the build's real digest; the other two lines name
            // other files.
            binary = data;
            sums = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef  yt-dlp\n"
                   + sha256Of (data).toStdString() + "  yt-dlp_linux\n"
                   + "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210  yt-dlp_linux.zip\n";
        }
    };

    std::string bytesOfSize (size_t size, char fill = 'a')
    {
        return std::string (size, fill);
    }

    juce::Array<juce::File> temporaryFetchFiles()
    {
        // Files whose names start with .yt-dlp next to the own yt-dlp file are the fetch's
        // temporaries.
        return YouTubeAudioDownloader::getOwnYtDlpFile().getParentDirectory()
            .findChildFiles (juce::File::findFiles, false, ".yt-dlp*");
    }

    int modeOf (const juce::File& f)
    {
        struct stat st {};
        if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
            return -1;
        // Keeps the permission, setuid, setgid and sticky bits, so 0755 compares exactly.
        return (int) (st.st_mode & 07777);
    }
}

TEST_F (YouTubeAudioDownloaderTest, WithoutYtDlpTheReleaseBuildIsFetchedOnceForTwoJobsAndRun)
{
    FakeRelease release;
    // A working fake yt-dlp, padded past the size a real build has at least.
    const auto script = paddedPastARealBuild (scriptText ("finish; exit 0", false) + "exit 0\n");
    release.publish (script);

    YouTubeAudioDownloader downloader;
    auto a = request (downloader, "fetch000001");
    // Two requests at once; the build route's 300 ms delay makes the second need yt-dlp while the
    // first is still fetching it.
    auto b = request (downloader, "fetch000002");
    ASSERT_TRUE (waitForCompletion (a, 30000));
    ASSERT_TRUE (waitForCompletion (b, 30000));

    for (auto* r : { &a, &b })
    {
        ASSERT_EQ ((*r)->completions.size(), 1u);
        EXPECT_TRUE (std::get<1> ((*r)->completions[0])) << std::get<2> ((*r)->completions[0]);
        ASSERT_FALSE ((*r)->statuses.empty());
        // Both see the preparing status at 0.05 first.
        EXPECT_EQ ((*r)->statuses[0], std::make_pair (0.05f, juce::String ("Preparing download engine...")));
    }

    const auto own = YouTubeAudioDownloader::getOwnYtDlpFile();
    EXPECT_EQ (release.binaryHits.load(), 1) << "two jobs fetched the release twice";
    EXPECT_EQ (modeOf (own), 0755);
    EXPECT_TRUE (own.loadFileAsString().toStdString() == script);
    EXPECT_EQ (temporaryFetchFiles().size(), 0);
    EXPECT_EQ (runCount(), 2);
    // The run used the fetched file, since bin holds no yt-dlp.
    EXPECT_EQ (argumentsOfRun (1)[0], own.getFullPathName());
}

TEST_F (YouTubeAudioDownloaderTest, AFetchedYtDlpWithTheWrongChecksumIsNotInstalled)
{
    FakeRelease release;
    release.publish (bytesOfSize (1200000));
    // One byte changed after the digest was listed.
    release.binary[5000] = 'b';   // the file differs from what the list says

    YouTubeAudioDownloader downloader;
    auto r = request (downloader, "badsum00000");
    ASSERT_TRUE (waitForCompletion (r, 30000));
    EXPECT_FALSE (std::get<1> (r->completions[0]));
    EXPECT_EQ (std::get<2> (r->completions[0]),
               "Could not download the yt-dlp extractor: the file does not match the release's checksum; nothing was installed");
    EXPECT_FALSE (YouTubeAudioDownloader::getOwnYtDlpFile().exists());
    EXPECT_EQ (temporaryFetchFiles().size(), 0);
    EXPECT_EQ (release.binaryHits.load(), 1);
}

struct FetchCase
{
    const char* name;
    size_t size;
    // HTTP status codes for the build route and the list route.
    int binaryStatus, sumsStatus;
    const char* sumsOverride;   // "%s" stands for the right digest; nullptr: the normal list
    // Whether the target must exist afterwards.
    bool installed;
    const char* reason;         // why it was not, as the user reads it
};

class YouTubeAudioDownloaderFetch : public YouTubeAudioDownloaderTest,
                                    public ::testing::WithParamInterface<FetchCase> {};

TEST_P (YouTubeAudioDownloaderFetch, OnlyAWholeVerifiedBuildIsInstalled)
{
    const auto& c = GetParam();
    FakeRelease release;
    release.publish (bytesOfSize (c.size));
    release.binaryStatus = c.binaryStatus;
    release.sumsStatus = c.sumsStatus;
    if (c.sumsOverride != nullptr)
        release.sums = juce::String (c.sumsOverride).replace ("%s", sha256Of (release.binary)).toStdString();

    const auto target = YouTubeAudioDownloader::getOwnYtDlpFile();
    juce::String reason;
    EXPECT_EQ (Access::downloadYtDlpExecutable (target, &reason), c.installed);
    // Empty reason on success; otherwise the case's reason inside the fixed prefix and suffix.
    EXPECT_EQ (reason, c.reason[0] == 0 ? juce::String()
                                        : "Could not download the yt-dlp extractor: " + juce::String (c.reason) + "; nothing was installed");
    EXPECT_EQ (target.existsAsFile(), c.installed);
    EXPECT_EQ (temporaryFetchFiles().size(), 0);
    if (c.installed)
    {
        EXPECT_EQ (modeOf (target), 0755);
        EXPECT_EQ (target.getSize(), (juce::int64) c.size);
        // Installed once: a second call keeps it and fetches nothing.
        const auto hits = release.binaryHits.load();
        EXPECT_TRUE (Access::downloadYtDlpExecutable (target));
        EXPECT_EQ (release.binaryHits.load(), hits);
    }
}

// 1,000,000 bytes is refused as too small, 1,000,001 accepted; a '*' before the name is accepted;
// entries for yt-dlp_linux_aarch64, the .zip or plain yt-dlp do not count; a non-hex digest counts
// as no entry; a 404 on either route is a server error.
INSTANTIATE_TEST_SUITE_P (Cases, YouTubeAudioDownloaderFetch, ::testing::Values (
    FetchCase { "Good", 1000001, 200, 200, nullptr, true, "" },
    FetchCase { "BinaryModeEntry", 1500000, 200, 200, "%s *yt-dlp_linux\n", true, "" },
    FetchCase { "ExactlyOneMillionBytes", 1000000, 200, 200, nullptr, false, "the file is too small to be the extractor" },
    FetchCase { "BinaryMissing", 1200000, 404, 200, nullptr, false, "the server answered with an error" },
    FetchCase { "ChecksumsMissing", 1200000, 200, 404, nullptr, false, "the server answered with an error" },
    FetchCase { "NoEntryForTheLinuxBuild", 1200000, 200, 200, "%s  yt-dlp_linux_aarch64\n%s  yt-dlp_linux.zip\n%s  yt-dlp\n", false,
                "the release publishes no checksum for it" },
    FetchCase { "MalformedDigest", 1200000, 200, 200, "xyz  yt-dlp_linux\n", false, "the release publishes no checksum for it" },
    FetchCase { "WrongDigest", 1200000, 200, 200, "0000000000000000000000000000000000000000000000000000000000000000  yt-dlp_linux\n", false,
                "the file does not match the release's checksum" }),
    [] (const auto& info) { return std::string (info.param.name); });

TEST_F (YouTubeAudioDownloaderTest, AReleaseRedirectedOffLoopbackInstallsNothingRunsNothingAndSaysWhy)
{
    // The list, the build, or both answer with a redirect to a host that is
    // not loopback while the endpoints override is set: refused before any
    // connection is made, so nothing leaves this machine.
    struct Case { const char* name; bool sumsAway, binaryAway; };
    // Redirects from the list, the build or both; in each case the second request is never made
    // and nothing is installed.
    for (const auto& c : { Case { "both", true, true }, Case { "build only", false, true }, Case { "list only", true, false } })
    {
        LoopbackServer server;
        std::atomic<int> binaryServed { 0 };
        const auto binary = paddedPastARealBuild (scriptText ("finish; exit 0", false));
        const auto sums = sha256Of (binary).toStdString() + "  yt-dlp_linux\n";

        server.server().Get ("/rel/SHA2-256SUMS", [&] (const httplib::Request&, httplib::Response& res) {
            if (c.sumsAway)
                res.set_redirect ("http://10.255.255.1/SHA2-256SUMS", 302);
            else
                res.set_content (sums, "text/plain");
        });
        server.server().Get ("/rel/yt-dlp_linux", [&] (const httplib::Request&, httplib::Response& res) {
            if (c.binaryAway)
                res.set_redirect ("http://10.255.255.1/yt-dlp_linux", 302);
            else
            {
                ++binaryServed;
                res.set_content (binary, "application/octet-stream");
            }
        });
        server.pointEndpointsHere ({ { "ytDlpRelease", "/rel" } });

        YouTubeAudioDownloader downloader;
        auto r = request (downloader, "redir000001");
        ASSERT_TRUE (waitForCompletion (r, 30000)) << c.name;
        ASSERT_EQ (r->completions.size(), 1u);
        EXPECT_FALSE (std::get<1> (r->completions[0])) << c.name;
        EXPECT_EQ (std::get<2> (r->completions[0]),
                   "Could not download the yt-dlp extractor: the download was redirected to a server that is not allowed; nothing was installed")
            << c.name;
        EXPECT_FALSE (YouTubeAudioDownloader::getOwnYtDlpFile().exists()) << c.name;
        EXPECT_EQ (temporaryFetchFiles().size(), 0) << c.name;
        EXPECT_EQ (runCount(), 0) << c.name;
        // In the "list only" case the build is not redirected, yet it is never served.
        EXPECT_EQ (binaryServed.load(), 0) << c.name << ": a refused list stops the fetch before the build";
    }
}

TEST_F (YouTubeAudioDownloaderTest, AReleaseRedirectedToALoopbackPortOutsideTheTableInstallsNothing)
{
    // Another service of this machine, on a loopback port the table does not
    // name, would serve a build that matches the list.
    const auto binary = bytesOfSize (1100000, 'b');
    const auto sums = sha256Of (binary).toStdString() + "  yt-dlp_linux\n";

    LoopbackServer outside;
    std::atomic<int> outsideHits { 0 };
    // Answers any path with the list or the build and counts every request; it must see none.
    outside.server().Get (".*", [&] (const httplib::Request& req, httplib::Response& res) {
        ++outsideHits;
        res.set_content (req.path == "/SHA2-256SUMS" ? sums : binary, "application/octet-stream");
    });

    struct Case { const char* name; bool sumsAway, binaryAway; };
    for (const auto& c : { Case { "build", false, true }, Case { "list", true, false } })
    {
        LoopbackServer release;
        // The release server is in the endpoints table; outside is not, though both are loopback.
        release.pointEndpointsHere ({ { "ytDlpRelease", "/rel" } });
        release.server().Get ("/rel/SHA2-256SUMS", [&] (const httplib::Request&, httplib::Response& res) {
            if (c.sumsAway)
                res.set_redirect (outside.url() + "/SHA2-256SUMS", 302);
            else
                res.set_content (sums, "text/plain");
        });
        release.server().Get ("/rel/yt-dlp_linux", [&] (const httplib::Request&, httplib::Response& res) {
            if (c.binaryAway)
                res.set_redirect (outside.url() + "/yt-dlp_linux", 302);
            else
                res.set_content (binary, "application/octet-stream");
        });

        YouTubeAudioDownloader downloader;
        auto r = request (downloader, "redir000002");
        ASSERT_TRUE (waitForCompletion (r, 30000)) << c.name;
        ASSERT_EQ (r->completions.size(), 1u);
        EXPECT_FALSE (std::get<1> (r->completions[0])) << c.name;
        EXPECT_FALSE (YouTubeAudioDownloader::getOwnYtDlpFile().exists()) << c.name;
        EXPECT_EQ (temporaryFetchFiles().size(), 0) << c.name;
        EXPECT_EQ (runCount(), 0) << c.name;
    }
    // Refused before any connection to the outside server.
    EXPECT_EQ (outsideHits.load(), 0);
}

TEST_F (YouTubeAudioDownloaderTest, ABuildSentSteadilyForLongerThanAnyDeadlineIsInstalled)
{
    // Every deadline at most 1.5 s and the stall window 2 s: the build may
    // take as long as data keeps coming (a slow line), the list may not.
    const ShortTimeLimits limits (1500, 2);
    LoopbackServer release;
    release.pointEndpointsHere ({ { "ytDlpRelease", "/rel" } });
    // 1.1 MB at about 300 kB/s: close to four seconds.
    const PacedBody build (bytesOfSize (1100000, 'y'), 32768, 100);
    const auto sums = sha256Of (build.bytes()).toStdString() + "  yt-dlp_linux\n";
    release.server().Get ("/rel/SHA2-256SUMS", [&] (const httplib::Request&, httplib::Response& res) {
        res.set_content (sums, "text/plain");
    });
    release.server().Get ("/rel/yt-dlp_linux", [&] (const httplib::Request&, httplib::Response& res) {
        build.serve (res, "application/octet-stream");
    });

    const auto target = YouTubeAudioDownloader::getOwnYtDlpFile();
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (Access::downloadYtDlpExecutable (target));
    // Took longer than every deadline, yet was installed because data kept arriving.
    EXPECT_GT (juce::Time::getMillisecondCounterHiRes() - started, 3000.0) << "longer than every deadline of this test";
    EXPECT_EQ (target.getSize(), (juce::int64) build.bytes().size());
    EXPECT_EQ (modeOf (target), 0755);
    EXPECT_EQ (temporaryFetchFiles().size(), 0);
}

// A release whose list (or build) redirects to itself: the fetch gives up
// after its few hops and the user reads that the extractor's download
// failed in a redirect loop, not that the video site blocked anything.
TEST_F (YouTubeAudioDownloaderTest, AReleaseThatRedirectsInALoopSaysSo)
{
    for (const bool listLoops : { true, false })
    {
        SCOPED_TRACE (listLoops ? "list" : "build");
        LoopbackServer server;
        const auto binary = bytesOfSize (1200000);
        const auto sums = sha256Of (binary).toStdString() + "  yt-dlp_linux\n";
        std::atomic<int> hops { 0 };
        const auto loop = [&] (const httplib::Request& req, httplib::Response& res)
        {
            ++hops;
            // Each request to the looping route redirects to the same address on the same server.
            res.set_redirect (server.url() + req.path, 302);
        };
        if (listLoops)
            server.server().Get ("/rel/SHA2-256SUMS", loop);
        else
        {
            server.server().Get ("/rel/SHA2-256SUMS", [&] (const httplib::Request&, httplib::Response& res) { res.set_content (sums, "text/plain"); });
            server.server().Get ("/rel/yt-dlp_linux", loop);
        }
        server.pointEndpointsHere ({ { "ytDlpRelease", "/rel" } });

        YouTubeAudioDownloader downloader;
        auto r = request (downloader, listLoops ? "loop0000001" : "loop0000002");
        ASSERT_TRUE (waitForCompletion (r, 30000));
        EXPECT_FALSE (std::get<1> (r->completions[0]));
        EXPECT_EQ (std::get<2> (r->completions[0]),
                   "Could not download the yt-dlp extractor: the server redirected the download too many times (a redirect loop); "
                   "nothing was installed");
        EXPECT_GT (hops.load(), 1);
        // Between 2 and 19 hops: followed a few times, then given up.
        EXPECT_LT (hops.load(), 20) << "the loop is not followed for long";
        EXPECT_FALSE (YouTubeAudioDownloader::getOwnYtDlpFile().exists());
        EXPECT_EQ (temporaryFetchFiles().size(), 0);
        EXPECT_EQ (runCount(), 0);
    }
}
