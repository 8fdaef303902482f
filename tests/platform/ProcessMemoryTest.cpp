/*
 * Checks `parseStatm`, which takes text in the statm layout and a page size and returns the second
 * whitespace-separated field times the page size, or no value when the text is malformed or the
 * page size is zero. `residentBytes` is then checked on this live process, both for a plausible
 * size and for growth after touching memory.
 */
#include "platform/ProcessMemory.h"

#include <gtest/gtest.h>

TEST (ProcessMemory, ResidentSetIsTheSecondStatmFieldTimesThePageSize)
{
    // Worked case: the second field is 678, and 678 × 4096 = 2,777,088 bytes; the fields after it
    // are ignored, as is the trailing newline.
    EXPECT_EQ (ProcessMemory::parseStatm ("12345 678 90 1 0 2 0\n", 4096), 678 * 4096);
    EXPECT_EQ (ProcessMemory::parseStatm ("1 2", 16384), 2 * 16384);
}

TEST (ProcessMemory, MalformedStatmTextFails)
{
    // Empty text, a lone field, a non-numeric field and a negative field all give no value.
    for (const char* text : { "", "123", "12 abc 3", "12 -5 3" })
        EXPECT_FALSE (ProcessMemory::parseStatm (text, 4096).has_value()) << text;
    // A page size of zero is refused even when the text is well formed.
    EXPECT_FALSE (ProcessMemory::parseStatm ("1 2 3", 0).has_value());
}

TEST (ProcessMemory, ThisProcessUsesAPlausibleAmount)
{
    const auto bytes = ProcessMemory::residentBytes();
    ASSERT_TRUE (bytes.has_value());
    // The bounds are 1 MiB and 64 GiB, wide enough for any build of this test binary.
    EXPECT_GT (*bytes, 1024 * 1024);
    EXPECT_LT (*bytes, (juce::int64) 64 * 1024 * 1024 * 1024);

    // Touching 64 MiB more shows in the resident set.
    std::vector<char> block ((size_t) 64 * 1024 * 1024, 1);
    // The 64 MiB vector is filled with 1s, so every page is written; growth of only 48 MiB is
    // required, which leaves slack for pages the system reclaims or shares.
    const auto after = ProcessMemory::residentBytes();
    ASSERT_TRUE (after.has_value());
    EXPECT_GT (*after, *bytes + 48 * 1024 * 1024);
    // Reading the last byte after the measurement keeps the block in use up to that point.
    EXPECT_EQ (block[block.size() - 1], 1);
}
