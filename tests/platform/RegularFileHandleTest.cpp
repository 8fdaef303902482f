/*
 * Tests `RegularFileHandle::open`, which gives a handle whose status is `regularFile`,
 * `notRegular` or `unreadable`; only regular files, directly or through a symlink, are opened.
 * FIFOs, folders and links to them are refused within the time bound, and an open handle's
 * descriptor has `O_NONBLOCK` cleared. A hook set with `TestAccess::setBeforeOpen` renames a FIFO
 * over the file between the check and the open, to show the refusal is still immediate.
 * `VerifiedFileInputStream` built on a handle keeps reading the file that was judged after the
 * name has been taken over.
 */
#include "platform/RegularFileHandle.h"
#include "platform/VerifiedFileInputStream.h"

#include "support/FifoReleaser.h"
#include "support/RegularFileHandleTestAccess.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>


namespace
{
    // Each instance makes a randomly named temp folder and deletes it on destruction, so tests do
    // not share entries.
    struct Entries
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("handle-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        Entries() { dir.createDirectory(); }
        ~Entries() { dir.deleteRecursively (false); }
        juce::File at (const char* name) const { return dir.getChildFile (name); }
    };

    // Set by a test before it installs swapInFifo: the FIFO renamed over the file it names.
    juce::File swapTarget, swapSpare;

    // Installed as the before-open hook: it renames the spare FIFO over the target only when the
    // target is the one opened, and leaves any other open alone.
    void swapInFifo (const juce::File& file)
    {
        if (file == swapTarget)
            ::rename (swapSpare.getFullPathName().toRawUTF8(), swapTarget.getFullPathName().toRawUTF8());
    }

    double msSince (std::chrono::steady_clock::time_point start)
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
    }
}

TEST (RegularFileHandle, OnlyARegularFileOpensAndItsDescriptorBlocksNoRead)
{
    Entries e;
    ASSERT_TRUE (e.at ("song.mp3").replaceWithText ("0123456789"));
    ASSERT_EQ (::mkfifo (e.at ("pipe.mp3").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (e.at ("folder.wav").createDirectory());
    ASSERT_EQ (::symlink ("song.mp3", e.at ("link.mp3").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("pipe.mp3", e.at ("to-pipe.mp3").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("gone.mp3", e.at ("dangling.mp3").getFullPathName().toRawUTF8()), 0);
    FifoReleaser release (e.at ("pipe.mp3"), 20000);

    using S = RegularFileHandle::Status;
    struct Case { const char* name; S status; };
    const Case cases[] = {
        { "song.mp3", S::regularFile }, { "link.mp3", S::regularFile }, { "pipe.mp3", S::notRegular },
        { "to-pipe.mp3", S::notRegular }, { "folder.wav", S::notRegular }, { "dangling.mp3", S::unreadable },
        { "missing.mp3", S::unreadable },
    };
    for (const auto& c : cases)
    {
        const auto start = std::chrono::steady_clock::now();
        const auto handle = RegularFileHandle::open (e.at (c.name));
        // Opening a FIFO that has no writer can block; the 10 s bound catches any such hang.
        EXPECT_LT (msSince (start), 10000.0) << c.name;
        EXPECT_EQ (handle->getStatus(), c.status) << c.name;
        // Only a `regularFile` status comes with an open descriptor; the other checks need one, so
        // they are skipped otherwise.
        EXPECT_EQ (handle->isOpen(), c.status == S::regularFile) << c.name;
        if (! handle->isOpen())
            continue;
        // The flag that made the open safe is gone: reads wait for data as usual.
        EXPECT_EQ (::fcntl (handle->getDescriptor(), F_GETFL) & O_NONBLOCK, 0) << c.name;
        EXPECT_EQ (handle->getSize(), 10) << c.name;
        // Compared in whole seconds, so a difference in sub-second precision between the two
        // sources cannot fail the check.
        EXPECT_EQ (handle->getModificationTimeMs() / 1000, e.at ("song.mp3").getLastModificationTime().toMilliseconds() / 1000);
    }
    // A default-constructed file gives a handle that is not open.
    EXPECT_FALSE (RegularFileHandle::open ({})->isOpen());
}

TEST (RegularFileHandle, AFifoRenamedOverTheFileBetweenTheLookAndTheOpenIsRefusedAtOnce)
{
    Entries e;
    swapTarget = e.at ("track.flac");
    swapSpare = e.at ("spare");
    ASSERT_TRUE (swapTarget.replaceWithText ("audio"));
    ASSERT_EQ (::mkfifo (swapSpare.getFullPathName().toRawUTF8(), 0644), 0);
    FifoReleaser release (swapTarget, 20000);

    // The hook is cleared right after the single `open` so that it cannot act in other tests.
    RegularFileHandle::TestAccess::setBeforeOpen (swapInFifo);
    const auto start = std::chrono::steady_clock::now();
    const auto handle = RegularFileHandle::open (swapTarget);
    const auto took = msSince (start);
    RegularFileHandle::TestAccess::setBeforeOpen (nullptr);

    EXPECT_LT (took, 10000.0);
    EXPECT_EQ (handle->getStatus(), RegularFileHandle::Status::notRegular);
    EXPECT_FALSE (handle->isOpen());
    struct stat info {};
    ASSERT_EQ (::stat (swapTarget.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));   // the swap did happen
}

TEST (RegularFileHandle, StreamsReadTheVerifiedFileWhateverIsRenamedOverItsName)
{
    Entries e;
    const auto track = e.at ("track.wav");
    ASSERT_TRUE (track.replaceWithText ("the real track"));
    const auto handle = RegularFileHandle::open (track);
    ASSERT_TRUE (handle->isOpen());

    // After the open, a FIFO takes the name: what readers open through the
    // handle is still the file that was judged.
    ASSERT_EQ (::mkfifo (e.at ("spare").getFullPathName().toRawUTF8(), 0644), 0);
    // The FIFO is renamed over the name only after `open`, so the handle already refers to the
    // regular file.
    ASSERT_EQ (::rename (e.at ("spare").getFullPathName().toRawUTF8(), track.getFullPathName().toRawUTF8()), 0);
    FifoReleaser release (track, 20000);

    const auto start = std::chrono::steady_clock::now();
    auto stream = std::make_unique<VerifiedFileInputStream> (handle);
    ASSERT_TRUE (stream->openedOk());
    // Reading through the handle gives the original contents, not the FIFO that now holds the
    // name.
    EXPECT_EQ (stream->readEntireStreamAsString(), "the real track");
    juce::FileInputStream again (stream->getFile());   // a reader that re-opens its stream's file
    ASSERT_TRUE (again.openedOk());
    EXPECT_EQ (again.readEntireStreamAsString(), "the real track");
    // All of the reads above, including the reopen through `getFile`, have to finish within the
    // same 10 s bound.
    EXPECT_LT (msSince (start), 10000.0);
    // The stream keeps the very handle object it was built from, not a copy.
    EXPECT_EQ (&stream->getHandle(), handle.get());
}
