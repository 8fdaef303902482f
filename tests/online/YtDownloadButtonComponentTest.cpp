#include "online/YtDownloadButtonComponent.h"

#include <gtest/gtest.h>

// The progress text is the whole percent below the fraction; fractions that
// are a hair under a whole percent in binary (0.29f, 0.57f) still show it.
TEST (YtDownloadButtonComponent, PercentTextIsTheWholePercent)
{
    struct Case { float fraction; const char* text; };
    const Case cases[] = {
        { 0.0f, "0%" }, { 0.05f, "5%" }, { 0.29f, "29%" }, { 0.57f, "57%" }, { 0.376f, "37%" },
        { 0.999f, "99%" }, { 1.0f, "100%" }, { 1.5f, "100%" }, { -0.2f, "0%" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (YtDownloadButtonComponent::percentText (c.fraction), c.text) << c.fraction;
}
