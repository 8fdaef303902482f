/*
 * Checks the bar's static text formatters on fixed inputs: the twelve-hour clock, the memory
 * readout in MB or GB, and the recording time as minutes and seconds.
 */
#include "app/TopBarComponent.h"

#include <gtest/gtest.h>

TEST (TopBarFormats, ClockIsTwelveHour)
{
    const std::tuple<int, int, const char*> cases[] = {
        { 0, 5, "12:05 AM" }, { 12, 0, "12:00 PM" }, { 23, 59, "11:59 PM" }, { 9, 7, "9:07 AM" }, { 13, 30, "1:30 PM" }
    };
    // juce::Time takes a zero-based month and, with true, local time. Midnight reads as 12 AM, and
    // the hour has no leading zero.
    for (auto [h, m, text] : cases)
        EXPECT_EQ (TopBarComponent::formatClock (juce::Time (2026, 11, 14, h, m, 0, 0, true)), text);
}

TEST (TopBarFormats, MemoryMeter)
{
    EXPECT_EQ (TopBarComponent::formatRam (1536.0), "RAM: 1.5 GB");
    EXPECT_EQ (TopBarComponent::formatRam (1024.0), "RAM: 1.0 GB");
    // 1023.6 rounds to 1024 yet stays in MB, while exactly 1024 shows as 1.0 GB.
    EXPECT_EQ (TopBarComponent::formatRam (1023.6), "RAM: 1024 MB");
    EXPECT_EQ (TopBarComponent::formatRam (87.4), "RAM: 87 MB");
    EXPECT_EQ (TopBarComponent::formatRam (0.0), "RAM: --");
    EXPECT_EQ (TopBarComponent::formatRam (std::nullopt), "RAM: --");
}

TEST (TopBarFormats, RecordingTime)
{
    EXPECT_EQ (TopBarComponent::formatRecordingTime (0.0), "00:00");
    // Fractions are dropped, so 125.9 gives 02:05. Minutes do not wrap into hours, and negatives
    // clamp to zero.
    EXPECT_EQ (TopBarComponent::formatRecordingTime (125.9), "02:05");
    EXPECT_EQ (TopBarComponent::formatRecordingTime (6000.0), "100:00");
    EXPECT_EQ (TopBarComponent::formatRecordingTime (-3.0), "00:00");
}
