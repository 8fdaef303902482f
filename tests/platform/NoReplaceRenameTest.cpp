/*
 * Checks a rename that never overwrites. `move` returns `nameTaken` and leaves both files as they
 * were when the target exists, `moved` when the name is free, and `failed` when the source is
 * missing. `moveToFreeName` picks the first free name by adding a counter such as " (2)" in front
 * of the extension. Both tests work in one temp folder that `freshFolder` empties first, so files
 * left by earlier runs cannot hold names.
 */
#include "platform/NoReplaceRename.h"

#include <gtest/gtest.h>

namespace
{
    // Deletes and recreates the same fixed temp subfolder on each call, so a test starts with no
    // files, but the two tests share one path.
    juce::File freshFolder()
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rename");
        folder.deleteRecursively();
        folder.createDirectory();
        return folder;
    }
}

TEST (NoReplaceRename, AnExistingFileIsNeverReplaced)
{
    const auto folder = freshFolder();
    const auto from = folder.getChildFile ("new.part");
    const auto taken = folder.getChildFile ("setup.exe");
    from.replaceWithText ("new");
    taken.replaceWithText ("old");

    // Both files are read back, which shows that the refused move changed neither the target's
    // contents nor the source.
    EXPECT_EQ (NoReplaceRename::move (from, taken), NoReplaceRename::Outcome::nameTaken);
    EXPECT_EQ (taken.loadFileAsString(), "old");
    EXPECT_EQ (from.loadFileAsString(), "new");

    const auto free = folder.getChildFile ("other.exe");
    EXPECT_EQ (NoReplaceRename::move (from, free), NoReplaceRename::Outcome::moved);
    EXPECT_FALSE (from.exists());
    EXPECT_EQ (free.loadFileAsString(), "new");

    // A missing source gives `failed`, not `nameTaken`, even though the target "x" is free.
    EXPECT_EQ (NoReplaceRename::move (folder.getChildFile ("gone"), folder.getChildFile ("x")),
               NoReplaceRename::Outcome::failed);
}

TEST (NoReplaceRename, FreeNamesCountUpAndKeepTheExtension)
{
    const auto folder = freshFolder();
    struct Case { const char* name; const char* taken[2]; const char* expected; };
    // Worked cases: with "Setup.exe" and "Setup (2).exe" taken the result is "Setup (3).exe";
    // "Dravik.tar.gz" keeps ".tar.gz" whole and gets "Dravik (2).tar.gz"; "README" has no
    // extension and gets " (2)" at the end; a free "pkg.zip" keeps its name.
    const Case cases[] = {
        { "Setup.exe",          { "Setup.exe", "Setup (2).exe" },    "Setup (3).exe" },
        { "Dravik.tar.gz",      { "Dravik.tar.gz", nullptr },        "Dravik (2).tar.gz" },
        { "README",             { "README", nullptr },               "README (2)" },
        { "pkg.zip",            { nullptr, nullptr },                "pkg.zip" },
    };

    // The folder is not cleared between cases, so the taken files pile up; the cases use different
    // names and do not collide.
    for (const auto& c : cases)
    {
        for (auto* t : c.taken)
        {
            if (t != nullptr)
                folder.getChildFile (t).replaceWithText ("taken");
        }

        const auto from = folder.getChildFile ("download.part");
        // The source holds the case's name as text, so the check on the moved file's contents
        // proves that this case's file landed there.
        from.replaceWithText (c.name);
        const auto result = NoReplaceRename::moveToFreeName (from, folder, c.name);
        EXPECT_EQ (result, folder.getChildFile (c.expected)) << c.name;
        EXPECT_EQ (result.loadFileAsString(), c.name);
        // Every taken file must still hold "taken", which shows that no existing name was
        // overwritten.
        for (auto* t : c.taken)
        {
            if (t == nullptr)
                continue;
            EXPECT_EQ (folder.getChildFile (t).loadFileAsString(), "taken") << t;
        }
    }
}
