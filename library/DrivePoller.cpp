/*
 * Runs drive enumeration and checks on the hand-opened folders on a thread started by the first
 * request. requestPoll bumps a request number and replaces the folder list under a lock. run
 * snapshots both and skips work when the number was already answered, so requests made during a
 * poll collapse into one more poll with the latest folders. Results go to the message thread
 * through callAsync with a shared alive flag that the destructor clears.
 */
#include "library/DrivePoller.h"

// The DriveList is captured by value inside the lambda, so the enumerator never refers back to the
// constructor's argument.
DrivePoller::DrivePoller (const juce::File& systemRoot)
    : DrivePoller (Enumerator ([list = DriveList (systemRoot)] { return enumerateUsbVolumes (list); }))
{
}

DrivePoller::DrivePoller (Enumerator enumerator)
    : juce::Thread ("DrivePoller"), enumerate (std::move (enumerator))
{
}

DrivePoller::~DrivePoller()
{
    // Cleared first so that any result already queued on the message thread is dropped when it
    // runs.
    alive->store (false);
    signalThreadShouldExit();
    notify();
    // Waited for, never cancelled: a thread cancelled inside a file call can
    // take the process down. Reading proc and sys does not block, and the
    // thread checks for exit between the folders it looks at.
    waitForThreadToExit (-1);
}

std::vector<DriveInfo> DrivePoller::enumerateUsbVolumes (const DriveList& driveList)
{
    std::vector<DriveInfo> drives;
    for (const auto& v : driveList.enumerate())
        drives.push_back ({ v.mountPoint, v.displayName(), juce::File (v.mountPoint), false });
    return drives;
}

juce::uint64 DrivePoller::requestPoll (const std::vector<juce::File>& foldersToCheck)
{
    juce::uint64 number;
    {
        std::lock_guard<std::mutex> lock (requestLock);
        // The folder list is replaced, not merged: the poll answering this number checks only the
        // latest list.
        number = ++requested;
        folders = foldersToCheck;
    }

    if (! isThreadRunning())
        startThread();
    notify();
    return number;
}

void DrivePoller::run()
{
    while (! threadShouldExit())
    {
        juce::uint64 number;
        std::vector<juce::File> toCheck;
        {
            std::lock_guard<std::mutex> lock (requestLock);
            number = requested;
            toCheck = folders;
        }

        // Nothing newer than the last answer: sleep until requestPoll or the destructor calls
        // notify.
        if (number == answered)
        {
            wait (-1);
            continue;
        }
        answered = number;

        Result result;
        result.request = number;
        result.drives = enumerate();
        for (const auto& folder : toCheck)
        {
            if (threadShouldExit())
                return;
            if (! folder.isDirectory())
                result.missingFolders.push_back (folder.getFullPathName());
        }

        if (threadShouldExit())
            return;

        // onResult is reached through this only after the token, which the posted call shares and
        // keeps alive, shows the poller still exists.
        juce::MessageManager::callAsync ([this, token = alive, result = std::move (result)] {
            if (token->load() && onResult)
                onResult (result);
        });
    }
}
