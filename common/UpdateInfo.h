#pragma once

#include "common/ReleaseInfo.h"

#include <vector>

// The outcome of one release check. The newest release is releases[0]; the
// latest*, releaseName/Notes, downloadUrl, releasePageUrl and assetName fields
// copy it.
struct UpdateInfo
{
    bool updateAvailable = false;   // the newest release is newer than this build and not skipped
    juce::String currentVersion;    // this build's version text
    juce::String latestTag, latestVersion, releaseName, releaseNotes,
                 downloadUrl, releasePageUrl, assetName;
    juce::int64 assetSize = -1;     // announced size of the newest release's asset, -1 unknown
    std::vector<ReleaseInfo> releases;   // newest first, at most 15

    // Why a check found no release: the server could not be reached (no
    // network, refused, silent), or it answered with something that is no
    // release list. Both false when releases were found. Either way the
    // check says nothing about this build being the latest.
    bool noConnection = false;
    bool checkFailed = false;
};
