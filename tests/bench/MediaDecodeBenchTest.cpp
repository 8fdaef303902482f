/*
 * Runs the built media-decode benchmark as a child process over three prepared WAV files: one
 * whose header declares no samples, one of zero bytes, and a short tone. From the benchmark's
 * output it checks that it exits with code zero, reports the sample-less file as having no audio
 * frames, reports that no reader opened the empty file, and still measures the tone. The test is
 * skipped when the benchmark binary has not been built.
 */
#include "engine/formats/HostileAudioFiles.h"

#include <gtest/gtest.h>

// The decoding benchmark on files without audio: it says so and goes on to
// the next file instead of dying on a division by the length.
TEST (MediaDecodeBench, FilesWithoutAudioAreReportedNotDividedBy)
{
    const juce::File bench (juce::String (DRAVIK_BINARY_DIR) + "/bench/media_decode");
    if (! bench.existsAsFile())
        GTEST_SKIP() << "benchmarks not built";

    const auto empty = HostileAudioFiles::write ("no-samples.wav", HostileAudioFiles::wavDeclaring (44100, 2, 0));
    const auto zeroBytes = HostileAudioFiles::folder().getChildFile ("zero-bytes.wav");
    // A file left by an earlier run could still hold bytes, and create() does not empty an
    // existing file, so it is deleted first to make sure it is empty.
    zeroBytes.deleteFile();
    ASSERT_TRUE (zeroBytes.create());
    const auto tone = HostileAudioFiles::write ("short-tone.wav", HostileAudioFiles::wavDeclaring (44100, 2, 44100));

    juce::ChildProcess process;
    ASSERT_TRUE (process.start (juce::StringArray { bench.getFullPathName(), empty.getFullPathName(),
                                                    zeroBytes.getFullPathName(), tone.getFullPathName() }));
    const auto output = process.readAllProcessOutput();
    ASSERT_TRUE (process.waitForProcessToFinish (60000));
    EXPECT_EQ (process.getExitCode(), 0u) << output;
    // The search starts after the file's own "no-samples.wav (" line, so the "no audio frames"
    // note must come from that entry and not from an earlier one.
    EXPECT_TRUE (output.fromFirstOccurrenceOf ("no-samples.wav (", false, false).contains ("no audio frames")) << output;
    EXPECT_TRUE (output.contains ("zero-bytes.wav: no reader")) << output;
    EXPECT_TRUE (output.contains ("short-tone.wav (")) << output;
}
