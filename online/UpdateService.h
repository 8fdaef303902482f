#pragma once

#include <juce_core/juce_core.h>
#include <vector>

// One release of the release list.
struct ReleaseInfo
{
    juce::String tag, version, name, body, downloadUrl, htmlUrl, assetName;
};

// The outcome of one release check.
struct UpdateInfo
{
    bool updateAvailable = false;
    juce::String currentVersion, latestTag, latestVersion, releaseName, releaseNotes,
                 downloadUrl, releasePageUrl, assetName;
    std::vector<ReleaseInfo> releases;
};

// The release check. For now it asks no server and always answers that no
// update is available; the answer is posted to the message thread.
class UpdateService
{
public:
    static void checkForUpdatesAsync (std::function<void (const UpdateInfo&)> callback);
    static juce::String getCurrentVersionString();
};
