/*
 * Checks that face names not available here map to the framework's default monospaced or
 * sans-serif names while an available face keeps its own. It also checks that the mapped
 * monospaced font resolves to a real typeface with equal glyph advances.
 */
#include "platform/FontMapping.h"

#include <gtest/gtest.h>

TEST (FontMapping, MissingFacesMapToTheDefaultFaces)
{
    EXPECT_EQ (FontMapping::mapFaceName ("Menlo"), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (FontMapping::mapFaceName ("Consolas"), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ (FontMapping::mapFaceName ("Segoe UI"), juce::Font::getDefaultSansSerifFontName());
    EXPECT_EQ (FontMapping::mapFaceName ("DejaVu Serif"), "DejaVu Serif");
}

TEST (FontMapping, MonospacedFaceResolvesToDejaVuSansMonoAndDrawsGlyphs)
{
    const auto font = FontMapping::font ("Menlo", 11.0f);
    ASSERT_NE (font.getTypefacePtr(), nullptr);
    EXPECT_EQ (font.getTypefacePtr()->getName(), "DejaVu Sans Mono");

    // Monospaced: every glyph has the same advance, and text has a width.
    EXPECT_NEAR (font.getStringWidthFloat ("iiii"), font.getStringWidthFloat ("WWWW"), 0.01f);
    // Eleven characters wider than 40 at size 11 rules out a typeface that draws nothing.
    EXPECT_GT (font.getStringWidthFloat ("RAM: 512 MB"), 40.0f);
}
