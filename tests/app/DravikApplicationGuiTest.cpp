// The built program's --snapshot under a virtual display: a PNG of the
// window's size and exit code 0, or a non-zero exit and no file when the
// picture cannot be written.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
    int runDravik (const juce::StringArray& args)
    {
        juce::StringArray command { DRAVIK_BINARY_DIR "/Dravik" };
        command.addArray (args);
        juce::ChildProcess process;
        if (! process.start (command, juce::ChildProcess::wantStdOut))
            return -1;
        process.readAllProcessOutput();
        if (! process.waitForProcessToFinish (60000))
        {
            process.kill();
            return -2;
        }
        return (int) process.getExitCode();
    }

    juce::File temp (const char* name)
    {
        return juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
    }
}

TEST (DravikSnapshotOption, WritesAPngOfTheWindowAndExitsZero)
{
    const auto picture = temp ("window.png");
    ASSERT_EQ (runDravik ({ "--snapshot=" + picture.getFullPathName() }), 0);

    const auto image = juce::ImageFileFormat::loadFrom (picture);
    ASSERT_TRUE (image.isValid());
    // The content keeps its 1360x860 where the screen has room (test.sh runs
    // a 1920x1080 virtual screen), and shrinks to the user area less the
    // margin where it has not. The picture is of the window's content.
    auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (image.getWidth(), juce::jmin (1360, display->userArea.getWidth() - 16));
    EXPECT_EQ (image.getHeight(), juce::jmin (860, display->userArea.getHeight() - 16));
    EXPECT_EQ (picture.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles), 1)
        << "no temporary file is left beside the picture";
}

TEST (DravikSnapshotOption, ReplacesAnExistingPicture)
{
    const auto picture = temp ("again.png");
    ASSERT_TRUE (picture.replaceWithText ("old"));
    ASSERT_EQ (runDravik ({ "--snapshot", picture.getFullPathName() }), 0);
    EXPECT_TRUE (juce::ImageFileFormat::loadFrom (picture).isValid());
}

TEST (DravikSnapshotOption, AnUnwritablePathExitsNonZeroAndWritesNothing)
{
    const auto missingFolder = temp ("no-such-folder").getChildFile ("snap.png");
    EXPECT_NE (runDravik ({ "--snapshot=" + missingFolder.getFullPathName() }), 0);
    EXPECT_FALSE (missingFolder.exists());

    // A folder standing where the picture should go.
    const auto folder = temp ("a-folder.png");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_NE (runDravik ({ "--snapshot=" + folder.getFullPathName() }), 0);
    EXPECT_TRUE (folder.isDirectory());
}
