/*
 * Checks FolderListing::list against a temp folder holding files, a named pipe, a subfolder and
 * symbolic links. Each entry's kind is judged after following links, and regular files carry the
 * size and modification time the framework itself reports. A path that is not a folder yields
 * false with nothing added. The stop callback, asked once per stopCheckInterval entries, cuts a
 * listing short. Entries makes a randomly named folder for each test and deletes it when it goes
 * out of scope.
 */
#include "platform/FolderListing.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

namespace
{
    struct Entries
    {
        // A random 64-bit hex suffix keeps tests, and repeated runs, from sharing a folder.
        juce::File dir = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getChildFile ("listing-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
        Entries() { dir.createDirectory(); }
        // The false argument leaves symbolic links unfollowed, so deleting to-crate removes the
        // link, not the folder it points at.
        ~Entries() { dir.deleteRecursively (false); }
        juce::File at (const juce::String& name) const { return dir.getChildFile (name); }
    };
}

TEST (FolderListing, EachEntryIsJudgedAfterFollowingLinksWithTheTimeAndSizeTheFrameworkReads)
{
    Entries e;
    ASSERT_TRUE (e.at ("song.mp3").replaceWithText ("twelve bytes"));
    ASSERT_TRUE (e.at (".hidden.wav").replaceWithText ("x"));
    ASSERT_TRUE (e.at (juce::String::fromUTF8 ("\xc3\x91" "and\xc3\xba.flac")).replaceWithText ("abc"));
    ASSERT_TRUE (e.at ("empty.wav").create());
    ASSERT_TRUE (e.at ("old.ogg").replaceWithText ("old"));
    // A fixed past time gives a modTime that the test can compare with a value built from the same
    // fields.
    ASSERT_TRUE (e.at ("old.ogg").setLastModificationTime (juce::Time (2001, 2, 3, 4, 5, 6)));
    // A FIFO with an audio extension: it must be listed as other even though the name matches.
    ASSERT_EQ (::mkfifo (e.at ("pipe.mp3").getFullPathName().toRawUTF8(), 0644), 0);
    ASSERT_TRUE (e.at ("Crate").createDirectory());
    ASSERT_EQ (::symlink ("song.mp3", e.at ("link.mp3").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("Crate", e.at ("to-crate").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("gone.mp3", e.at ("dangling.mp3").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("pipe.mp3", e.at ("to-pipe.mp3").getFullPathName().toRawUTF8()), 0);
    // A link to a missing target and a link to itself cannot be followed to a file, so both are
    // expected as other rather than dropped.
    ASSERT_EQ (::symlink ("loop.mp3", e.at ("loop.mp3").getFullPathName().toRawUTF8()), 0);

    using Kind = FolderListing::Kind;
    const std::pair<juce::String, Kind> cases[] = {
        { "song.mp3", Kind::regularFile },
        { ".hidden.wav", Kind::regularFile },
        { juce::String::fromUTF8 ("\xc3\x91" "and\xc3\xba.flac"), Kind::regularFile },
        { "empty.wav", Kind::regularFile },
        { "old.ogg", Kind::regularFile },
        { "link.mp3", Kind::regularFile },
        { "Crate", Kind::folder },
        { "to-crate", Kind::folder },
        { "pipe.mp3", Kind::other },
        { "to-pipe.mp3", Kind::other },
        { "dangling.mp3", Kind::other },
        { "loop.mp3", Kind::other },
    };

    std::vector<FolderListing::Entry> listed;
    ASSERT_TRUE (FolderListing::list (e.dir, listed));
    std::map<juce::String, FolderListing::Entry> byName;
    for (auto& entry : listed)
        EXPECT_TRUE (byName.emplace (entry.name, entry).second) << entry.name;
    // Twelve names were made, so a count equal to the table rules out extra entries such as the
    // folder's own dot entries.
    EXPECT_EQ (byName.size(), std::size (cases));   // no "." or ".."

    for (const auto& [name, kind] : cases)
    {
        const auto found = byName.find (name);
        ASSERT_NE (found, byName.end()) << name;
        EXPECT_EQ (found->second.kind, kind) << name;
        // Size and time are checked only for regular files, against what juce::File reads through
        // any link, so link.mp3 must report the size of song.mp3.
        if (kind == Kind::regularFile)
        {
            const auto file = e.dir.getChildFile (name);
            EXPECT_EQ (found->second.size, file.getSize()) << name;
            EXPECT_EQ (found->second.modTime, file.getLastModificationTime().toMilliseconds()) << name;
        }
    }
    // The text written is 12 characters long with no line break.
    EXPECT_EQ (byName["song.mp3"].size, 12);
    EXPECT_EQ (byName["old.ogg"].modTime, juce::Time (2001, 2, 3, 4, 5, 6).toMilliseconds());
}

TEST (FolderListing, WhatIsNoFolderListsNothing)
{
    Entries e;
    ASSERT_TRUE (e.at ("song.mp3").replaceWithText ("x"));
    std::vector<FolderListing::Entry> listed;
    // Both a regular file and a missing path return false, and the vector stays empty after both.
    EXPECT_FALSE (FolderListing::list (e.at ("song.mp3"), listed));
    EXPECT_FALSE (FolderListing::list (e.at ("missing"), listed));
    EXPECT_TRUE (listed.empty());

    ASSERT_TRUE (e.at ("Empty").createDirectory());
    // An empty folder is still a folder, so the call returns true with nothing listed.
    EXPECT_TRUE (FolderListing::list (e.at ("Empty"), listed));
    EXPECT_TRUE (listed.empty());
}

TEST (FolderListing, AStopAskedForEndsTheListingAtTheNextCheck)
{
    Entries e;
    // Four intervals' worth of files, so an early stop leaves many of them unlisted.
    const int files = FolderListing::stopCheckInterval * 4;
    for (int i = 0; i < files; ++i)
        ASSERT_TRUE (e.at ("t" + juce::String (i) + ".mp3").replaceWithText ("x"));

    std::vector<FolderListing::Entry> listed;
    int asked = 0;
    // The callback returns true only on its second call, and the listing must end there while
    // still returning true.
    EXPECT_TRUE (FolderListing::list (e.dir, listed, [&asked] { return ++asked == 2; }));
    EXPECT_EQ (asked, 2);
    // With an interval of N, stopping at the second check leaves 2N - 1 entries; with N = 10, for
    // example, 19 entries.
    EXPECT_EQ ((int) listed.size(), 2 * FolderListing::stopCheckInterval - 1);

    listed.clear();
    // A callback that never asks to stop lets every file through.
    EXPECT_TRUE (FolderListing::list (e.dir, listed, [] { return false; }));
    EXPECT_EQ ((int) listed.size(), files);
}
