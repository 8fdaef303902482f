#pragma once

#include "common/UpdateActions.h"
#include "common/UpdateInfo.h"

#include <juce_core/juce_core.h>

#include <functional>

// Finds out whether a newer release of the program has been published (the
// release API of the code-hosting service, entries "releaseApi",
// "releaseOwner" and "releaseRepo" of the endpoints table) and fetches a
// release's installer.
//
// Each check and each download runs on a thread of its own until its last
// callback has been posted to the message thread; there is no cancellation.
// Callers guard their callbacks against their own destruction.
class UpdateService
{
public:
    using CheckCallback = std::function<void (const UpdateInfo&)>;
    using ProgressCallback = std::function<void (float fraction, const juce::String& text)>;
    using DoneCallback = std::function<void (bool success, const juce::String& message, const juce::File& file)>;

    // Message thread; returns at once. Always answers, also when nothing
    // could be fetched (then with no releases and no update).
    static void checkForUpdatesAsync (CheckCallback callback);

    // Message thread; returns at once. An address that is not an archive,
    // disk image or installer is a release page and is opened in the
    // browser. Otherwise the file is downloaded into the downloads folder;
    // an installer is started only when its signature verifies, else it is
    // revealed in the file manager and the download counts as failed; an
    // archive is revealed. Both callbacks arrive on the message thread; either
    // may be empty.
    static void downloadAndOpenReleaseAsset (const juce::String& address, const juce::String& fileName,
                                             ProgressCallback progress, DoneCallback done);

    // This build's version in the form git describe gives.
    static juce::String getCurrentVersionString();

    // Whether version text a is newer than b ("v" prefixes, "-suffixes" and
    // missing parts ignored; each dotted part compared by its leading digits).
    static bool isNewerVersion (const juce::String& a, const juce::String& b);
    // The dotted parts of the text before the first "-" (empty parts kept).
    static juce::StringArray splitVersion (const juce::String& version);

    // One element of the release list; anything but an object gives an
    // empty record.
    static ReleaseInfo parseRelease (const juce::var& release);

    // The body of the check's thread: asks the release API, blocks.
    static UpdateInfo runUpdateCheck();
    // The body of the download's thread: blocks until the file is complete;
    // what happens to it then is posted to the message thread with done.
    // The size the last check's release list announced for this address
    // bounds the download; an announced size above maxDownloadBytes is
    // refused before anything is fetched.
    static void runAssetDownload (const juce::String& address, const juce::String& fileName,
                                  ProgressCallback progress, DoneCallback done);

    // Where installers go: XDG_DOWNLOAD_DIR of ~/.config/user-dirs.dirs,
    // else "Downloads" in the home folder, else the home folder.
    static juce::File getDownloadFolder();

    // Release pages and the donation page are opened only when they are
    // https addresses on the configured host ("releasePages", "donatePage").
    static bool isOpenablePage (const juce::String& address, const juce::String& endpointName = "releasePages");
    static juce::String getReleasesPageUrl();
    static juce::String getDonationPageUrl();
    static bool openReleasesPage();
    static bool openDonationPage();

    // The release service as the preferences receive it.
    static UpdateActions actions();

    // What the service asks of the desktop: open an address in the browser,
    // show a file in the file manager, start a verified installer. Called on
    // the message thread only. Tests replace it; an empty member restores
    // the real one.
    struct Desktop
    {
        std::function<bool (const juce::String& address)> openUrl;
        std::function<bool (const juce::File& file)> reveal;
        std::function<bool (const juce::File& installer)> startInstaller;
    };
    static void setDesktop (Desktop desktop);

    static constexpr int listTimeoutMs = 10000;
    // The release list arrives whole within this time; an asset download has
    // no such limit and ends only on a stall, its size bound or a cancel.
    static constexpr int listDeadlineMs = 60000;
    static constexpr int downloadTimeoutMs = 15000;
    static constexpr int maxRedirects = 10;
    static constexpr int maxReleases = 15;
    static constexpr juce::int64 minimumDownloadBytes = 1001;
    static constexpr size_t maxListBytes = 8u * 1024u * 1024u;
    // No download is larger, whatever the release API announces.
    static constexpr juce::int64 maxDownloadBytes = 2LL * 1024 * 1024 * 1024;

    // At quit: downloads still running stop and their partial files are
    // removed.
    static void shutdown();
    // At start: partial files that an earlier run left in the downloads
    // folder (a crash, a kill) are removed; one another running instance
    // is writing (it holds it locked) stays. Returns how many went.
    static int removeStalePartialDownloads();
};
