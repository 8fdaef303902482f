/*
 * Tests for getArtwork, which returns placeholder pictures cached by trimmed, lower-case name and
 * by size. The tests cover a style picked from keywords in the name, a first-letter tile, and
 * eviction of the least recently used picture once the cache passes its byte budget. The cache is
 * shared between calls, so the fixture clears it before and after each test. That way entry and
 * byte counts start at zero and nothing carries over to the next test.
 */
#include "ui/PlaceholderArtwork.h"

#include <gtest/gtest.h>

namespace
{
    // Samples the middle pixel, for example (64, 64) in a 128 px picture, where the initial letter
    // is drawn.
    juce::Colour centre (const juce::Image& image)
    {
        return image.getPixelAt (image.getWidth() / 2, image.getHeight() / 2);
    }
}

class PlaceholderArtwork : public ::testing::Test
{
protected:
    // Clearing on both sides keeps one test's cached pictures from changing another test's entry
    // and byte counts.
    void SetUp() override { clearArtworkCache(); }
    void TearDown() override { clearArtworkCache(); }
};

TEST_F (PlaceholderArtwork, SizeBelowOneGivesAnEmptyImageAndCachesNothing)
{
    EXPECT_FALSE (getArtwork ("House", 0).isValid());
    EXPECT_FALSE (getArtwork ("House", -5).isValid());
    // Sizes of zero or below return an invalid image before anything is stored.
    EXPECT_EQ (getArtworkCacheStats().entries, 0);
}

TEST_F (PlaceholderArtwork, CachedByTrimmedLowerCaseNameAndSize)
{
    const auto a = getArtwork ("  Latin Groove ", 256);
    const auto b = getArtwork ("latin groove", 256);
    ASSERT_TRUE (a.isValid());
    EXPECT_EQ (a.getWidth(), 256);
    EXPECT_EQ (a.getFormat(), juce::Image::ARGB);
    // The same pixel-data pointer shows that the second call returned the stored picture rather
    // than drawing it again.
    EXPECT_EQ (a.getPixelData(), b.getPixelData()) << "the same cached picture";
    EXPECT_TRUE (artworkCacheContains ("LATIN GROOVE", 256));

    const auto small = getArtwork ("latin groove", 128);
    EXPECT_EQ (small.getWidth(), 128);
    EXPECT_EQ (getArtworkCacheStats().entries, 2);
    // Each ARGB picture counts width × height × 4 bytes: 262144 + 65536 = 327680 bytes for the two
    // sizes.
    EXPECT_EQ (getArtworkCacheStats().bytes, 256 * 256 * 4 + 128 * 128 * 4);
}

TEST_F (PlaceholderArtwork, StylesFollowKeywordsInOrder)
{
    // Wave, sunset, amber, navy and ember are recognisable by their top-left background colour.
    const std::pair<const char*, juce::Colour> cases[] = {
        { "Deep Groove House", juce::Colour (4, 30, 48) },      // groove wins over house
        { "Berlin House", juce::Colour (15, 6, 35) },           // house (sunset) wins over berlin
        { "El Murguero", juce::Colour (30, 12, 4) },
        { "Piratas del Sur", juce::Colour (8, 14, 30) },
        { "CYBERFUNK", juce::Colour (24, 10, 6) },
        { "Something Else", juce::Colour (26, 30, 40) },
    };
    for (auto [name, colour] : cases)
    {
        // Only the top-left pixel is compared, allowing 3 levels per channel, so the rest of the
        // picture may differ freely.
        const auto pixel = getArtwork (name, 64).getPixelAt (0, 0);
        EXPECT_NEAR (pixel.getRed(), colour.getRed(), 3) << name;
        EXPECT_NEAR (pixel.getGreen(), colour.getGreen(), 3) << name;
        EXPECT_NEAR (pixel.getBlue(), colour.getBlue(), 3) << name;
    }
}

TEST_F (PlaceholderArtwork, InitialTileShowsTheTrimmedNamesFirstLetter)
{
    // A letter covers the tile's centre; the same letter from a padded or
    // lower-case name draws the same picture, an empty name draws "D".
    const auto upper = getArtwork ("Zeta", 128);
    const auto lower = getArtwork ("  zeta track", 128);
    const auto padded = getArtwork ("   Z", 128);

    // Compares every third pixel in each direction, which is enough to tell two letters apart.
    auto sameImage = [] (const juce::Image& a, const juce::Image& b)
    {
        for (int y = 0; y < a.getHeight(); y += 3)
            for (int x = 0; x < a.getWidth(); x += 3)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    };
    EXPECT_TRUE (sameImage (upper, lower));
    EXPECT_TRUE (sameImage (upper, padded));

    const auto empty = getArtwork ("", 128);
    const auto dee = getArtwork ("d", 128);
    EXPECT_TRUE (sameImage (empty, dee));
    // Rules out a picture that would match for any name: "D" and "Z" must differ.
    EXPECT_FALSE (sameImage (empty, upper));
    EXPECT_GT (centre (getArtwork ("Hello", 128)).getBrightness(), 0.5f) << "a white letter at the centre";
}

TEST_F (PlaceholderArtwork, EvictsTheLeastRecentlyUsedBeyond48MiB)
{
    // Each 256 px picture takes 262144 bytes, so exactly 192 of them fill 48 MiB (50331648 bytes)
    // and the 193rd forces one eviction.
    getArtwork ("track 0", 256);
    getArtwork ("track 1", 256);
    for (int i = 2; i < 192; ++i)
        getArtwork ("track " + juce::String (i), 256);
    EXPECT_EQ (getArtworkCacheStats().entries, 192);

    // Asking again for track 0 makes it the most recently used, so track 1 becomes the oldest.
    getArtwork ("track 0", 256);     // used again: now the newest
    getArtwork ("track 192", 256);   // the 193rd picture evicts the oldest, track 1

    EXPECT_EQ (getArtworkCacheStats().entries, 192);
    EXPECT_EQ (getArtworkCacheStats().bytes, (juce::int64) 192 * 256 * 256 * 4);
    EXPECT_TRUE (artworkCacheContains ("track 0", 256));
    EXPECT_FALSE (artworkCacheContains ("track 1", 256));
    EXPECT_TRUE (artworkCacheContains ("track 2", 256));

    clearArtworkCache();
    EXPECT_EQ (getArtworkCacheStats().entries, 0);
    EXPECT_EQ (getArtworkCacheStats().bytes, 0);
    // After clearing, a request draws the picture anew and stores it as the only entry.
    EXPECT_TRUE (getArtwork ("track 0", 256).isValid());
    EXPECT_EQ (getArtworkCacheStats().entries, 1);
}
