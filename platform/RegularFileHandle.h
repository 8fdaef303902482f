#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <memory>

// A file opened for reading that is known to be a regular file: the open
// cannot wait (O_NONBLOCK: a FIFO opens at once instead of waiting for a
// writer) and the type is judged on the open descriptor (fstat), so a rename
// between any earlier look at the path and the open cannot slip a FIFO or a
// device in. The non-blocking flag is cleared once the type is known.
//
// Readers that take a path (the framework's file streams, the tag reader,
// FFmpeg) are given getReadPath(): /proc/self/fd/N, which leads to this very
// file for as long as the handle lives, whatever is renamed over the original
// path meanwhile. Where /proc is not mounted it is the original path (and the
// rename window is back). Shared by the streams made on it (the last one
// closes it). Any thread.
class RegularFileHandle
{
public:
    enum class Status
    {
        regularFile,   // open, verified
        notRegular,    // a FIFO, socket, device or folder (refused, closed)
        unreadable     // nothing there, or no permission
    };

    static std::shared_ptr<RegularFileHandle> open (const juce::File& file);
    ~RegularFileHandle();

    // A look at the path alone, for what is only listed or shown, never
    // read through: whether it names a regular file (after following
    // links). A FIFO, a device or a folder that carries an audio extension
    // is not one.
    static bool isRegularFile (const juce::File& file);

    // True when the path is there as an entry (a link counts even when it
    // leads nowhere) but is not a regular file once links are followed: a
    // FIFO, a socket, a device, a folder, a dangling or looping link. Such an
    // entry is never listed as a track; a path with nothing at it is not one.
    static bool isSpecialOrDangling (const juce::File& file);

    // What the tests reach (a pause between the look at the path and the
    // open, where a test swaps a FIFO in); defined in the tests.
    struct TestAccess;

    Status getStatus() const noexcept { return status; }
    bool isOpen() const noexcept { return descriptor >= 0; }
    int getDescriptor() const noexcept { return descriptor; }
    const juce::File& getFile() const noexcept { return file; }
    const juce::File& getReadPath() const noexcept { return readPath; }

    // Of the opened file (fstat), valid while isOpen().
    juce::int64 getSize() const noexcept { return size; }
    juce::int64 getModificationTimeMs() const noexcept { return modTimeMs; }

private:
    explicit RegularFileHandle (const juce::File& file);

    juce::File file, readPath;
    int descriptor = -1;
    Status status = Status::unreadable;
    juce::int64 size = 0, modTimeMs = 0;

    // Called, when set, between the look at the path and the open (tests only).
    static std::atomic<void (*) (const juce::File&)> beforeOpen;

    JUCE_DECLARE_NON_COPYABLE (RegularFileHandle)
};
