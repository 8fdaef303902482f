/*
 * Tests that ShellOpener hands on only web addresses, existing folders and existing regular files,
 * and reports false when it hands nothing on. Each test puts a fake xdg-open first on PATH. The
 * fake writes every argument it receives to a record file, and the tests read that file back to
 * see exactly what reached the opener. SetUp builds the script and puts its folder first on PATH,
 * and TearDown restores the old PATH.
 */
#include "platform/ShellOpener.h"

#include <gtest/gtest.h>

namespace
{
    // A fake xdg-open first on PATH that appends its arguments to a file.
    struct ShellOpenerTest : public ::testing::Test
    {
        juce::File bin = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("opener-bin");
        juce::File record = bin.getSiblingFile ("opened.txt");
        juce::String oldPath = juce::SystemStats::getEnvironmentVariable ("PATH", {});

        void SetUp() override
        {
            bin.createDirectory();
            record.deleteFile();
            auto fake = bin.getChildFile ("xdg-open");
            // The script writes each argument on its own line, so the number of non-empty lines
            // equals the number of arguments handed on.
            fake.replaceWithText ("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\" >> '" + record.getFullPathName() + "'; done\n",
                                  false, false, "\n");
            fake.setExecutePermission (true);
            // Putting bin ahead of the old PATH makes the fake the first xdg-open found, ahead of
            // any real one.
            setenv ("PATH", (bin.getFullPathName() + ":" + oldPath).toRawUTF8(), 1);
        }
        void TearDown() override { setenv ("PATH", oldPath.toRawUTF8(), 1); }

        juce::StringArray opened (int expected)
        {
            // The opener's writes may arrive after the call returns, so the record is polled up to
            // 200 times at 10 ms, about two seconds. On timeout the lines gathered so far are
            // returned, and the size checks then show what is missing.
            for (int i = 0; i < 200; ++i)
            {
                juce::StringArray lines;
                lines.addLines (record.loadFileAsString());
                lines.removeEmptyStrings();
                if (lines.size() >= expected)
                    return lines;
                juce::Thread::sleep (10);
            }
            juce::StringArray lines;
            lines.addLines (record.loadFileAsString());
            lines.removeEmptyStrings();
            return lines;
        }
    };
}

TEST_F (ShellOpenerTest, OnlyWebAddressesAndFoldersAreHandedOn)
{
    const char* refused[] = { "file:///etc/passwd", "javascript:alert(1)", "ftp://host/x", "-h", "--help",
                              "https://", "https://host/a b", "https://host/\nfile:///x", "mailto:a@b", "" };
    for (auto address : refused)
        EXPECT_FALSE (ShellOpener::openUrl (address)) << address;
    EXPECT_FALSE (ShellOpener::openFolder (bin.getChildFile ("missing")));
    EXPECT_FALSE (ShellOpener::openFolder (bin.getChildFile ("xdg-open"))) << "a file is not a folder";

    EXPECT_TRUE (ShellOpener::openUrl ("https://example.org/releases?tag=v1&x=%20"));
    EXPECT_TRUE (ShellOpener::openUrl ("HTTP://example.org"));
    // Revealing a file opens its containing folder, which gives bin's path as the third expected
    // line.
    EXPECT_TRUE (ShellOpener::revealToUser (bin.getChildFile ("xdg-open")));
    const auto lines = opened (3);
    EXPECT_TRUE (lines.contains ("https://example.org/releases?tag=v1&x=%20"));
    EXPECT_TRUE (lines.contains ("HTTP://example.org"));
    EXPECT_TRUE (lines.contains (bin.getFullPathName())) << "a file is revealed by opening its folder";
    // Exactly three lines shows that none of the refused addresses or folders reached the opener.
    EXPECT_EQ (lines.size(), 3);
}

TEST_F (ShellOpenerTest, WithoutAnOpenerNothingIsClaimed)
{
    // With no opener anywhere on PATH, the calls must fail and not claim success.
    setenv ("PATH", "/nonexistent", 1);
    EXPECT_FALSE (ShellOpener::openUrl ("https://example.org"));
    EXPECT_FALSE (ShellOpener::openFolder (bin));
}

TEST_F (ShellOpenerTest, OnlyAnExistingRegularFileIsOpenedAsAFile)
{
    // Because the name starts with "-", the opener could read it as an option unless it is handed
    // on as a full path.
    const auto installer = bin.getSiblingFile ("-Setup.exe");   // a name that looks like an option
    installer.replaceWithText ("MZ");
    EXPECT_FALSE (ShellOpener::openFile (bin.getSiblingFile ("missing.exe")));
    EXPECT_FALSE (ShellOpener::openFile (bin)) << "a folder is not a file";
    EXPECT_TRUE (ShellOpener::openFile (installer));
    EXPECT_EQ (opened (1), juce::StringArray (installer.getFullPathName())) << "handed on by its absolute path";

    setenv ("PATH", "/nonexistent", 1);
    EXPECT_FALSE (ShellOpener::openFile (installer));
}
