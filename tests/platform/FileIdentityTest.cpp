// Where a path leads, as the system resolves it: the one place every
// follower of a path (the kept-file writer, the copy of a damaged file, the
// start-up clean-up) asks. Judged against the system itself: realpath for
// what exists, and the file an O_CREAT open makes for what does not.
#include "platform/FileIdentity.h"
#include "support/TestFolders.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    void link (const char* text, const juce::File& at)
    {
        ASSERT_EQ (::symlink (text, at.getFullPathName().toRawUTF8()), 0) << at.getFullPathName();
    }

    juce::String systemRealPath (const juce::String& path)
    {
        char out[PATH_MAX + 1] = {};
        return ::realpath (path.toRawUTF8(), out) != nullptr ? juce::String (out) : juce::String();
    }

    // The file the system makes when asked to create the path.
    juce::String madeBySystem (const juce::String& path)
    {
        if (systemRealPath (path).isNotEmpty())
            return {};   // not a file to be made
        const int fd = ::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return {};
        ::close (fd);
        const auto real = systemRealPath (path);
        ::unlink (real.toRawUTF8());
        return real;
    }
}

// ~/.config/Dravik is a folder link into a dotfiles checkout and the file in
// it is the link "../shared/dravik.json": the system goes through the folder
// link first, then up from where it leads.
TEST (FileIdentity, ARelativeLinkOutOfALinkedFolderLeadsWhereTheSystemGoes)
{
    const auto base = freshFolder ("case");
    const auto dotfiles = base.getChildFile ("dotfiles");
    ASSERT_TRUE (dotfiles.getChildFile ("Dravik").createDirectory());
    ASSERT_TRUE (dotfiles.getChildFile ("shared").createDirectory());
    ASSERT_TRUE (base.getChildFile ("config/shared").createDirectory());   // where joined texts would lead
    link (dotfiles.getChildFile ("Dravik").getFullPathName().toRawUTF8(), base.getChildFile ("config/Dravik"));
    const auto named = base.getChildFile ("config/Dravik/settings.json");
    link ("../shared/dravik.json", named);

    const auto expected = dotfiles.getChildFile ("shared/dravik.json");
    EXPECT_EQ (FileIdentity::resolveLinks (named), expected) << "not yet made";
    EXPECT_EQ (madeBySystem (named.getFullPathName()), expected.getFullPathName()) << "the premise";

    ASSERT_TRUE (expected.replaceWithText ("{}"));
    EXPECT_EQ (FileIdentity::resolveLinks (named), expected);
    EXPECT_EQ (FileIdentity::resolveLinks (named).getFullPathName(), systemRealPath (named.getFullPathName()));
}

TEST (FileIdentity, EveryFormOfLinkLeadsWhereTheSystemGoes)
{
    const auto base = freshFolder ("forms");
    for (auto* folder : { "a/b", "c", "d" })
        ASSERT_TRUE (base.getChildFile (folder).createDirectory());
    ASSERT_TRUE (base.getChildFile ("c/real.json").replaceWithText ("x"));

    link ("../../c/real.json", base.getChildFile ("a/b/up"));          // relative, up
    link ("up", base.getChildFile ("a/b/chain"));                   // chain of relative links
    link (base.getChildFile ("a/b").getFullPathName().toRawUTF8(), base.getChildFile ("d/linkedFolder"));
    link ("linkedFolder/../../c/real.json", base.getChildFile ("d/throughFolder"));  // ".." after a folder link
    link ("../../c/new.json", base.getChildFile ("a/b/toNew"));        // to a file not made yet
    link ("linkedFolder/toNew", base.getChildFile ("d/chainToNew"));
    link ("loop2", base.getChildFile ("c/loop1"));
    link ("loop1", base.getChildFile ("c/loop2"));

    for (auto* name : { "a/b/up", "a/b/chain", "d/throughFolder" })
    {
        const auto path = base.getFullPathName() + "/" + name;
        EXPECT_EQ (FileIdentity::resolveLinks (juce::File (path)).getFullPathName(), systemRealPath (path)) << name;
    }
    for (auto* name : { "a/b/toNew", "d/chainToNew" })
    {
        const auto path = base.getFullPathName() + "/" + name;
        const auto resolved = FileIdentity::resolveLinks (juce::File (path)).getFullPathName();
        EXPECT_EQ (resolved, madeBySystem (path)) << name;
    }

    // The text of a path with ".." after a link, as given on a command line.
    const auto text = base.getFullPathName() + "/d/linkedFolder/../new.png";
    EXPECT_EQ (FileIdentity::resolveLinks (text).getFullPathName(), madeBySystem (text));
    EXPECT_NE (FileIdentity::resolveLinks (text), juce::File (text)) << "the framework folds the text instead";

    // A loop ends (the system refuses it too); a missing folder keeps its tail.
    EXPECT_TRUE (FileIdentity::resolveLinks (base.getChildFile ("c/loop1")).getFullPathName().startsWith (base.getFullPathName()));
    EXPECT_EQ (FileIdentity::resolveLinks (base.getChildFile ("nowhere/x.json")), base.getChildFile ("nowhere/x.json"));
}
