#include "app/DravikApplication.h"

#include <gtest/gtest.h>
#include <cctype>
#include <csignal>
#include <sys/resource.h>

struct SnapshotOptionCase { const char* commandLine; const char* expectedPath; };

// Printed in failure messages instead of the struct's raw bytes.
void PrintTo (const SnapshotOptionCase& c, std::ostream* os)
{
    *os << '"' << c.commandLine << "\" -> " << (c.expectedPath == nullptr ? "no snapshot" : c.expectedPath);
}

namespace
{
    // A test name from a command line: letters and digits kept, the rest
    // spelled out or made an underscore, so that each case reads in the list.
    std::string readableName (const char* commandLine, size_t index)
    {
        std::string name;
        for (const char* p = commandLine; *p != 0; ++p)
        {
            const char ch = *p;
            if (std::isalnum ((unsigned char) ch))
                name += ch;
            else if (ch == '=')
                name += "Eq";
            else if (ch == ' ')
                name += "_";
            else if (ch == '/')
                name += "Sl";
            else if (ch == '.')
                name += "Dot";
        }
        return (name.empty() ? std::string ("Empty") : name) + "_" + std::to_string (index);
    }
}

class SnapshotOption : public ::testing::TestWithParam<SnapshotOptionCase> {};

TEST_P (SnapshotOption, PathIsTakenFromBehindTheOption)
{
    const auto& c = GetParam();
    const auto path = DravikApplication::snapshotPathFromCommandLine (c.commandLine);
    if (c.expectedPath == nullptr)
    {
        EXPECT_FALSE (path.has_value());
    }
    else
    {
        ASSERT_TRUE (path.has_value());
        EXPECT_EQ (*path, juce::String (c.expectedPath));
    }
}

INSTANTIATE_TEST_SUITE_P (Cases, SnapshotOption, ::testing::Values (
    SnapshotOptionCase { "", nullptr },
    SnapshotOptionCase { "--verbose", nullptr },
    SnapshotOptionCase { "--snapshot", "/tmp/dravik_snap.png" },
    SnapshotOptionCase { "--snapshot=", "/tmp/dravik_snap.png" },
    SnapshotOptionCase { "--snapshot = ", "/tmp/dravik_snap.png" },
    SnapshotOptionCase { "--snapshot=/x/a.png", "/x/a.png" },
    SnapshotOptionCase { "--snapshot = /x/a.png", "/x/a.png" },
    SnapshotOptionCase { "--snapshot /x/a.png", "/x/a.png" },
    SnapshotOptionCase { "-v --snapshot=/x/a.png", "/x/a.png" },
    SnapshotOptionCase { "--snapshot=/x/a.png --more", "/x/a.png --more" },   // the rest is part of the path
    SnapshotOptionCase { "abc--snapshot=/x/b.png", "/x/b.png" },              // glued to another argument
    SnapshotOptionCase { "--snapshot==/x/c.png", "=/x/c.png" },               // only one "=" is removed
    SnapshotOptionCase { "--snapshot=snap.png", "snap.png" }),
    [] (const ::testing::TestParamInfo<SnapshotOptionCase>& info) { return readableName (info.param.commandLine, info.index); });

//==============================================================================
struct FitCase
{
    const char* name;
    juce::Rectangle<int> userArea;
    juce::BorderSize<int> frame;
    juce::Rectangle<int> expected;
};

void PrintTo (const FitCase& c, std::ostream* os)
{
    *os << c.name << ": user area " << c.userArea.toString() << ", frame " << c.frame.getTop() << " "
        << c.frame.getLeft() << " " << c.frame.getBottom() << " " << c.frame.getRight() << " -> " << c.expected.toString();
}

class WindowFit : public ::testing::TestWithParam<FitCase> {};

TEST_P (WindowFit, PlacesTheFramedWindowInTheUserArea)
{
    const auto& c = GetParam();
    EXPECT_EQ (DravikApplication::MainWindow::fitToUserArea (c.userArea, c.frame, 1360, 860), c.expected);
}

INSTANTIATE_TEST_SUITE_P (Cases, WindowFit, ::testing::Values (
    // Large enough: the content keeps 1360x860, centred.
    FitCase { "LargeScreen", { 0, 0, 1920, 1040 }, {}, { 280, 90, 1360, 860 } },
    // 1280x720: the framed window is at most 1264x704, centred.
    FitCase { "Small", { 0, 0, 1280, 720 }, {}, { 8, 8, 1264, 704 } },
    FitCase { "SmallWithFrame", { 0, 0, 1280, 720 }, { 30, 4, 4, 4 }, { 12, 38, 1256, 670 } },
    // A user area that does not start at the origin (task bar on the left).
    FitCase { "TaskBarOnTheLeft", { 60, 0, 1860, 1080 }, { 30, 1, 1, 1 }, { 310, 124, 1360, 860 } },
    // Openbox's frame (title bar 20, borders 1, handle 5) on a 1280x720 screen.
    FitCase { "OpenboxFrame", { 0, 0, 1280, 720 }, { 20, 1, 5, 1 }, { 9, 28, 1262, 679 } },
    // A panel leaves less than the framed minimum plus the margin: the
    // margin gives way, the window keeps its minimum height.
    FitCase { "MarginGivesWay", { 0, 0, 1280, 680 }, { 20, 1, 5, 1 }, { 9, 23, 1262, 648 } },
    // Less than the framed minimum: the title bar stays at the top of the
    // area, the bottom goes past it.
    FitCase { "SmallerThanTheMinimum", { 0, 40, 1024, 560 }, { 20, 1, 5, 1 }, { 1, 60, 1228, 648 } }),
    [] (const ::testing::TestParamInfo<FitCase>& info) { return std::string (info.param.name); });

//==============================================================================
namespace
{
    juce::File appData()
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    }

    struct LogCapture : juce::Logger
    {
        juce::StringArray lines;
        LogCapture()  { juce::Logger::setCurrentLogger (this); }
        ~LogCapture() override { juce::Logger::setCurrentLogger (nullptr); }
        void logMessage (const juce::String& m) override { lines.add (m); }
    };
}

TEST (DataFolderMigration, CopiesTheWholeTreeOnceAndKeepsTheOldFolder)
{
    const auto old = appData().getChildFile ("Tuvemo");
    ASSERT_TRUE (old.getChildFile ("Thumbnails/deep/er").createDirectory());
    ASSERT_TRUE (old.getChildFile ("settings.json").replaceWithText ("{\"language\": \"pt\"}"));
    ASSERT_TRUE (old.getChildFile ("Thumbnails/deep/er/a.jpg").replaceWithText ("jpeg"));
    ASSERT_TRUE (old.getChildFile ("empty").createDirectory());

    LogCapture log;
    EXPECT_EQ (DravikApplication::migrateDataFolder (appData()), DravikApplication::MigrationResult::copied);
    const auto fresh = appData().getChildFile ("Dravik");
    EXPECT_EQ (fresh.getChildFile ("settings.json").loadFileAsString(), "{\"language\": \"pt\"}");
    EXPECT_EQ (fresh.getChildFile ("Thumbnails/deep/er/a.jpg").loadFileAsString(), "jpeg");
    EXPECT_TRUE (old.getChildFile ("settings.json").existsAsFile());
    EXPECT_EQ (log.lines, juce::StringArray { "Datos migrados de Tuvemo a Dravik" });

    // No staging folder is left beside it.
    EXPECT_EQ (appData().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2);

    // The next start copies nothing and logs nothing, even after changes.
    ASSERT_TRUE (old.getChildFile ("new.txt").replaceWithText ("later"));
    EXPECT_EQ (DravikApplication::migrateDataFolder (appData()), DravikApplication::MigrationResult::notNeeded);
    EXPECT_FALSE (fresh.getChildFile ("new.txt").exists());
    EXPECT_EQ (log.lines.size(), 1);
}

// A migration cut short left its staging folder; the next start takes it
// away and copies again. A folder of that name the program did not make
// stays.
TEST (DataFolderMigration, AStagingFolderLeftByAKilledMigrationGoesAndAUsersFolderOfThatNameStays)
{
    const auto old = appData().getChildFile ("Tuvemo");
    ASSERT_TRUE (old.getChildFile ("Caches").createDirectory());
    ASSERT_TRUE (old.getChildFile ("settings.json").replaceWithText ("{}"));

    // What a kill half way through leaves: our mark and part of the copy.
    const auto left = appData().getChildFile ("Dravik.migrating");
    ASSERT_TRUE (left.getChildFile ("Caches").createDirectory());
    ASSERT_TRUE (left.getChildFile (".dravik-migration-staging").create().wasOk());
    ASSERT_TRUE (left.getChildFile ("Caches/half.m4a").replaceWithText (juce::String::repeatedString ("x", 4096)));

    EXPECT_EQ (DravikApplication::migrateDataFolder (appData()), DravikApplication::MigrationResult::copied);
    EXPECT_FALSE (left.exists());
    EXPECT_TRUE (appData().getChildFile ("Dravik/settings.json").existsAsFile());
    EXPECT_FALSE (appData().getChildFile ("Dravik/.dravik-migration-staging").exists());
    EXPECT_FALSE (appData().getChildFile ("Dravik/Caches/half.m4a").exists());
    EXPECT_EQ (appData().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 2) << "Tuvemo and Dravik only";

    // The user's own folder of that name, unmarked: left whole.
    ASSERT_TRUE (appData().getChildFile ("Dravik").deleteRecursively());
    ASSERT_TRUE (left.createDirectory());
    ASSERT_TRUE (left.getChildFile ("mine.txt").replaceWithText ("mine"));
    EXPECT_EQ (DravikApplication::migrateDataFolder (appData()), DravikApplication::MigrationResult::copied);
    EXPECT_EQ (left.getChildFile ("mine.txt").loadFileAsString(), "mine");
    EXPECT_TRUE (appData().getChildFile ("Dravik/settings.json").existsAsFile());
    EXPECT_EQ (appData().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 3);
}

TEST (DataFolderMigration, NothingHappensWithoutAnOldFolderOrWithADravikFile)
{
    LogCapture log;
    EXPECT_EQ (DravikApplication::migrateDataFolder (appData()), DravikApplication::MigrationResult::notNeeded);
    EXPECT_FALSE (appData().getChildFile ("Dravik").exists());

    ASSERT_TRUE (appData().getChildFile ("Tuvemo").createDirectory());
    ASSERT_TRUE (appData().getChildFile ("Dravik").replaceWithText ("a file, not a folder"));
    EXPECT_EQ (DravikApplication::migrateDataFolder (appData()), DravikApplication::MigrationResult::notNeeded);
    EXPECT_TRUE (appData().getChildFile ("Dravik").existsAsFile());
    EXPECT_TRUE (log.lines.isEmpty());
}

TEST (DataFolderMigration, AFailedCopyLeavesNoDravikFolderSoTheNextStartRetries)
{
    const auto old = appData().getChildFile ("Tuvemo");
    ASSERT_TRUE (old.getChildFile ("Caches").createDirectory());
    ASSERT_TRUE (old.getChildFile ("a.json").replaceWithText ("{}"));
    ASSERT_TRUE (old.getChildFile ("Caches/big.m4a").replaceWithText (juce::String::repeatedString ("x", 64 * 1024)));

    // A file-size limit makes the copy of the big file fail half way, as a
    // full disk would (it binds root too, unlike permissions).
    LogCapture log;
    rlimit saved {};
    getrlimit (RLIMIT_FSIZE, &saved);
    auto previousHandler = std::signal (SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ (setrlimit (RLIMIT_FSIZE, &small), 0);
    const auto result = DravikApplication::migrateDataFolder (appData());
    setrlimit (RLIMIT_FSIZE, &saved);
    std::signal (SIGXFSZ, previousHandler);

    EXPECT_EQ (result, DravikApplication::MigrationResult::failed);
    EXPECT_FALSE (appData().getChildFile ("Dravik").exists());
    EXPECT_EQ (appData().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 1) << "staging folder left behind";
    EXPECT_EQ (log.lines, juce::StringArray { "No se pudo migrar la carpeta de datos de Tuvemo" });

    // Once the problem is gone, the next start copies.
    EXPECT_EQ (DravikApplication::migrateDataFolder (appData()), DravikApplication::MigrationResult::copied);
    EXPECT_TRUE (appData().getChildFile ("Dravik/a.json").existsAsFile());
}
