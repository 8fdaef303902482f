#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

// What one run of yt-dlp left behind.
struct YtDlpRunResult
{
    bool started = false;
    int exitCode = -1;             // -1 when it did not start or was killed
    juce::String lastErrorLine;    // the last output line beginning with "ERROR", trimmed
    bool stalled = false;          // killed because it printed nothing for too long
    bool killed = false;           // killed at shutdown
};

// Turns a YouTube video id into a local M4A file that a deck can load. The
// work is done by the external tool yt-dlp, run as a child process through
// the process runner; its progress lines become status reports, a sign-in
// error is retried once with the cookies of an installed browser, and the
// result counts only when yt-dlp exits with success and leaves a real MP4/M4A
// file that the engine's readers open with a length. Finished audio stays in
// a cache folder; when the user asks for it a named copy also goes to the
// downloads folder. When no yt-dlp is installed, the latest release's Linux
// build is fetched, verified against the release's checksum list and kept in
// the program's data folder.
//
// Threads: downloadAudioAsync returns at once; every callback runs on the
// message thread. There is one job per video id: a second request while one
// runs joins it and gets the same completion. Each job runs on its own
// thread; `mutex` guards the job table and each job's listener list and is
// held only for one look-up, insertion or removal (and the post that goes
// with it, so that every listener sees the reports in the job's order).
class YouTubeAudioDownloader
{
public:
    using StatusCallback     = std::function<void (float fraction, const juce::String& text)>;
    using CompletionCallback = std::function<void (const juce::File& audio, bool success, const juce::String& message)>;
    using TrackSavedHook     = std::function<void (const juce::File& savedFile, const juce::String& videoId,
                                                   const juce::String& title, const juce::String& artist)>;

    // The program's downloader. Created on first use and never destroyed:
    // detached job threads may still use it while the program exits.
    static YouTubeAudioDownloader& getInstance();
    // Stops the program's downloader when it was ever created (application shutdown).
    static void shutdownInstance();

    // Tests make their own; the destructor stops every job and waits for it.
    YouTubeAudioDownloader();
    ~YouTubeAudioDownloader();

    // Either callback may be empty. onStatus any number of times, onComplete
    // exactly once, both on the message thread. Success: the file and an
    // empty message; failure: an empty file, false and the message.
    void downloadAudioAsync (const juce::String& videoId, const juce::String& title, const juce::String& artist,
                             StatusCallback onStatus, CompletionCallback onComplete);

    // Audio of this video already on disk (a saved copy in the downloads
    // folder, else the cache), or an empty file. Blocks on the disk only.
    juce::File findCachedAudio (const juce::String& videoId) const;

    bool isDownloading (const juce::String& videoId) const;

    // Kills every running yt-dlp and waits (at most a few seconds) until the
    // jobs have removed their partial files; later requests fail at once.
    void shutdown();

    // Set by the library; called on the message thread after a copy was
    // saved to the downloads folder.
    TrackSavedHook trackSavedHook;

    // application data / "Caches/Dravik/YouTubeAudio"
    static juce::File getCacheFolder();
    // At start: what a killed process left behind: yt-dlp's partial and
    // fragment files in the cache (of videos no running instance is
    // fetching: a job holds ".<id>.job" while it runs) and partial fetches of
    // yt-dlp itself. Returns how many files went.
    static int removeLeftovers();
    // application data / "Dravik" / "bin" / "yt-dlp"
    static juce::File getOwnYtDlpFile();
    // Larger than 10000 bytes, first 8 bytes below 0x80 with "ftyp" at 4..7.
    static bool isValidM4aFile (const juce::File& file);
    // yt-dlp is on the PATH or in the program's data folder.
    static bool hasExtractor();
    // A saved copy of this video: its name ends in "[<id>]" before ".m4a".
    static bool isSavedNameOf (const juce::File& file, const juce::String& videoId);

    struct TestAccess;

private:
    // Kills the running jobs' yt-dlp until every job thread has ended, or
    // until the deadline (ms counter; negative: none).
    void killJobsUntilDone (juce::int64 deadline);
    struct Listener
    {
        StatusCallback onStatus;
        CompletionCallback onComplete;
    };

    // One running download of one video id.
    struct Job;

    // The browser whose cookies a retry hands to yt-dlp: its name ("chrome")
    // and the value of --cookies-from-browser (the name, or name:profile
    // folder for a Snap or Flatpak install).
    struct CookieBrowser
    {
        juce::String name, argument;
        bool isEmpty() const { return name.isEmpty(); }
    };

    struct JobOutcome
    {
        juce::File file;
        bool success = false;
        bool saved = false;
        juce::String firstErrorLine, secondErrorLine, browser;
        juce::String failureText;   // for failures that have no yt-dlp error line
    };

    // Progress of one run of yt-dlp, fed line by line.
    struct RunProgress
    {
        float lastReported = 0.0f;
        juce::String lastErrorLine;
    };

    void runDownloadJob (std::shared_ptr<Job> job);
    JobOutcome performJob (Job& job);
    static JobOutcome succeed (const Job& job, const juce::File& output);
    void postStatus (Job& job, float fraction, const juce::String& text);
    static void finishDownload (const JobOutcome& outcome, const juce::String& videoId, const juce::String& title,
                                const juce::String& artist, const TrackSavedHook& hook,
                                const std::vector<Listener>& listeners);
    void unregisterDownload (Job& job, const JobOutcome& outcome);
    void joinJob (Job& job, Listener listener);
    void workerFinished();

    YtDlpRunResult runYtDlp (Job& job, const juce::StringArray& arguments, std::function<void (float)> onProgress);
    bool supportsJsRuntimes (Job& job, const juce::File& ytDlp);

    static juce::File findYtDlp();
    static juce::File findExecutableInPath (const juce::StringArray& names);
    // Fetches the release build; when that fails, failureReason (if given)
    // receives the message for the user: the extractor's download failed,
    // and why.
    static bool downloadYtDlpExecutable (const juce::File& target, const std::atomic<bool>& cancel,
                                         juce::String* failureReason = nullptr);
    static juce::Array<juce::File> getJsRuntimeCandidates (const juce::String& name);
    static juce::StringArray buildJsRuntimeArguments();
    static juce::StringArray buildYtDlpArguments (const juce::File& ytDlp, const juce::File& output,
                                                  const juce::String& videoId, const juce::String& cookieArgument,
                                                  const juce::StringArray& jsRuntimeArguments);
    static bool handleOutputLine (const juce::String& line, RunProgress& progress, float& fractionToReport);
    static CookieBrowser detectCookieBrowser();
    static void removeJobFiles (const juce::String& videoId);
    static juce::File saveCopy (const juce::File& cached, const juce::String& videoId,
                                const juce::String& title, const juce::String& artist);
    static juce::String savedCopyName (const juce::String& videoId, const juce::String& title, const juce::String& artist);
    static void writeExtractionErrorLog (const juce::File& cacheFolder, const juce::String& videoId,
                                         const juce::String& firstErrorLine, const juce::String& browser,
                                         const juce::String& secondErrorLine);
    static juce::String pickText (const char* spanish, const char* english);
    static juce::String progressText (float fraction);

    mutable std::mutex mutex;
    // The running job of each video id (8-bit id -> job).
    std::unordered_map<std::string, std::shared_ptr<Job>> activeVideoIds;
    int runningWorkers = 0;
    std::condition_variable workersDone;
    std::atomic<bool> shuttingDown { false };
    // A run that prints nothing for this long is killed.
    std::atomic<int> stallTimeoutMs { 120000 };
    // Posted completions check this before they read trackSavedHook.
    std::shared_ptr<int> lifetime = std::make_shared<int> (0);

    JUCE_DECLARE_NON_COPYABLE (YouTubeAudioDownloader)
};
