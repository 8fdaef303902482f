/*
 * Tests the path-only checks `isRegularFile` and `isSpecialOrDangling`, which follow symlinks
 * before judging. A regular file, or a link to one, counts as regular; a FIFO, a folder, a link to
 * a FIFO, a dangling link and a link to itself count as special or dangling. A name that does not
 * exist counts as neither, and so does a default-constructed file.
 */
#include "platform/RegularFileHandle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // Each instance makes a randomly named temp folder and deletes it on destruction, so runs do
    // not share entries.
    struct Entries
    {
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("regular-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        Entries() { dir.createDirectory(); }
        ~Entries() { dir.deleteRecursively (false); }
        juce::File at (const char* name) const { return dir.getChildFile (name); }
    };
}

TEST (RegularFileHandle, APathAloneIsJudgedAfterFollowingLinks)
{
    Entries e;
    ASSERT_TRUE (e.at ("song.mp3").replaceWithText ("x"));
    ASSERT_EQ (::mkfifo (e.at ("pipe.mp3").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (e.at ("folder.wav").createDirectory());
    ASSERT_EQ (::symlink ("song.mp3", e.at ("link.mp3").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("gone.mp3", e.at ("dangling.mp3").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("pipe.mp3", e.at ("to-pipe.mp3").getFullPathName().toRawUTF8()), 0);
    // The link points at itself, so following it can never reach a file; it is judged like a
    // dangling link.
    ASSERT_EQ (::symlink ("loop.mp3", e.at ("loop.mp3").getFullPathName().toRawUTF8()), 0);

    struct Case { const char* name; bool regular, specialOrDangling; };
    const Case cases[] = {
        { "song.mp3",     true,  false },
        { "link.mp3",     true,  false },
        { "pipe.mp3",     false, true },
        { "to-pipe.mp3",  false, true },
        { "folder.wav",   false, true },
        { "dangling.mp3", false, true },
        { "loop.mp3",     false, true },
        { "missing.mp3",  false, false },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (RegularFileHandle::isRegularFile (e.at (c.name)), c.regular) << c.name;
        EXPECT_EQ (RegularFileHandle::isSpecialOrDangling (e.at (c.name)), c.specialOrDangling) << c.name;
    }
    EXPECT_FALSE (RegularFileHandle::isRegularFile ({}));
    EXPECT_FALSE (RegularFileHandle::isSpecialOrDangling ({}));
}
