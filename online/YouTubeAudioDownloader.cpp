/*
 * Fetches the audio of a YouTube video as an M4A file with yt-dlp, keeps it in a per-user cache
 * folder and can save a named copy into the downloads folder. A request goes through
 * downloadAudioAsync, which joins a job already running for the same id, answers from a cached
 * file, or registers a new Job and starts a thread for it. On that thread, performJob finds yt-dlp
 * or fetches a checksum-verified copy, holds a per-video marker file, and runs yt-dlp, retrying
 * once with browser cookies when the site asks for sign-in. unregisterDownload then posts the
 * outcome to the message thread. `mutex` guards activeVideoIds, runningWorkers and each job's
 * listeners and last status; shuttingDown and killJobsUntilDone stop running processes at quit.
 */
#include "online/YouTubeAudioDownloader.h"

#include "common/DownloadsFolder.h"
#include "common/LanguageManager.h"
#include "common/YouTubeVideoId.h"
#include "engine/formats/AudioFileProbe.h"
#include "online/CheckedFetch.h"
#include "online/Endpoints.h"
#include "online/YouTubeService.h"
#include "common/KeptFileWriter.h"
#include "platform/LockedFile.h"
#include "platform/ProcessRunner.h"

#include <juce_cryptography/juce_cryptography.h>
#include <juce_events/juce_events.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

// One download per video id, shared by every request for that id. activeVideoIds and the job's
// thread each hold it through a shared_ptr, so it lives until the thread ends even after it leaves
// the map.
struct YouTubeAudioDownloader::Job
{
    // videoId keys activeVideoIds and names the cache file; title and artist name the saved copy
    // and go to the track-saved hook.
    juce::String videoId, title, artist;

    // Guarded by the downloader's mutex.
    std::vector<Listener> listeners;
    // The last status posted for this job, kept so that joinJob can replay it to a listener that
    // arrives late.
    bool hasStatus = false;
    float lastFraction = 0.0f;
    juce::String lastStatusText;

    // yt-dlp of this job (and its --help probe); kill() from shutdown().
    ProcessRunner runner;
};

namespace
{
    constexpr juce::int64 minimumAudioBytes = 10000;     // a file this size or smaller is no audio
    constexpr juce::int64 minimumYtDlpBytes = 1000000;   // a fetched yt-dlp this size or smaller is refused
    // The size cap handed to the transfer of the yt-dlp build (512 MiB); a longer body ends the
    // fetch as too large.
    constexpr juce::int64 maximumYtDlpBytes = 512LL * 1024 * 1024;
    // The checksum list must arrive whole within this time, unlike the build, which has no clock.
    constexpr int checksumsDeadlineMs = 60000;
    // Connect timeout used by both the checksum-list fetch and the build fetch.
    constexpr int fetchConnectTimeoutMs = 15000;
    // Bounds the `--help` probe that supportsJsRuntimes runs.
    constexpr int helpProbeTimeoutMs = 30000;
    // A run may take long (a two-hour mix on a slow line); only a silent one is stuck.
    constexpr int maximumRunMs = 3 * 60 * 60 * 1000;
    // How long shutdown() keeps killing and waiting for job threads before it returns with some
    // still running.
    constexpr int shutdownWaitMs = 5000;
    // The release asset that is looked up in the checksum list and fetched as the extractor.
    constexpr const char* releaseBinaryName = "yt-dlp_linux";
    // The release asset that lists "<hex>  <name>" lines, fetched before the build.
    constexpr const char* releaseChecksumsName = "SHA2-256SUMS";

    // Uses the steady clock, so deadlines and stall measurements do not jump when the wall clock
    // is set; only differences between two values mean anything.
    juce::int64 nowMs()
    {
        using namespace std::chrono;
        return duration_cast<milliseconds> (steady_clock::now().time_since_epoch()).count();
    }

    // Rejects the default File that the lookups return when they find nothing, and asks
    // access(X_OK) whether this user may execute the file.
    bool isExecutableFile (const juce::File& file)
    {
        return file != juce::File() && file.existsAsFile()
               && ::access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
    }

    juce::File homeFolder()
    {
        return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    }

    // Follows the XDG rule: an empty or relative XDG_CONFIG_HOME is ignored and ~/.config is used.
    // detectCookieBrowser looks for browser profiles under it.
    juce::File configHome()
    {
        const auto xdg = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {}).trim();
        if (xdg.isNotEmpty() && juce::File::isAbsolutePath (xdg))
            return juce::File (xdg);
        return homeFolder().getChildFile (".config");
    }

    // The process-wide lock of the yt-dlp fetch: two jobs that both find no
    // yt-dlp fetch it once; the second finds the first one's file.
    std::mutex& ytDlpFetchLock()
    {
        // Never destroyed: a detached job may still hold it while the program exits.
        static auto* lock = new std::mutex();
        return *lock;
    }

    // The release answers through a redirect to its download host: each hop
    // is checked (https, the release host or its download host, each on its
    // own port; under the endpoints override only those entries' loopback
    // host and port), the body is capped.
    CheckedFetch::Options releaseFetchOptions (CheckedFetch::Options options, const std::atomic<bool>* cancel)
    {
        // The hops allowed are taken from the "ytDlpRelease" entry of the endpoints table.
        options.allowedOrigins = CheckedFetch::releaseOrigins ({ "ytDlpRelease" });
        // Up to five redirects, enough for the release answer's redirect to its download host.
        options.maxHops = 5;
        // Lets shuttingDown abort a fetch in progress.
        options.cancel = cancel;
        return options;
    }

    // The lower-case SHA-256 that a "SHA2-256SUMS" list gives for this file
    // name ("<hex>  <name>" or "<hex> *<name>" per line), or empty.
    juce::String checksumFor (const juce::String& list, const juce::String& fileName)
    {
        // Example: the line "<64 hex>  yt-dlp_linux" splits into two tokens and yields the hex. A
        // leading '*' (the binary-mode marker) is stripped from the name, and a line with any
        // other number of tokens is skipped.
        for (auto line : juce::StringArray::fromLines (list))
        {
            auto tokens = juce::StringArray::fromTokens (line.trim(), " \t", {});
            tokens.removeEmptyStrings();
            if (tokens.size() != 2)
                continue;
            auto name = tokens[1];
            if (name.startsWithChar ('*'))
                name = name.substring (1);
            // Lowered, so a list written in upper-case hex still yields a hash in the same form as
            // the other lines.
            const auto hash = tokens[0].toLowerCase();
            // 64 hex digits are the 256 bits of a SHA-256 digest; anything else on a matching line
            // is ignored and the search goes on.
            if (name == fileName && hash.length() == 64 && hash.containsOnly ("0123456789abcdef"))
                return hash;
        }
        // An empty answer makes downloadYtDlpExecutable refuse the build with the no-checksum
        // reason.
        return {};
    }

    // Reads the whole answer into `target`: false on a break, a short body,
    // more than the limit, a stall or a cancel.
    CheckedFetch::Outcome fetchToFile (const juce::String& address, const juce::File& target, const std::atomic<bool>& cancel)
    {
        juce::FileOutputStream out (target);
        if (out.failedToOpen())
            return CheckedFetch::Outcome::failed;

        // The build is a big transfer: it ends on a stall, its size bound or a
        // cancel, never on a clock while data keeps coming (a slow line).
        const auto options = releaseFetchOptions (CheckedFetch::bigTransfer (fetchConnectTimeoutMs, maximumYtDlpBytes), &cancel);
        // Each chunk goes to the stream, and the write's result is returned to the fetch, so a
        // failed write is reported back to it.
        const auto result = CheckedFetch::get (address, options,
                                               [&out] (const char* data, size_t size, juce::int64) { return out.write (data, size); });
        // Flushed before the status check below, so that a buffered write that fails still shows
        // up.
        out.flush();
        if (result.outcome != CheckedFetch::Outcome::ok)
            return result.outcome;
        // A known announced length must match the bytes received. For example, 30,000,000
        // announced but 29,000,000 received is a cut-off transfer and counts as failed; a length
        // of -1 (none announced) skips the check.
        if (out.getStatus().failed() || (result.announcedLength >= 0 && result.bodyBytes != result.announcedLength))
            return CheckedFetch::Outcome::failed;
        return CheckedFetch::Outcome::ok;
    }

    // The whole answer, capped at maxBytes, is decoded as UTF-8 only on success; on any other
    // outcome `text` keeps its old value.
    CheckedFetch::Outcome fetchText (const juce::String& address, size_t maxBytes, const std::atomic<bool>& cancel,
                                     juce::String& text)
    {
        juce::MemoryBlock block;
        // A small answer: whole within its deadline.
        const auto options = CheckedFetch::smallAnswer (fetchConnectTimeoutMs, checksumsDeadlineMs, (juce::int64) maxBytes);
        const auto result = CheckedFetch::getToMemory (address, releaseFetchOptions (options, &cancel), block);
        if (result.outcome == CheckedFetch::Outcome::ok)
            text = juce::String::fromUTF8 (static_cast<const char*> (block.getData()), (int) block.getSize());
        return result.outcome;
    }

    // Why a fetch of the extractor came to nothing, for the user.
    juce::String fetchFailureReason (CheckedFetch::Outcome outcome)
    {
        using O = CheckedFetch::Outcome;
        // Turns each fetch outcome into a sentence for the user. Cancelled, failed and anything
        // else share the generic no-connection text; in this file ok is never passed.
        switch (outcome)
        {
            case O::refusedHop:
                return LanguageManager::choose ("la descarga fue redirigida a un servidor no permitido",
                                                "the download was redirected to a server that is not allowed",
                                                "o download foi redirecionado para um servidor n\xc3\xa3o permitido");
            case O::tooManyHops:
                return LanguageManager::choose ("el servidor redirigi\xc3\xb3 la descarga demasiadas veces (redirecciones en bucle)",
                                                "the server redirected the download too many times (a redirect loop)",
                                                "o servidor redirecionou o download vezes demais (redirecionamentos em loop)");
            case O::tooLarge:
                return LanguageManager::choose ("el archivo es m\xc3\xa1s grande de lo permitido",
                                                "the file is larger than allowed",
                                                "o arquivo \xc3\xa9 maior que o permitido");
            case O::httpError:
                return LanguageManager::choose ("el servidor respondi\xc3\xb3 con un error",
                                                "the server answered with an error",
                                                "o servidor respondeu com um erro");
            case O::sinkRefused:
                return LanguageManager::choose ("no se pudo guardar el archivo",
                                                "the file could not be saved",
                                                "n\xc3\xa3o foi poss\xc3\xadvel salvar o arquivo");
            case O::ok:
            case O::cancelled:
            case O::failed:
            default:
                return LanguageManager::choose ("sin conexi\xc3\xb3n con el servidor o la transferencia se detuvo",
                                                "no connection to the server, or the transfer stalled",
                                                "sem conex\xc3\xa3o com o servidor, ou a transfer\xc3\xaancia parou");
        }
    }

    // Used when the checksum list has no valid line for the build's name.
    juce::String noChecksumReason()
    {
        return LanguageManager::choose ("la versi\xc3\xb3n no publica su suma de comprobaci\xc3\xb3n",
                                        "the release publishes no checksum for it",
                                        "a vers\xc3\xa3o n\xc3\xa3o publica a soma de verifica\xc3\xa7\xc3\xa3o dele");
    }

    // Used when the SHA-256 of the fetched file differs from the listed one.
    juce::String notVerifiedReason()
    {
        return LanguageManager::choose ("el archivo no coincide con la suma de comprobaci\xc3\xb3n de la versi\xc3\xb3n",
                                        "the file does not match the release's checksum",
                                        "o arquivo n\xc3\xa3o confere com a soma de verifica\xc3\xa7\xc3\xa3o da vers\xc3\xa3o");
    }

    // Used when the fetched file is no larger than minimumYtDlpBytes.
    juce::String tooSmallReason()
    {
        return LanguageManager::choose ("el archivo es demasiado peque\xc3\xb1o para ser el extractor",
                                        "the file is too small to be the extractor",
                                        "o arquivo \xc3\xa9 pequeno demais para ser o extrator");
    }

    // What the user reads when the extractor could not be fetched: that its
    // download failed, and why.
    juce::String extractorFetchFailure (const juce::String& why)
    {
        // Wraps the reason, giving for example "Could not download the yt-dlp extractor: the file
        // is larger than allowed; nothing was installed".
        return LanguageManager::choose ("No se pudo descargar el extractor yt-dlp: ", "Could not download the yt-dlp extractor: ",
                                        "N\xc3\xa3o foi poss\xc3\xadvel baixar o extrator yt-dlp: ")
               + why + LanguageManager::choose ("; no se instal\xc3\xb3 nada", "; nothing was installed", "; nada foi instalado");
    }

    // Written into the cache folder by writeExtractionErrorLog through KeptFileWriter;
    // removeLeftovers clears that writer's temporary files for this name.
    constexpr const char* extractionErrorLogName = "last-extraction-error.txt";
    // A fetched yt-dlp grows under ".yt-dlp-" + 16 hex digits + ".download".
    constexpr const char* ytDlpPartPrefix = ".yt-dlp-";
    constexpr const char* ytDlpPartSuffix = ".download";

    // That name, and the ".yt-dlp.download", ".yt-dlp2.download"... of
    // earlier versions.
    bool isYtDlpPartName (const juce::String& name)
    {
        // The current form: the prefix, hex digits and the suffix.
        if (LockedFile::isPrefixHexSuffix (name, ytDlpPartPrefix, ytDlpPartSuffix))
            return true;
        if (! name.startsWith (".yt-dlp") || ! name.endsWith (ytDlpPartSuffix))
            return false;
        // The older forms: substring(7, length - 9) drops ".yt-dlp" (7 characters) and ".download"
        // (9), and what remains must be digits. For example, ".yt-dlp2.download" leaves "2" and
        // matches.
        return name.substring (7, name.length() - 9).containsOnly ("0123456789");
    }

    // A running job holds ".<id>.job" in the cache folder for as long as its
    // yt-dlp may write there.
    juce::File jobMarkerFor (const juce::File& cacheFolder, const juce::String& videoId)
    {
        // For example, "<id>" gives ".<id>.job". The leading dot hides the marker, and
        // removeLeftovers recognises it by that dot, the ".job" end and a valid id between them.
        return cacheFolder.getChildFile ("." + videoId + ".job");
    }

    // The files yt-dlp leaves while it works on "<id>.m4a": the partial
    // file and its fragments, its resume notes, the fix-up's copy.
    bool isYtDlpWorkFileOf (const juce::String& name, const juce::String& videoId)
    {
        // The name must begin with "<id>." exactly. "m4a.part" as a prefix also covers the partial
        // file's fragment files.
        if (! name.startsWith (videoId + "."))
            return false;
        const auto rest = name.substring (videoId.length() + 1);
        return rest.startsWith ("m4a.part") || rest == "m4a.ytdl" || rest == "temp.m4a";
    }

    // A title cut (at whole characters) so that the saved name stays within
    // the 255 bytes a Linux file name may have.
    juce::String fitName (const juce::String& stem, const juce::String& suffix)
    {
        // 250 bytes leaves a margin below the 255-byte limit. The stem loses one whole character
        // per round until stem plus suffix fits. With the 18-byte suffix " [<11-char id>].m4a",
        // the stem keeps at most 232 bytes, and trimEnd drops a space left at the cut.
        constexpr size_t maxBytes = 250;
        auto text = stem;
        while (text.isNotEmpty() && (text + suffix).getNumBytesAsUTF8() > maxBytes)
            text = text.dropLastCharacters (1);
        return text.trimEnd() + suffix;
    }
}

//==============================================================================
namespace
{
    // Set only by getInstance, so shutdownInstance can reach the object without creating it.
    std::atomic<YouTubeAudioDownloader*> programInstance { nullptr };
}

YouTubeAudioDownloader& YouTubeAudioDownloader::getInstance()
{
    // Never destroyed: job threads are detached and may outlive main().
    static YouTubeAudioDownloader* instance = [] {
        auto* created = new YouTubeAudioDownloader();
        // Published so that shutdownInstance can find it; before the first getInstance call,
        // shutdownInstance does nothing.
        programInstance = created;
        return created;
    }();
    return *instance;
}

void YouTubeAudioDownloader::shutdownInstance()
{
    // When the downloader was never created, there is nothing to stop.
    if (auto* instance = programInstance.load())
        instance->shutdown();
}

YouTubeAudioDownloader::YouTubeAudioDownloader()
{
    // performJob creates the folder again before each run, in case it was removed in the meantime.
    getCacheFolder().createDirectory();
}

YouTubeAudioDownloader::~YouTubeAudioDownloader()
{
    // First a bounded attempt that raises the flag, then an unbounded wait, because the threads
    // still touch this object.
    shutdown();

    // The job threads use this object until their last statement.
    killJobsUntilDone (-1);
}

void YouTubeAudioDownloader::shutdown()
{
    // Raised before any kill, so that new requests, new yt-dlp runs and the marker wait all refuse
    // from now on.
    shuttingDown = true;
    killJobsUntilDone (nowMs() + shutdownWaitMs);
}

// A negative deadline means waiting until no worker is left; otherwise the method returns at the
// deadline even with workers still running.
void YouTubeAudioDownloader::killJobsUntilDone (juce::int64 deadline)
{
    std::unique_lock<std::mutex> lock (mutex);
    while (runningWorkers > 0 && (deadline < 0 || nowMs() < deadline))
    {
        // Killed again on every round: a job may have been about to start
        // its process when the flag went up.
        std::vector<std::shared_ptr<Job>> jobs;
        for (auto& entry : activeVideoIds)
            jobs.push_back (entry.second);
        // The lock is released while processes are killed, because job threads need `mutex` in
        // postStatus and workerFinished to make progress.
        lock.unlock();
        for (auto& job : jobs)
            if (job->runner.isRunning())
                job->runner.kill();
        lock.lock();
        // Waits up to 50 ms or until the last worker ends, then loops to check the deadline and
        // kill again.
        workersDone.wait_for (lock, std::chrono::milliseconds (50), [this] { return runningWorkers == 0; });
    }
}

//==============================================================================
juce::File YouTubeAudioDownloader::getCacheFolder()
{
    // Holds "<id>.m4a", yt-dlp's work files, the job markers and the error log.
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Caches").getChildFile ("Dravik").getChildFile ("YouTubeAudio");
}

// The program's own copy of yt-dlp, fetched by downloadYtDlpExecutable and used only when PATH has
// none.
juce::File YouTubeAudioDownloader::getOwnYtDlpFile()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Dravik").getChildFile ("bin").getChildFile ("yt-dlp");
}

// The file must be larger than 10,000 bytes. Its first eight bytes must all be below 0x80, and
// bytes 4 to 7 must read "ftyp", the type of the first box of an ISO media file.
bool YouTubeAudioDownloader::isValidM4aFile (const juce::File& file)
{
    if (! file.existsAsFile() || file.getSize() <= minimumAudioBytes)
        return false;

    juce::FileInputStream in (file);
    if (in.failedToOpen())
        return false;

    unsigned char head[8] = {};
    if (in.read (head, 8) != 8)
        return false;
    for (auto b : head)
        if (b >= 0x80)
            return false;
    return head[4] == 'f' && head[5] == 't' && head[6] == 'y' && head[7] == 'p';
}

bool YouTubeAudioDownloader::isSavedNameOf (const juce::File& file, const juce::String& videoId)
{
    // Saved copies end in " [<id>].m4a"; a title may hold any other id.
    return file.hasFileExtension (".m4a") && file.getFileNameWithoutExtension().endsWith ("[" + videoId + "]");
}

juce::String YouTubeAudioDownloader::pickText (const char* spanish, const char* english)
{
    // Two-language form of the language choice used across this file.
    return LanguageManager::choose (spanish, english);
}

juce::String YouTubeAudioDownloader::progressText (float fraction)
{
    // Example: 0.29f × 100 is 28.999998 in float; adding 0.001 before floor gives 29 rather than
    // 28. A value of 0.345 gives 34.
    const auto percent = (int) std::floor ((double) fraction * 100.0 + 1.0e-3);
    return pickText ("Descargando audio de YouTube... ", "Downloading YouTube audio... ") + juce::String (percent) + "%";
}

//==============================================================================
void YouTubeAudioDownloader::downloadAudioAsync (const juce::String& videoId, const juce::String& title,
                                                 const juce::String& artist, StatusCallback onStatus,
                                                 CompletionCallback onComplete)
{
    // Posts the failure to the message thread, so the callback never runs inside the caller's own
    // call; the callback is copied into the posted lambda.
    auto fail = [&onComplete] (const juce::String& message) {
        if (onComplete)
            juce::MessageManager::callAsync ([onComplete, message] { onComplete ({}, false, message); });
    };

    // An invalid id fails before any state is touched or any file is looked at.
    if (! YouTubeVideoId::isValid (videoId))
        return fail (pickText (u8"ID de video no v\u00e1lido", "Invalid video ID"));
    // Once shutdown has started, no new job is created.
    if (shuttingDown.load())
        return fail (pickText ("Fallo al iniciar descarga", "Failed to start download process"));

    const auto key = videoId.toStdString();
    Listener listener { std::move (onStatus), std::move (onComplete) };

    {
        std::lock_guard<std::mutex> lock (mutex);
        // A job already running for this id takes the new listener, which gets the job's last
        // status and its completion.
        if (auto it = activeVideoIds.find (key); it != activeVideoIds.end())
            return joinJob (*it->second, std::move (listener));
    }

    // Looked up outside the lock, since it touches files.
    const auto cached = findCachedAudio (videoId);
    if (cached.existsAsFile())
    {
        const auto text = pickText (u8"Audio cargado de cach\u00e9", "Audio loaded from cache");
        auto status = listener.onStatus;
        auto complete = listener.onComplete;
        // On a cache hit the status (1.0) and then the completion are posted, in that order, and
        // no job is started.
        if (status)
            juce::MessageManager::callAsync ([status, text] { status (1.0f, text); });
        if (complete)
            juce::MessageManager::callAsync ([complete, cached] { complete (cached, true, {}); });
        return;
    }

    auto job = std::make_shared<Job>();
    {
        std::lock_guard<std::mutex> lock (mutex);
        // Another request may have started the same video meanwhile.
        if (auto it = activeVideoIds.find (key); it != activeVideoIds.end())
            return joinJob (*it->second, std::move (listener));

        job->videoId = videoId;
        job->title = title;
        job->artist = artist;
        job->listeners.push_back (std::move (listener));
        // Registered and counted before the thread starts, so isDownloading sees the job and
        // shutdown waits for it.
        activeVideoIds[key] = job;
        ++runningWorkers;
    }

    // The lambda holds the shared_ptr, keeping the Job alive for the whole run. workerFinished
    // comes last, because after it the destructor may proceed.
    const bool launched = juce::Thread::launch ([this, job]() mutable {
        runDownloadJob (std::move (job));
        workerFinished();
    });

    // No thread could be started: the listeners still get a failure through unregisterDownload,
    // and workerFinished balances the count raised above.
    if (! launched)
    {
        JobOutcome outcome;
        outcome.failureText = pickText ("Fallo al iniciar descarga", "Failed to start download process");
        unregisterDownload (*job, outcome);
        workerFinished();
    }
}

// Must be called with `mutex` held. A replay is posted only when the job has posted a status
// before.
void YouTubeAudioDownloader::joinJob (Job& job, Listener listener)
{
    // Called with `mutex` held. The newcomer sees where the job stands now.
    if (job.hasStatus && listener.onStatus)
    {
        auto status = listener.onStatus;
        const auto fraction = job.lastFraction;
        const auto text = job.lastStatusText;
        juce::MessageManager::callAsync ([status, fraction, text] { status (fraction, text); });
    }
    job.listeners.push_back (std::move (listener));
}

// Search order: first the saved copies in the downloads folder, sorted so the first name in order
// wins; then the cache file, but only while no job runs for the id. Returns a default File when
// nothing qualifies.
juce::File YouTubeAudioDownloader::findCachedAudio (const juce::String& videoId) const
{
    if (! YouTubeVideoId::isValid (videoId))
        return {};

    const auto downloads = DownloadsFolder::get();
    if (downloads.isDirectory())
    {
        // The wildcard pattern is broad; isSavedNameOf keeps only names ending in " [<id>].m4a",
        // so a title that merely contains the id does not count.
        auto files = downloads.findChildFiles (juce::File::findFiles, false, "*" + videoId + "*.m4a");
        files.sort();
        for (const auto& f : files)
            if (f.existsAsFile() && f.getSize() > minimumAudioBytes && isSavedNameOf (f, videoId))
                return f;
    }

    // A file that a running job is still writing or has not checked yet is
    // no hit.
    if (isDownloading (videoId))
        return {};

    // The cache file counts here by size alone (over 10,000 bytes); the ftyp check happens only in
    // performJob.
    const auto cached = getCacheFolder().getChildFile (videoId + ".m4a");
    if (cached.existsAsFile() && cached.getSize() > minimumAudioBytes)
        return cached;
    return {};
}

bool YouTubeAudioDownloader::isDownloading (const juce::String& videoId) const
{
    if (! YouTubeVideoId::isValid (videoId))
        return false;
    std::lock_guard<std::mutex> lock (mutex);
    // Membership in activeVideoIds, which jobs enter before their thread starts and leave in
    // unregisterDownload.
    return activeVideoIds.count (videoId.toStdString()) != 0;
}

//==============================================================================
void YouTubeAudioDownloader::postStatus (Job& job, float fraction, const juce::String& text)
{
    // The last status is stored and the callbacks are copied under the lock, then called on the
    // message thread. A listener added after this call misses it here but gets it replayed by
    // joinJob.
    std::lock_guard<std::mutex> lock (mutex);
    job.hasStatus = true;
    job.lastFraction = fraction;
    job.lastStatusText = text;

    std::vector<StatusCallback> targets;
    for (const auto& l : job.listeners)
        if (l.onStatus)
            targets.push_back (l.onStatus);
    if (! targets.empty())
        juce::MessageManager::callAsync ([targets = std::move (targets), fraction, text] {
            for (const auto& t : targets)
                t (fraction, text);
        });
}

void YouTubeAudioDownloader::runDownloadJob (std::shared_ptr<Job> job)
{
    // performJob's outcome reaches every listener through unregisterDownload, whether it succeeded
    // or failed.
    const auto outcome = performJob (*job);
    unregisterDownload (*job, outcome);
}

void YouTubeAudioDownloader::unregisterDownload (Job& job, const JobOutcome& outcome)
{
    std::lock_guard<std::mutex> lock (mutex);
    // Removed from the map first, so a request arriving after this point starts a new job or finds
    // the cache, and no listener can join this job any more.
    activeVideoIds.erase (job.videoId.toStdString());
    auto listeners = std::move (job.listeners);
    job.listeners.clear();

    // Locks to non-null only while this object's `lifetime` owner still exists; the hook is read
    // only then.
    std::weak_ptr<int> alive = lifetime;
    juce::MessageManager::callAsync ([this, alive, outcome, listeners = std::move (listeners),
                                      id = job.videoId, title = job.title, artist = job.artist] {
        // The hook belongs to this object, which a test may have destroyed.
        TrackSavedHook hook;
        if (alive.lock() != nullptr)
            hook = trackSavedHook;
        // Runs on the message thread with the listeners moved out above.
        finishDownload (outcome, id, title, artist, hook, listeners);
    });
}

void YouTubeAudioDownloader::workerFinished()
{
    // Notified under the lock: the destructor may run the moment it is released.
    std::lock_guard<std::mutex> lock (mutex);
    // The decrement and the notification happen under the lock, so killJobsUntilDone sees
    // runningWorkers reach zero.
    --runningWorkers;
    workersDone.notify_all();
}

void YouTubeAudioDownloader::finishDownload (const JobOutcome& outcome, const juce::String& videoId,
                                             const juce::String& title, const juce::String& artist,
                                             const TrackSavedHook& hook, const std::vector<Listener>& listeners)
{
    // On success, the hook fires only when a copy was saved into the downloads folder; every
    // listener then gets the final file.
    if (outcome.success)
    {
        if (outcome.saved && hook)
            hook (outcome.file, videoId, title, artist);
        for (const auto& l : listeners)
            if (l.onComplete)
                l.onComplete (outcome.file, true, {});
        return;
    }

    // The message is the first run's last ERROR line, else the cookie retry's. For example, if the
    // first run printed none and the retry printed "ERROR: …", the retry's line is shown. The log
    // is written only when such a line exists.
    auto message = outcome.firstErrorLine.isNotEmpty() ? outcome.firstErrorLine : outcome.secondErrorLine;
    if (message.isNotEmpty())
        writeExtractionErrorLog (getCacheFolder(), videoId, outcome.firstErrorLine, outcome.browser, outcome.secondErrorLine);
    else if (outcome.failureText.isNotEmpty())
        message = outcome.failureText;
    else
        message = pickText ("No se pudo obtener el audio de YouTube", "Could not retrieve YouTube audio");

    for (const auto& l : listeners)
        if (l.onComplete)
            l.onComplete ({}, false, message);
}

//==============================================================================
YouTubeAudioDownloader::JobOutcome YouTubeAudioDownloader::performJob (Job& job)
{
    JobOutcome outcome;
    const auto failedToStart = pickText ("Fallo al iniciar descarga", "Failed to start download process");
    const auto& id = job.videoId;

    // When neither PATH nor the own copy has yt-dlp, the job reports 5 % and fetches the own copy,
    // then searches again; that second search decides, not the fetch's return value.
    auto ytDlp = findYtDlp();
    if (ytDlp == juce::File())
    {
        postStatus (job, 0.05f, pickText ("Preparando motor de descarga...", "Preparing download engine..."));
        juce::String fetchFailure;
        downloadYtDlpExecutable (getOwnYtDlpFile(), shuttingDown, &fetchFailure);
        ytDlp = findYtDlp();
        if (ytDlp == juce::File())
        {
            // fetchFailure stays empty when the fetch was cancelled or failed before it could name
            // a reason; then the generic text is used.
            outcome.failureText = fetchFailure.isNotEmpty()
                                      ? fetchFailure
                                      : pickText ("No se pudo iniciar el extractor yt-dlp", "Could not start yt-dlp extractor");
            return outcome;
        }
    }

    const auto cacheFolder = getCacheFolder();
    cacheFolder.createDirectory();
    const auto output = cacheFolder.getChildFile (id + ".m4a");

    // Another running instance may be fetching this very video into the same
    // folder: this job waits for it, then finds its file.
    const auto marker = LockedFile::createFixed (jobMarkerFor (cacheFolder, id), 0600,
                                                 [this] { return ! shuttingDown.load(); });
    // Null when the marker could not be taken, for example because shutdown ended the wait; the
    // job then fails as "failed to start".
    if (marker == nullptr)
    {
        outcome.failureText = failedToStart;
        return outcome;
    }
    // Removes the marker on every return path below, including succeed.
    struct MarkerRemoval
    {
        LockedFile& marker;
        ~MarkerRemoval() { marker.remove(); }
    } markerRemoval { *marker };

    // Taken after the marker, so a file another instance finished while this job waited is used as
    // it is.
    if (isValidM4aFile (output) && AudioFileProbe::isPlayable (output))
        return succeed (job, output);
    // Clears partial and work files left by an earlier run, so yt-dlp starts from nothing.
    removeJobFiles (id);

    // The runtime options are passed only when this yt-dlp lists them in its help.
    const auto jsRuntimes = supportsJsRuntimes (job, ytDlp) ? buildJsRuntimeArguments() : juce::StringArray();
    auto onProgress = [this, &job] (float fraction) { postStatus (job, fraction, progressText (fraction)); };

    // The first run goes without cookies.
    const auto first = runYtDlp (job, buildYtDlpArguments (ytDlp, output, id, {}, jsRuntimes), onProgress);
    // The process did not start, or shutdown had already begun: the failure is reported as not
    // started, with no error line.
    if (! first.started)
    {
        outcome.failureText = failedToStart;
        return outcome;
    }
    outcome.firstErrorLine = first.lastErrorLine;
    // A run counts only when yt-dlp says it succeeded and left audio our
    // readers open: a failed post-processing step can leave a file that
    // looks like M4A at its start.
    const auto succeededWith = [&output] (const YtDlpRunResult& run) {
        return run.started && ! run.killed && ! run.stalled && run.exitCode == 0 && isValidM4aFile (output)
               && AudioFileProbe::isPlayable (output);
    };
    bool succeeded = succeededWith (first);

    // Matches the texts yt-dlp prints when the site asks for a signed-in session.
    const auto wantsSignIn = [] (const juce::String& line) {
        return line.containsIgnoreCase ("Sign in to confirm") || line.containsIgnoreCase ("cookies-from-browser")
               || line.containsIgnoreCase ("cookies for the authentication");
    };

    // A retry happens only when the first run ended by itself (not killed, not stalled) and its
    // last error asks for sign-in.
    if (! succeeded && ! first.killed && ! first.stalled && wantsSignIn (first.lastErrorLine))
    {
        // With no browser profile found there is no retry, and the outcome keeps the first run's
        // error.
        const auto browser = detectCookieBrowser();
        if (! browser.isEmpty())
        {
            outcome.browser = browser.argument;
            postStatus (job, 0.05f, pickText ("Reintentando con cookies de ", "Retrying with cookies from ") + browser.name + "...");
            // Clears the first run's files before the second run writes to the same output.
            removeJobFiles (id);
            const auto second = runYtDlp (job, buildYtDlpArguments (ytDlp, output, id, browser.argument, jsRuntimes), onProgress);
            outcome.secondErrorLine = second.lastErrorLine;
            succeeded = succeededWith (second);
        }
    }

    // A failed job leaves no work files and no cache file behind.
    if (! succeeded)
    {
        removeJobFiles (id);
        return outcome;
    }

    return succeed (job, output);
}

// The cache file stays in place; when saving is enabled and succeeds, the result points at the
// copy instead, and `saved` makes finishDownload call the hook.
YouTubeAudioDownloader::JobOutcome YouTubeAudioDownloader::succeed (const Job& job, const juce::File& output)
{
    JobOutcome outcome;
    outcome.success = true;
    outcome.file = output;

    if (DownloadsFolder::isSavingEnabled())
    {
        const auto saved = saveCopy (output, job.videoId, job.title, job.artist);
        if (saved != juce::File())
        {
            outcome.file = saved;
            outcome.saved = true;
        }
    }
    return outcome;
}

// Cleans what earlier runs left behind and returns how many files went. Ids are collected from
// names whose first 11 characters form a valid id followed by a yt-dlp work-file ending.
int YouTubeAudioDownloader::removeLeftovers()
{
    int removed = 0;
    const auto folder = getCacheFolder();
    std::set<juce::String> ids;
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*"))
    {
        const auto name = file.getFileName();
        const auto id = name.substring (0, 11);
        if (YouTubeVideoId::isValid (id) && isYtDlpWorkFileOf (name, id))
            ids.insert (id);
    }

    // A video's work files go only while this start holds its job marker:
    // no instance is fetching it, and none starts to meanwhile.
    for (const auto& id : ids)
    {
        // When the marker cannot be taken here, another instance holds it and that video's files
        // are left alone.
        const auto marker = LockedFile::createFixed (jobMarkerFor (folder, id), 0600);
        if (marker == nullptr)
            continue;
        removed += LockedFile::removeUnlocked (folder, [&id] (const juce::String& name) { return isYtDlpWorkFileOf (name, id); });
        marker->remove();
    }

    // Markers of jobs a kill ended, and the error log's temporary files.
    LockedFile::removeUnlocked (folder, [] (const juce::String& name)
    {
        // Matches ".<id>.job": the text between the dot and ".job" must be a valid id. These
        // removals are not added to the count.
        return name.startsWithChar ('.') && name.endsWith (".job")
               && YouTubeVideoId::isValid (name.substring (1, name.length() - 4));
    });
    removed += KeptFileWriter::removeLeftovers (folder, { extractionErrorLogName });

    // Partial yt-dlp fetches in the own-copy folder that no process holds locked.
    removed += LockedFile::removeUnlocked (getOwnYtDlpFile().getParentDirectory(), isYtDlpPartName);

    // Saved copies grow in the user's downloads folder under our partial
    // name: that exact name alone, and only when no process writes it.
    removed += LockedFile::removeUnlocked (DownloadsFolder::get(), [] (const juce::String& name)
    {
        // Only names with KeptFileWriter's download-part prefix, hex digits and suffix are touched
        // in the user's folder.
        return LockedFile::isPrefixHexSuffix (name, KeptFileWriter::downloadPartPrefix, KeptFileWriter::downloadPartSuffix);
    });
    return removed;
}

void YouTubeAudioDownloader::removeJobFiles (const juce::String& videoId)
{
    // yt-dlp's partial, fragment and fix-up files all start with the id
    // and a dot; ids are 11 fixed characters, so no other video matches.
    const auto folder = getCacheFolder();
    // The pattern "<id>.*" also matches the finished "<id>.m4a", so the cache file goes too.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, videoId + ".*"))
        f.deleteFile();
}

//==============================================================================
juce::String YouTubeAudioDownloader::savedCopyName (const juce::String& videoId, const juce::String& title,
                                                    const juce::String& artist)
{
    // An empty title becomes "YouTube_<id>". Example: artist "Band", title "Song" gives "Band -
    // Song [<id>].m4a", cut by fitName when too long.
    const auto cleanTitle = YouTubeService::sanitizeFileName (title.trim().isEmpty() ? "YouTube_" + videoId : title);
    const auto suffix = " [" + videoId + "].m4a";

    // An empty artist is checked before cleaning, which would make it "Track".
    if (artist.trim().isEmpty())
        return fitName (cleanTitle, suffix);

    const auto cleanArtist = YouTubeService::sanitizeFileName (artist);
    // Placeholder artist names, in either language, are left out of the name.
    if (cleanArtist.isEmpty() || cleanArtist.equalsIgnoreCase ("Artista Local") || cleanArtist.equalsIgnoreCase ("Local Artist"))
        return fitName (cleanTitle, suffix);
    return fitName (cleanArtist + " - " + cleanTitle, suffix);
}

juce::File YouTubeAudioDownloader::saveCopy (const juce::File& cached, const juce::String& videoId,
                                             const juce::String& title, const juce::String& artist)
{
    // Returns a default File whenever no copy can be made; the cache file stays usable in that
    // case.
    const auto folder = DownloadsFolder::get();
    if (! folder.isDirectory() && ! folder.createDirectory())
        return {};

    const auto target = folder.getChildFile (savedCopyName (videoId, title, artist));
    // The name must resolve to a direct child of the downloads folder; otherwise no copy is made.
    if (target.getParentDirectory() != folder)
        return {};

    // An existing copy of the same size is the same audio: left untouched.
    if (! target.existsAsFile() || target.getSize() != cached.getSize())
    {
        // Copied under our hidden partial name and renamed, so the library
        // never sees half a file and an older copy is only replaced by a
        // whole one (through a link, the file it leads to, with its mode).
        KeptFileWriter copy (target, KeptFileWriter::Contents::ordinary, KeptFileWriter::TempName::downloadPart);
        // A failure while opening, copying or committing gives no copy.
        if (! copy.isOpen() || ! KeptFileWriter::copyWhole (cached, copy.getTemporaryFile()) || ! copy.commit())
            return {};
    }

    // The final check also covers an existing copy that was left untouched because its size
    // matched.
    if (target.existsAsFile() && target.getSize() > minimumAudioBytes)
        return target;
    return {};
}

void YouTubeAudioDownloader::writeExtractionErrorLog (const juce::File& cacheFolder, const juce::String& videoId,
                                                      const juce::String& firstErrorLine, const juce::String& browser,
                                                      const juce::String& secondErrorLine)
{
    // Replaces the log with this failure's lines: the video id, the first attempt's error and,
    // when a cookie retry ran, that browser argument and its error, with "\r\n" line ends.
    cacheFolder.createDirectory();
    juce::String text;
    text << "Dravik - fallo de extraccion de audio (yt-dlp)" << "\n"
         << "video: " << videoId << "\n"
         << "intento 1: " << (firstErrorLine.isNotEmpty() ? firstErrorLine : juce::String ("sin linea ERROR")) << "\n";
    if (browser.isNotEmpty())
        text << "intento 2 (--cookies-from-browser " << browser << "): "
             << (secondErrorLine.isNotEmpty() ? secondErrorLine : juce::String ("sin linea ERROR")) << "\n";
    KeptFileWriter::writeText (cacheFolder.getChildFile (extractionErrorLogName), text, "\r\n");
}

//==============================================================================
juce::File YouTubeAudioDownloader::findExecutableInPath (const juce::StringArray& names)
{
    // Returns the first name whose PATH hit is an executable file.
    for (const auto& name : names)
    {
        const auto found = ProcessRunner::findOnPath (name);
        if (isExecutableFile (found))
            return found;
    }
    return {};
}

juce::File YouTubeAudioDownloader::findYtDlp()
{
    // A yt-dlp on PATH is preferred over the program's own copy.
    if (auto onPath = findExecutableInPath ({ "yt-dlp" }); onPath != juce::File())
        return onPath;
    if (auto own = getOwnYtDlpFile(); isExecutableFile (own))
        return own;
    return {};
}

// Tried in this order after PATH: the user's deno folder, the app-data deno folder,
// /usr/local/bin, /usr/bin.
juce::Array<juce::File> YouTubeAudioDownloader::getJsRuntimeCandidates (const juce::String& name)
{
    const auto appData = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return { homeFolder().getChildFile (".deno").getChildFile ("bin").getChildFile (name),
             appData.getChildFile ("deno").getChildFile ("bin").getChildFile (name),
             juce::File ("/usr/local/bin").getChildFile (name),
             juce::File ("/usr/bin").getChildFile (name) };
}

juce::StringArray YouTubeAudioDownloader::buildJsRuntimeArguments()
{
    juce::StringArray arguments;
    // deno is looked for before node, and each one found adds its own pair. For example,
    // "--js-runtimes" followed by "deno:<home>/.deno/bin/deno".
    for (const juce::String name : { "deno", "node" })
    {
        auto found = findExecutableInPath ({ name });
        if (found == juce::File())
            for (const auto& candidate : getJsRuntimeCandidates (name))
                if (isExecutableFile (candidate))
                {
                    found = candidate;
                    break;
                }

        if (found != juce::File())
        {
            arguments.add ("--js-runtimes");
            arguments.add (name + ":" + found.getFullPathName());
        }
    }
    return arguments;
}

juce::StringArray YouTubeAudioDownloader::buildYtDlpArguments (const juce::File& ytDlp, const juce::File& output,
                                                               const juce::String& videoId, const juce::String& cookieArgument,
                                                               const juce::StringArray& jsRuntimeArguments)
{
    juce::StringArray arguments;
    arguments.add (ytDlp.getFullPathName());
    arguments.add ("-f");
    // The best audio-only format with an m4a extension, or else the best audio of any kind.
    arguments.add ("ba[ext=m4a]/ba");
    arguments.add ("--no-playlist");
    // One progress report per line, so the line callback sees each percentage.
    arguments.add ("--newline");
    arguments.add ("-o");
    // The value of -o is an output template: a '%' in the path is literal.
    arguments.add (output.getFullPathName().replace ("%", "%%"));
    arguments.addArray (jsRuntimeArguments);
    if (cookieArgument.isNotEmpty())
    {
        arguments.add ("--cookies-from-browser");
        arguments.add (cookieArgument);
    }
    // The watch page comes last, after all options.
    arguments.add (YouTubeService::getWatchPageUrl (videoId));
    return arguments;
}

bool YouTubeAudioDownloader::supportsJsRuntimes (Job& job, const juce::File& ytDlp)
{
    // Asked once per yt-dlp file (path, time and size): an old yt-dlp stops
    // at an option it does not know. Never destroyed (detached jobs).
    static auto* probeLock = new std::mutex();
    static auto* probed = new std::map<juce::String, bool>();
    // The key holds path, modification time and size, so a replaced or updated file is probed
    // again.
    const auto key = ytDlp.getFullPathName() + "|" + juce::String (ytDlp.getLastModificationTime().toMilliseconds())
                     + "|" + juce::String (ytDlp.getSize());
    {
        std::lock_guard<std::mutex> lock (*probeLock);
        if (auto it = probed->find (key); it != probed->end())
            return it->second;
    }

    // No probe after shutdown begins; the job then runs without the runtime options.
    if (shuttingDown.load())
        return false;

    bool supported = false;
    ProcessRunner::Options options;
    options.arguments = { ytDlp.getFullPathName(), "--help" };
    options.timeoutMs = helpProbeTimeoutMs;
    options.onLine = [&supported] (const juce::String& line) {
        if (line.contains ("--js-runtimes"))
            supported = true;
    };
    // Runs on the job's runner, so shutdown's kill reaches the probe too.
    const auto result = job.runner.run (options);

    // Only a probe that completed is remembered; a killed or timed-out one is tried again by the
    // next job.
    if (result.started && ! result.killed && ! result.timedOut)
    {
        std::lock_guard<std::mutex> lock (*probeLock);
        (*probed)[key] = supported;
    }
    return supported;
}

YtDlpRunResult YouTubeAudioDownloader::runYtDlp (Job& job, const juce::StringArray& arguments,
                                                 std::function<void (float)> onProgress)
{
    YtDlpRunResult result;
    // After shutdown begins, the default result (not started) is returned and performJob reports a
    // start failure.
    if (shuttingDown.load())
        return result;

    RunProgress progress;
    // Written on each output line by the line callback and read by the watchdog thread, hence
    // atomic.
    std::atomic<juce::int64> lastOutputAt { nowMs() };
    std::atomic<bool> stalled { false };
    std::mutex watchLock;
    std::condition_variable watchWake;
    bool finished = false;

    ProcessRunner::Options options;
    options.arguments = arguments;
    options.includeStdErr = true;
    options.timeoutMs = maximumRunMs;
    options.onLine = [&] (const juce::String& line) {
        lastOutputAt = nowMs();
        float fraction = 0.0f;
        if (handleOutputLine (line, progress, fraction) && onProgress)
            onProgress (fraction);
    };

    // Watches for a yt-dlp that has gone silent (a stuck connection or a
    // challenge it cannot solve) and ends it.
    std::thread watchdog ([&] {
        // Wakes every 100 ms, or at once when `finished` is set, to compare the silence so far
        // against stallTimeoutMs.
        std::unique_lock<std::mutex> lock (watchLock);
        while (! finished)
        {
            watchWake.wait_for (lock, std::chrono::milliseconds (100));
            if (finished)
                break;
            if (nowMs() - lastOutputAt.load() > stallTimeoutMs.load())
            {
                // The stamp is reset so the same silence does not trigger a new kill every 100 ms.
                stalled = true;
                lastOutputAt = nowMs();
                // The watch lock is released during the kill, so the main path can set `finished`
                // meanwhile.
                lock.unlock();
                job.runner.kill();
                lock.lock();
            }
        }
    });

    // Blocks until yt-dlp ends, is killed or reaches the three-hour limit.
    const auto run = job.runner.run (options);
    {
        std::lock_guard<std::mutex> lock (watchLock);
        // Set under the watch lock and followed by a notify, so the watchdog cannot miss it and
        // join() returns.
        finished = true;
    }
    watchWake.notify_all();
    watchdog.join();

    result.started = run.started;
    result.exitCode = run.exitCode;
    result.lastErrorLine = progress.lastErrorLine;
    // Reaching the three-hour limit counts as a stall too.
    result.stalled = stalled.load() || run.timedOut;
    // Killed only when not stalled: by shutdown, or by another kill of the runner.
    result.killed = ! result.stalled && (run.killed || shuttingDown.load());
    return result;
}

// Example: "[download]  45.3% of 5.00MiB" is scanned backwards from '%' over digits and dots,
// giving "45.3", which becomes 0.453. Returns true only when that value should be reported.
bool YouTubeAudioDownloader::handleOutputLine (const juce::String& rawLine, RunProgress& progress, float& fractionToReport)
{
    const auto line = rawLine.trim();
    if (line.isEmpty())
        return false;

    // Only the last ERROR line is kept; performJob uses it for the messages and the sign-in test.
    if (line.startsWith ("ERROR"))
    {
        progress.lastErrorLine = line;
        return false;
    }

    if (! line.contains ("[download]") || ! line.containsChar ('%'))
        return false;

    const auto percentAt = line.indexOfChar ('%');
    auto start = percentAt;
    while (start > 0 && (juce::CharacterFunctions::isDigit (line[start - 1]) || line[start - 1] == '.'))
        --start;
    // A '%' with no number before it is ignored.
    if (start == percentAt)
        return false;

    const auto fraction = juce::jlimit (0.0f, 1.0f, (float) (line.substring (start, percentAt).getDoubleValue() / 100.0));
    // Steps of 2 % keep the message thread calm; the end is always shown.
    const bool bigStep = fraction - progress.lastReported >= 0.02f - 1.0e-6f;
    // 0.99 and above is shown whenever it moves forward, so the last percent is never lost to the
    // 2 % step.
    const bool nearEnd = fraction >= 0.99f && fraction > progress.lastReported;
    if (! bigStep && ! nearEnd)
        return false;

    progress.lastReported = fraction;
    fractionToReport = fraction;
    return true;
}

// The first listed browser with a profile folder wins, and its usual folder is tried before its
// packaged ones. An empty result means no cookie retry.
YouTubeAudioDownloader::CookieBrowser YouTubeAudioDownloader::detectCookieBrowser()
{
    const auto home = homeFolder();
    const auto config = configHome();
    const auto snap = home.getChildFile ("snap");
    const auto flatpak = home.getChildFile (".var").getChildFile ("app");

    struct Candidate
    {
        const char* name;
        juce::File plain;
        juce::Array<juce::File> packaged;   // Snap and Flatpak installs
    };

    const Candidate candidates[] = {
        { "edge", config.getChildFile ("microsoft-edge"),
          { flatpak.getChildFile ("com.microsoft.Edge/config/microsoft-edge") } },
        { "chrome", config.getChildFile ("google-chrome"),
          { flatpak.getChildFile ("com.google.Chrome/config/google-chrome") } },
        { "chromium", config.getChildFile ("chromium"),
          { snap.getChildFile ("chromium/common/chromium"),
            flatpak.getChildFile ("org.chromium.Chromium/config/chromium") } },
        { "brave", config.getChildFile ("BraveSoftware/Brave-Browser"),
          { snap.getChildFile ("brave/current/.config/BraveSoftware/Brave-Browser"),
            flatpak.getChildFile ("com.brave.Browser/config/BraveSoftware/Brave-Browser") } },
        { "opera", config.getChildFile ("opera"),
          { snap.getChildFile ("opera/current/.config/opera"),
            flatpak.getChildFile ("com.opera.Opera/config/opera") } },
        { "vivaldi", config.getChildFile ("vivaldi"),
          { snap.getChildFile ("vivaldi/current/.config/vivaldi"),
            flatpak.getChildFile ("com.vivaldi.Vivaldi/config/vivaldi") } },
        { "firefox", home.getChildFile (".mozilla/firefox"),
          { snap.getChildFile ("firefox/common/.mozilla/firefox"),
            flatpak.getChildFile ("org.mozilla.firefox/.mozilla/firefox") } },
    };

    for (const auto& c : candidates)
    {
        if (c.plain.isDirectory())
            return { c.name, c.name };
        // yt-dlp looks only in the plain place; a packaged profile is named
        // to it by its folder.
        for (const auto& folder : c.packaged)
            if (folder.isDirectory())
                return { c.name, juce::String (c.name) + ":" + folder.getFullPathName() };
    }
    return {};
}

//==============================================================================
bool YouTubeAudioDownloader::hasExtractor()
{
    return findYtDlp() != juce::File();
}

bool YouTubeAudioDownloader::downloadYtDlpExecutable (const juce::File& target, const std::atomic<bool>& cancel,
                                                      juce::String* failureReason)
{
    // Serialises fetches across jobs; a job that waited here finds the first job's file.
    std::lock_guard<std::mutex> lock (ytDlpFetchLock());
    if (isExecutableFile (target))
        return true;   // fetched by another job while this one waited

    const auto folder = target.getParentDirectory();
    if (! folder.createDirectory())
        return false;
    // Partial fetches that no process holds locked are cleared before a new one starts.
    LockedFile::removeUnlocked (folder, isYtDlpPartName);

    const auto base = Endpoints::get ("ytDlpRelease");
    // Without the endpoint it returns false and sets no reason.
    if (base.isEmpty())
        return false;

    // Whatever stops the fetch, nothing is installed or run, and the user is
    // told that the extractor could not be downloaded, and why (a fetch that
    // was cancelled at the end of the program tells nobody).
    auto failed = [failureReason, &cancel] (const juce::String& why)
    {
        if (failureReason != nullptr && ! cancel.load())
            *failureReason = extractorFetchFailure (why);
        return false;
    };

    juce::String sums;
    // The checksum list is capped at 1 MiB (1 << 20 bytes).
    if (const auto listed = fetchText (base + "/" + releaseChecksumsName, 1 << 20, cancel, sums); listed != CheckedFetch::Outcome::ok)
        return failed (fetchFailureReason (listed));
    const auto expected = checksumFor (sums, releaseBinaryName);
    if (expected.isEmpty())
        return failed (noChecksumReason());

    // Held locked while it exists: the start of another instance removes
    // only partial fetches nobody writes.
    const auto tempLock = LockedFile::createUnique (folder, ytDlpPartPrefix, ytDlpPartSuffix, 0600);
    // Without a partial file to write to, the failure is reported as a file that could not be
    // saved.
    if (tempLock == nullptr)
        return failed (fetchFailureReason (CheckedFetch::Outcome::sinkRefused));
    const auto temp = tempLock->getFile();
    const auto fetched = fetchToFile (base + "/" + releaseBinaryName, temp, cancel);
    juce::String why;
    // Checked in this order: the transfer, a size above 1,000,000 bytes, the SHA-256 against the
    // list, then mode 0755 and a rename onto the target. The partial file sits in the target's
    // folder, so the rename replaces the target in one step.
    if (fetched != CheckedFetch::Outcome::ok)
        why = fetchFailureReason (fetched);
    else if (temp.getSize() <= minimumYtDlpBytes)
        why = tooSmallReason();
    else if (juce::SHA256 (temp).toHexString() != expected)
        why = notVerifiedReason();
    else if (::chmod (temp.getFullPathName().toRawUTF8(), 0755) != 0
             || std::rename (temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
        why = fetchFailureReason (CheckedFetch::Outcome::sinkRefused);
    if (why.isEmpty())
        return true;
    // Any failure removes the partial file, so nothing unverified is left to run.
    temp.deleteFile();
    return failed (why);
}
