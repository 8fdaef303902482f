#pragma once

#include "common/UpdateInfo.h"

#include <functional>

// What the preferences need from the release service, handed down by the
// application (the preferences sit beside the online services and may not
// reach them directly). Every function is called on the message thread and
// returns at once; every callback arrives on the message thread. An empty
// function stands for a service that is not there: a check then answers
// nothing, a page does not open.
struct UpdateActions
{
    using CheckDone = std::function<void (const UpdateInfo&)>;
    using Progress = std::function<void (float fraction, const juce::String& text)>;
    using DownloadDone = std::function<void (bool success, const juce::String& message, const juce::File& file)>;

    std::function<void (CheckDone)> checkForUpdates;
    std::function<void (const juce::String& address, const juce::String& fileName, Progress, DownloadDone)> downloadAndOpen;
    std::function<juce::String()> currentVersion;
    std::function<void()> openReleasesPage;
    std::function<void()> openDonationPage;
};
