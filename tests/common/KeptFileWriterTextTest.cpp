/*
 * Tests that KeptFileWriter::writeText stores text as UTF-8 with no byte-order mark, turns every
 * line end into the given one (CRLF when none is given), and leaves the old file whole with no
 * extra files when a write fails. FileSizeLimit lowers the process's file-size limit only while it
 * exists, so a write can be made to fail partway through. freshFolder gives each test its own
 * empty temporary folder, which the test deletes at the end.
 */
#include "common/KeptFileWriter.h"

#include <gtest/gtest.h>
#include <csignal>
#include <sys/resource.h>

namespace
{
// Makes every write past maxBytes fail with EFBIG, as a full disk would,
// for as long as it lives (the limit binds root too).
struct FileSizeLimit
{
    explicit FileSizeLimit (rlim_t maxBytes)
    {
        getrlimit (RLIMIT_FSIZE, &saved);
        // Without ignoring SIGXFSZ, a write past the limit would kill the process; ignored, the
        // write fails with EFBIG instead.
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered, so the destructor can raise it back to the saved value.
        limit.rlim_cur = maxBytes;
        setrlimit (RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit (RLIMIT_FSIZE, &saved);
        std::signal (SIGXFSZ, previousHandler);
    }
    rlimit saved {};
    void (*previousHandler) (int) = nullptr;
};

juce::File freshFolder()
{
    auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("atomic-" + juce::Uuid().toString());
    dir.createDirectory();
    return dir;
}
} // namespace

TEST (KeptFileWriterText, WritesUtf8WithTheGivenLineEnds)
{
    const auto dir = freshFolder();
    const auto file = dir.getChildFile ("a.json");
    // The input mixes a bare LF with a CRLF; both come out as CRLF, so an existing CR is not
    // doubled.
    ASSERT_TRUE (KeptFileWriter::writeText (file, juce::String::fromUTF8 ("{\n  \"k\": \"Grabación\"\r\n}")));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    EXPECT_EQ (bytes.toString(), juce::String::fromUTF8 ("{\r\n  \"k\": \"Grabación\"\r\n}"));
    EXPECT_EQ ((unsigned char) bytes[0], '{') << "no byte-order mark";

    ASSERT_TRUE (KeptFileWriter::writeText (file, "x\ny", "\n"));
    EXPECT_EQ (file.loadFileAsString(), "x\ny");
    // A single child means no temporary file was left beside the target.
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1);
    dir.deleteRecursively();
}

TEST (KeptFileWriterText, AWriteThatRunsOutOfSpaceLeavesTheOldFileWhole)
{
    const auto dir = freshFolder();
    const auto file = dir.getChildFile ("settings.json");
    ASSERT_TRUE (file.replaceWithText ("{\"old\": true}"));

    // 20000 copies of 10 characters give 200,000 bytes, about three times the 64 KB limit below,
    // so the write must fail partway.
    const auto big = juce::String::repeatedString ("0123456789", 20000);   // 200 KB
    {
        FileSizeLimit limit (64 * 1024);
        EXPECT_FALSE (KeptFileWriter::writeText (file, big));
    }
    EXPECT_EQ (file.loadFileAsString(), "{\"old\": true}");
    EXPECT_EQ (dir.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 1) << "the temporary file is removed";

    // The framework's own replace renames the truncated text into place.
    {
        FileSizeLimit limit (64 * 1024);
        file.replaceWithText (big);
    }
    EXPECT_LT (file.getSize(), (juce::int64) big.length()) << "shows why we do not use replaceWithText";
    dir.deleteRecursively();
}

TEST (KeptFileWriterText, AnUnwritableTargetFails)
{
    const auto dir = freshFolder();
    EXPECT_FALSE (KeptFileWriter::writeText (dir.getChildFile ("no/such/folder/x.json"), "{}"));
    dir.deleteRecursively();
}
