#include "online/UpdateService.h"
#include "online/Endpoints.h"

#include "common/BackgroundWork.h"
#include "common/BuildVersion.h"
#include "common/JsonReader.h"
#include "common/KeptFileWriter.h"
#include "common/SettingsFile.h"
#include "online/CheckedFetch.h"
#include "platform/CurlUrl.h"
#include "platform/InstallerCheck.h"
#include "platform/LockedFile.h"
#include "platform/NoReplaceRename.h"
#include "platform/ShellOpener.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <vector>
#include <mutex>

namespace
{
    const char* const listHeaders = "User-Agent: Dravik-Updater\r\nAccept: application/vnd.github+json\r\n";
    const char* const assetHeaders = "User-Agent: Dravik-Updater\r\nAccept: application/octet-stream\r\n";
    const char* const preferredAsset = "Dravik-Windows-x64-Setup.exe";
    const char* const fallbackFileName = "Dravik-Update.zip";

    // The download's messages exist only in Spanish.
    juce::String msgEmptyAddress()    { return juce::String::fromUTF8 ("URL de descarga vac\xc3\xad" "a."); }
    juce::String msgNoConnection()    { return "No se pudo conectar al servidor de descargas."; }
    juce::String msgCannotCreate()    { return "No se pudo crear el archivo en Descargas."; }
    juce::String msgIncomplete()      { return juce::String::fromUTF8 ("El archivo descargado est\xc3\xa1 incompleto o da\xc3\xb1" "ado."); }
    juce::String msgNotTrusted()      { return juce::String::fromUTF8 ("La direcci\xc3\xb3n de descarga no es de confianza."); }
    juce::String msgCannotStart()     { return "No se pudo iniciar el instalador."; }
    juce::String msgTooLarge()        { return juce::String::fromUTF8 ("El archivo de la actualizaci\xc3\xb3n es demasiado grande."); }

    // A name from the server as a single legal file name. Sanitising keeps
    // the dots of "../../x/setup.exe" and joins them to the front
    // ("....xsetup.exe"), which would make a hidden file: leading dots and
    // blanks go. Empty when nothing usable is left.
    juce::String savedFileName (const juce::String& given)
    {
        auto name = juce::File::createLegalFileName (given).trim();
        while (name.startsWithChar ('.') || name.startsWithChar (' '))
            name = name.substring (1);
        return name;
    }

    //==========================================================================
    std::mutex desktopLock;
    UpdateService::Desktop& desktopOverride()
    {
        // Never freed: a posted call may still look at it while static
        // objects are destroyed at exit.
        static auto* d = new UpdateService::Desktop();
        return *d;
    }

    UpdateService::Desktop currentDesktop()
    {
        UpdateService::Desktop d;
        {
            const std::lock_guard<std::mutex> lock (desktopLock);
            d = desktopOverride();
        }
        if (! d.openUrl)
            d.openUrl = [] (const juce::String& address) { return ShellOpener::openUrl (address); };
        if (! d.reveal)
            d.reveal = [] (const juce::File& file) { return ShellOpener::revealToUser (file); };
        if (! d.startInstaller)
            d.startInstaller = [] (const juce::File& file) { return ShellOpener::openFile (file); };
        return d;
    }

    template <typename Fn>
    void post (Fn&& fn)
    {
        juce::MessageManager::callAsync (std::forward<Fn> (fn));
    }

    void postDone (const UpdateService::DoneCallback& done, bool success, const juce::String& message, const juce::File& file)
    {
        if (done)
            post ([done, success, message, file] { done (success, message, file); });
    }

    //==========================================================================
    // Owner and repository names go into a path: letters, digits, '.', '-'
    // and '_' only, and never a bare "." or "..".
    bool isSafePathName (const juce::String& name)
    {
        return name.isNotEmpty() && name != "." && name != ".."
            && name.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-");
    }

    // https only, except towards the loopback hosts the endpoints override
    // allows in tests.
    bool isAcceptableTransfer (const juce::String& address)
    {
        if (! Endpoints::isAllowed (address))
            return false;
        const auto parts = CurlUrl::parse (address);
        return parts && (parts->scheme.equalsIgnoreCase ("https") || Endpoints::isOverridden());
    }

    // The origins a release download may pass through: the release API's
    // and the release pages' hosts, and the service's download hosts, each
    // on its own port.
    CheckedFetch::Options releaseFetchOptions (CheckedFetch::Options options, const char* headers, int maxHops)
    {
        options.allowedOrigins = CheckedFetch::releaseOrigins ({ "releaseApi", "releasePages" });
        options.maxHops = maxHops;
        options.headers = juce::StringArray::fromLines (juce::String (headers).trim());
        return options;
    }

    // reached: some server answered with an HTTP status (any), as opposed
    // to no connection at all.
    juce::var fetchJson (const juce::String& address, bool& reached)
    {
        juce::MemoryBlock body;
        // A small answer: whole within its deadline.
        const auto options = releaseFetchOptions (CheckedFetch::smallAnswer (UpdateService::listTimeoutMs, UpdateService::listDeadlineMs,
                                                                             (juce::int64) UpdateService::maxListBytes),
                                                  listHeaders, 0);
        const auto result = CheckedFetch::getToMemory (address, options, body);
        reached = reached || result.httpStatus != 0;
        if (result.outcome != CheckedFetch::Outcome::ok)
            return {};

        JsonReader::Limits limits;
        limits.maxBytes = UpdateService::maxListBytes;
        limits.maxDepth = 32;
        return JsonReader::parse (body, limits).value;
    }

    //==========================================================================
    // The sizes the release API announced for asset addresses, and the
    // partial files of downloads still running. Never freed: a detached
    // download thread may still use them while static objects go.
    struct RunningDownload
    {
        juce::File partFile;
        std::atomic<bool> cancel { false };
    };

    struct DownloadState
    {
        std::mutex lock;
        std::map<juce::String, juce::int64> announcedSizes;
        std::vector<std::shared_ptr<RunningDownload>> running;
    };

    DownloadState& downloadState()
    {
        static auto* state = new DownloadState();
        return *state;
    }

    juce::int64 announcedSizeOf (const juce::String& address)
    {
        auto& state = downloadState();
        const std::lock_guard<std::mutex> lock (state.lock);
        const auto found = state.announcedSizes.find (address);
        return found != state.announcedSizes.end() ? found->second : -1;
    }

    void addReleases (const juce::var& answer, std::vector<ReleaseInfo>& releases)
    {
        auto addOne = [&releases] (const juce::var& element)
        {
            if (releases.size() >= (size_t) UpdateService::maxReleases)
                return;
            auto release = UpdateService::parseRelease (element);
            if (release.version.isNotEmpty())
                releases.push_back (std::move (release));
        };

        if (const auto* array = answer.getArray())
        {
            for (const auto& element : *array)
                addOne (element);
        }
        else if (answer.getDynamicObject() != nullptr)
        {
            addOne (answer);
        }
    }

    juce::String withoutLeadingV (const juce::String& text)
    {
        return text.startsWithChar ('v') || text.startsWithChar ('V') ? text.substring (1) : text;
    }

    // The integer a version part's leading digits give (0 when it has none);
    // absurdly long runs of digits saturate instead of overflowing.
    juce::int64 leadingNumber (const juce::String& part)
    {
        juce::int64 value = 0;
        for (auto p = part.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        {
            if (value > (std::numeric_limits<juce::int64>::max() - 9) / 10)
                return std::numeric_limits<juce::int64>::max();
            value = value * 10 + (*p - '0');
        }
        return value;
    }

    juce::String progressText (juce::int64 count, juce::int64 total)
    {
        return juce::String ((double) count / 1048576.0, 1) + " MB / " + juce::String ((double) total / 1048576.0, 1) + " MB";
    }

    bool isDownloadableAddress (const juce::String& address)
    {
        for (auto* ending : { ".zip", ".dmg", ".exe", ".tar.gz" })
            if (address.endsWithIgnoreCase (ending))
                return true;
        return false;
    }
}

//==============================================================================
juce::String UpdateService::getCurrentVersionString()
{
    return BuildVersion::text();
}

juce::StringArray UpdateService::splitVersion (const juce::String& version)
{
    const auto main = version.upToFirstOccurrenceOf ("-", false, false);
    juce::StringArray parts;
    parts.addTokens (main, ".", {});
    // addTokens drops nothing for "1..2" but gives no token for "": one part.
    if (parts.isEmpty())
        parts.add ({});
    return parts;
}

bool UpdateService::isNewerVersion (const juce::String& a, const juce::String& b)
{
    const auto partsA = splitVersion (withoutLeadingV (a.trim()));
    const auto partsB = splitVersion (withoutLeadingV (b.trim()));
    const auto count = juce::jmax (partsA.size(), partsB.size());

    for (int i = 0; i < count; ++i)
    {
        const auto x = i < partsA.size() ? leadingNumber (partsA[i]) : 0;
        const auto y = i < partsB.size() ? leadingNumber (partsB[i]) : 0;
        if (x != y)
            return x > y;
    }
    return false;
}

ReleaseInfo UpdateService::parseRelease (const juce::var& release)
{
    ReleaseInfo info;
    if (release.getDynamicObject() == nullptr)
        return info;

    auto text = [&release] (const char* key)
    {
        const auto& value = release[key];
        return value.isString() ? value.toString() : juce::String();
    };

    info.tag = text ("tag_name").trim();
    info.version = withoutLeadingV (info.tag);
    info.name = text ("name").trim();
    if (info.name.isEmpty())
        info.name = info.tag;
    info.body = text ("body");
    info.htmlUrl = text ("html_url");
    info.downloadUrl = info.htmlUrl;

    if (const auto* assets = release["assets"].getArray())
    {
        auto assetText = [] (const juce::var& asset, const char* key)
        {
            const auto& value = asset[key];
            return value.isString() ? value.toString() : juce::String();
        };

        const juce::var* chosen = nullptr;
        for (const auto& asset : *assets)
        {
            if (assetText (asset, "name") == preferredAsset && assetText (asset, "browser_download_url").isNotEmpty())
            {
                chosen = &asset;
                break;
            }
        }
        if (chosen == nullptr)
        {
            for (const auto& asset : *assets)
            {
                const auto name = assetText (asset, "name");
                if (name.containsIgnoreCase ("win") || name.endsWithIgnoreCase (".exe") || name.endsWithIgnoreCase (".zip"))
                {
                    chosen = &asset;
                    break;
                }
            }
        }
        if (chosen != nullptr)
        {
            info.downloadUrl = assetText (*chosen, "browser_download_url");
            info.assetName = assetText (*chosen, "name");
            const auto& size = (*chosen)["size"];
            if (size.isInt() || size.isInt64() || size.isDouble())
                info.assetSize = juce::jmax ((juce::int64) -1, (juce::int64) (double) size);
        }
    }
    return info;
}

//==============================================================================
UpdateInfo UpdateService::runUpdateCheck()
{
    UpdateInfo info;
    info.currentVersion = getCurrentVersionString();

    const auto api = Endpoints::get ("releaseApi");
    const auto owner = Endpoints::get ("releaseOwner").trim();
    const auto repo = Endpoints::get ("releaseRepo").trim();
    if (api.isEmpty() || ! isSafePathName (owner) || ! isSafePathName (repo))
    {
        info.checkFailed = true;
        return info;
    }

    const auto base = api + "/repos/" + owner + "/" + repo + "/releases";
    bool reached = false;
    addReleases (fetchJson (base + "?per_page=" + juce::String (maxReleases), reached), info.releases);
    // The latest-release address is on the same server: asked only when
    // that server answered at all.
    if (info.releases.empty() && reached)
        addReleases (fetchJson (base + "/latest", reached), info.releases);
    if (info.releases.empty())
    {
        info.checkFailed = true;
        info.noConnection = ! reached;
        return info;
    }

    {
        auto& state = downloadState();
        const std::lock_guard<std::mutex> lock (state.lock);
        for (const auto& r : info.releases)
            if (r.assetSize >= 0 && r.downloadUrl.isNotEmpty())
                state.announcedSizes[r.downloadUrl] = r.assetSize;
    }

    const auto& newest = info.releases.front();
    info.latestTag = newest.tag;
    info.latestVersion = newest.version;
    info.releaseName = newest.name;
    info.releaseNotes = newest.body;
    info.downloadUrl = newest.downloadUrl;
    info.releasePageUrl = newest.htmlUrl;
    info.assetName = newest.assetName;
    info.assetSize = newest.assetSize;

    if (info.latestVersion.isNotEmpty())
    {
        const auto skipped = SettingsFile::readString ("skippedUpdateTag");
        if (info.latestTag != skipped)
            info.updateAvailable = isNewerVersion (info.latestVersion, info.currentVersion);
    }
    return info;
}

void UpdateService::checkForUpdatesAsync (CheckCallback callback)
{
    BackgroundWork::launch ([callback = std::move (callback)]
    {
        auto info = runUpdateCheck();
        post ([callback, info = std::move (info)]
        {
            if (callback)
                callback (info);
        });
    });
}

//==============================================================================
juce::File UpdateService::getDownloadFolder()
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    // ~/.config/user-dirs.dirs holds lines like XDG_DOWNLOAD_DIR="$HOME/Downloads".
    juce::StringArray lines;
    home.getChildFile (".config/user-dirs.dirs").readLines (lines);
    for (const auto& line : lines)
    {
        const auto trimmed = line.trim();
        if (! trimmed.startsWith ("XDG_DOWNLOAD_DIR="))
            continue;
        auto value = trimmed.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
        if (value.startsWith ("$HOME"))
            value = home.getFullPathName() + value.substring (5);
        if (juce::File::isAbsolutePath (value) && juce::File (value).isDirectory()
            && juce::File (value) != home.getParentDirectory())
            return juce::File (value);
    }

    const auto downloads = home.getChildFile ("Downloads");
    return downloads.isDirectory() ? downloads : home;
}

void UpdateService::runAssetDownload (const juce::String& address, const juce::String& fileName,
                                      ProgressCallback progress, DoneCallback done)
{
    if (address.isEmpty())
    {
        postDone (done, false, msgEmptyAddress(), {});
        return;
    }

    // Not a file: a release page, shown in the browser when it is one of ours.
    if (! isDownloadableAddress (address))
    {
        post ([address, done]
        {
            const bool opened = isOpenablePage (address) && currentDesktop().openUrl (address);
            if (done)
                done (opened, opened ? juce::String() : msgNotTrusted(), {});
        });
        return;
    }

    if (! isAcceptableTransfer (address))
    {
        postDone (done, false, msgNotTrusted(), {});
        return;
    }

    const auto folder = getDownloadFolder();
    // The asset's name, else the address's, else ours: a single legal name
    // that is neither hidden nor "." or "..".
    auto name = savedFileName (fileName);
    if (name.isEmpty())
        name = savedFileName (address.fromLastOccurrenceOf ("/", false, false));
    if (name.isEmpty())
        name = fallbackFileName;

    // The size the release API announced bounds the download, and nothing
    // larger than the absolute cap is fetched at all.
    const auto announced = announcedSizeOf (address);
    if (announced > maxDownloadBytes)
    {
        postDone (done, false, msgTooLarge(), {});
        return;
    }
    const auto limit = announced > 0 ? announced : maxDownloadBytes;

    // The file grows under a hidden temporary name and gets its real name only
    // once it is complete, so a broken download never leaves a file that
    // looks like an installer, and no file that is already there is touched.
    // Quitting removes it (shutdown), and so does the next start if a crash left it.
    auto& state = downloadState();
    // Held locked while it exists: the start of another instance removes
    // only partial files that nobody writes.
    const auto partLock = LockedFile::createUnique (folder, KeptFileWriter::downloadPartPrefix,
                                                    KeptFileWriter::downloadPartSuffix, 0666);
    if (partLock == nullptr)
    {
        postDone (done, false, msgCannotCreate(), {});
        return;
    }
    const auto temp = partLock->getFile();
    auto running = std::make_shared<RunningDownload>();
    running->partFile = temp;
    {
        const std::lock_guard<std::mutex> lock (state.lock);
        state.running.push_back (running);
    }
    auto forget = [&state, running]
    {
        const std::lock_guard<std::mutex> lock (state.lock);
        state.running.erase (std::remove (state.running.begin(), state.running.end(), running), state.running.end());
    };
    auto forgetPart = [forget, temp]
    {
        forget();
        temp.deleteFile();
    };

    juce::int64 count = 0, total = -1;
    bool writeFailed = false;
    CheckedFetch::Result result;
    {
        juce::FileOutputStream out (temp, 32768);
        if (out.failedToOpen())
        {
            forgetPart();
            postDone (done, false, msgCannotCreate(), {});
            return;
        }

        // A big transfer: however long it takes while data keeps coming.
        auto options = releaseFetchOptions (CheckedFetch::bigTransfer (downloadTimeoutMs, limit), assetHeaders, maxRedirects);
        options.cancel = &running->cancel;
        result = CheckedFetch::get (address, options, [&] (const char* data, size_t size, juce::int64 serverLength)
        {
            total = serverLength > 0 ? serverLength : announced;
            if (! out.write (data, size))
            {
                writeFailed = true;
                return false;
            }
            count += (juce::int64) size;

            if (progress && total > 0)
            {
                const auto fraction = (float) ((double) count / (double) total);
                post ([progress, fraction, text = progressText (count, total)] { progress (fraction, text); });
            }
            return true;
        });
        out.flush();
        writeFailed = writeFailed || out.getStatus().failed();
    }

    // Only an answer that arrived whole counts: the length announced (by the
    // release API and by the server), or, without one, a transfer that ended
    // without an error.
    const auto serverLength = result.announcedLength;
    const bool whole = result.outcome == CheckedFetch::Outcome::ok && ! writeFailed
                       && (serverLength <= 0 || count == serverLength)
                       && (announced <= 0 || count == announced);
    if (! whole || temp.getSize() < minimumDownloadBytes)
    {
        forgetPart();
        const auto outcome = result.outcome;
        if (outcome == CheckedFetch::Outcome::cancelled)
            return;
        postDone (done, false,
                  outcome == CheckedFetch::Outcome::refusedHop ? msgNotTrusted()
                  : outcome == CheckedFetch::Outcome::tooLarge ? msgTooLarge()
                  : (outcome == CheckedFetch::Outcome::httpError || outcome == CheckedFetch::Outcome::tooManyHops
                     || (outcome == CheckedFetch::Outcome::failed && count == 0)) ? msgNoConnection()
                  : msgIncomplete(),
                  {});
        return;
    }

    juce::File file;
    {
        // Under the lock: a shutdown either removed the part file already or
        // finds it under its final name, never half-way.
        const std::lock_guard<std::mutex> lock (state.lock);
        if (! running->cancel)
            file = NoReplaceRename::moveToFreeName (temp, folder, name);
    }
    forget();
    if (file == juce::File())
    {
        temp.deleteFile();
        postDone (done, false, msgCannotCreate(), {});
        return;
    }

    if (file.hasFileExtension ("exe"))
    {
        const auto check = InstallerCheck::verify (file);
        post ([file, done, verified = check.verified]
        {
            const auto desktop = currentDesktop();
            if (verified && desktop.startInstaller (file))
            {
                if (done)
                    done (true, {}, file);
                return;
            }
            desktop.reveal (file);
            if (done)
                done (false, verified ? msgCannotStart() : msgIncomplete(), file);
        });
        return;
    }

    post ([file, done]
    {
        currentDesktop().reveal (file);
        if (done)
            done (true, {}, file);
    });
}

void UpdateService::shutdown()
{
    auto& state = downloadState();
    const std::lock_guard<std::mutex> lock (state.lock);
    // A running download writes on into the removed file, sees its cancel
    // flag and ends without a file.
    for (const auto& running : state.running)
    {
        running->cancel = true;
        running->partFile.deleteFile();
    }
    state.running.clear();
}

int UpdateService::removeStalePartialDownloads()
{
    // The downloads folder is the user's: only our exact partial-file name,
    // and only when no process of ours is writing it.
    return LockedFile::removeUnlocked (getDownloadFolder(), [] (const juce::String& name)
    {
        return LockedFile::isPrefixHexSuffix (name, KeptFileWriter::downloadPartPrefix, KeptFileWriter::downloadPartSuffix);
    });
}

void UpdateService::downloadAndOpenReleaseAsset (const juce::String& address, const juce::String& fileName,
                                                 ProgressCallback progress, DoneCallback done)
{
    BackgroundWork::launch ([address, fileName, progress = std::move (progress), done = std::move (done)]
    {
        runAssetDownload (address, fileName, progress, done);
    });
}

//==============================================================================
bool UpdateService::isOpenablePage (const juce::String& address, const juce::String& endpointName)
{
    const auto base = Endpoints::get (endpointName);
    if (base.isEmpty() || ! isAcceptableTransfer (address))
        return false;

    const auto page = CurlUrl::parse (address);
    const auto home = CurlUrl::parse (base);
    return page && home
        && page->scheme.equalsIgnoreCase (home->scheme)
        && Endpoints::hostOf (address) == Endpoints::hostOf (base)
        && page->port == home->port;
}

juce::String UpdateService::getReleasesPageUrl()
{
    const auto base = Endpoints::get ("releasePages");
    const auto owner = Endpoints::get ("releaseOwner").trim();
    const auto repo = Endpoints::get ("releaseRepo").trim();
    if (base.isEmpty() || ! isSafePathName (owner) || ! isSafePathName (repo))
        return {};
    return base + "/" + owner + "/" + repo + "/releases";
}

juce::String UpdateService::getDonationPageUrl()
{
    return Endpoints::get ("donatePage");
}

bool UpdateService::openReleasesPage()
{
    const auto page = getReleasesPageUrl();
    return isOpenablePage (page) && currentDesktop().openUrl (page);
}

bool UpdateService::openDonationPage()
{
    const auto page = getDonationPageUrl();
    return isOpenablePage (page, "donatePage") && currentDesktop().openUrl (page);
}

void UpdateService::setDesktop (Desktop desktop)
{
    const std::lock_guard<std::mutex> lock (desktopLock);
    desktopOverride() = std::move (desktop);
}

UpdateActions UpdateService::actions()
{
    UpdateActions a;
    a.checkForUpdates = [] (UpdateActions::CheckDone done) { checkForUpdatesAsync (std::move (done)); };
    a.downloadAndOpen = [] (const juce::String& address, const juce::String& fileName,
                            UpdateActions::Progress progress, UpdateActions::DownloadDone done)
    {
        downloadAndOpenReleaseAsset (address, fileName, std::move (progress), std::move (done));
    };
    a.currentVersion = [] { return getCurrentVersionString(); };
    a.openReleasesPage = [] { openReleasesPage(); };
    a.openDonationPage = [] { openDonationPage(); };
    return a;
}
