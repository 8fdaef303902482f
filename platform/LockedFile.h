#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <sys/types.h>

// A file that one process of ours is writing (a temporary file of a
// replacement, a partial download) or a marker of work under way, held under
// an exclusive flock(2) for as long as this object lives. More than one
// Dravik may run: the start-up clean-up of each removes only files that
// nobody holds, so a file another instance is writing is never taken from it.
//
// Whoever removes such a file holds its lock while unlinking and checks that
// the name still leads to the inode it locked; a writer checks the same after
// taking its lock. A clean-up that caught a new file between its creation
// and its lock has therefore either lost the race (the writer holds it) or
// removed it before the writer's check, which then starts over under a new
// name.
class LockedFile
{
public:
    ~LockedFile();   // releases the lock; the file itself stays

    // A new file folder/prefix + 16 hex digits + suffix, created O_EXCL with
    // `mode` (the umask applies) and locked. Null when none can be created.
    static std::unique_ptr<LockedFile> createUnique (const juce::File& folder, const juce::String& prefix,
                                                     const juce::String& suffix, mode_t mode);

    // The file of exactly this name, new and empty, locked. One left by a
    // process that ended is removed first; null when another process holds
    // it (or it is not a plain file of ours) and when wait is false.
    // With wait true, waits until the holder lets go or keepWaiting
    // answers false (asked about every 100 ms).
    static std::unique_ptr<LockedFile> createFixed (const juce::File& file, mode_t mode,
                                                    std::function<bool()> keepWaiting = nullptr);

    const juce::File& getFile() const noexcept { return file; }
    int getDescriptor() const noexcept { return fd; }

    // Unlinks the file while still holding it, when its name still leads to
    // it (it has not been renamed away). The lock is kept until destruction.
    void remove();

    // The plain files in `folder` (not below) that belong to this user,
    // whose names `isOurs` accepts and that no process holds: removed.
    // Links, folders and other users' files are left alone whatever their
    // names. Returns how many went.
    static int removeUnlocked (const juce::File& folder, const std::function<bool (const juce::String&)>& isOurs);

    // The same, but each file is first handed to `use` (its descriptor, open
    // for reading, under the lock); it is removed only when `use` answers true.
    static int takeUnlocked (const juce::File& folder, const std::function<bool (const juce::String&)>& isOurs,
                             const std::function<bool (int descriptor)>& use);

    // Whether some process holds the file (false when it does not exist).
    static bool isHeld (const juce::File& file);

    // Whether a file name is exactly prefix + the 16 lower-case hex digits
    // createUnique gives + suffix: a name with another count of digits is
    // none of ours.
    static bool isPrefixHexSuffix (const juce::String& name, const juce::String& prefix, const juce::String& suffix);

    static constexpr int hexDigits = 16;

private:
    LockedFile (juce::File f, int descriptor) : file (std::move (f)), fd (descriptor) {}
    static std::unique_ptr<LockedFile> lockNew (const juce::File& file, mode_t mode, bool& nameTaken);

    juce::File file;
    int fd = -1;

    JUCE_DECLARE_NON_COPYABLE (LockedFile)
};
