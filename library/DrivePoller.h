#pragma once

#include "library/DriveInfo.h"
#include "platform/DriveList.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

// Asks the drive list on a thread of its own ("DrivePoller") and posts what it
// found to the message thread, so that neither a poll nor a click on refresh
// ever waits on the disk. Also checks, on the same thread, which folders opened
// by hand still exist.
//
// Requests made while a poll runs are merged into one more poll. Results reach
// onResult on the message thread in request order, each with the number of the
// latest request it answers; nothing is delivered after destruction.
class DrivePoller : private juce::Thread
{
public:
    struct Result
    {
        juce::uint64 request = 0;                   // the latest request this answers
        std::vector<DriveInfo> drives;              // enumerated drives (no manual folders)
        std::vector<juce::String> missingFolders;   // paths of checked folders that are gone
    };

    // How the drives are enumerated; the default reads the system's tables.
    using Enumerator = std::function<std::vector<DriveInfo>()>;

    explicit DrivePoller (const juce::File& systemRoot = juce::File ("/"));
    explicit DrivePoller (Enumerator enumerator);
    ~DrivePoller() override;

    // Message thread.
    std::function<void (const Result&)> onResult;

    // Starts a poll (or merges into the next one) and returns at once with the
    // request's number. foldersToCheck: folders opened by hand.
    juce::uint64 requestPoll (const std::vector<juce::File>& foldersToCheck);

    // The drive list as the sidebar shows it: every volume with its display name.
    static std::vector<DriveInfo> enumerateUsbVolumes (const DriveList& driveList);

private:
    void run() override;

    Enumerator enumerate;
    std::mutex requestLock;                     // guards the two fields below (never held while polling)
    juce::uint64 requested = 0;
    std::vector<juce::File> folders;
    juce::uint64 answered = 0;                  // poll thread only
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    JUCE_DECLARE_NON_COPYABLE (DrivePoller)
};
