#include "ui/LucideIcons.h"

#include <gtest/gtest.h>

using Icon = LucideIcons::IconType;

namespace
{
    juce::Image drawn (Icon icon, juce::Rectangle<float> bounds, float stroke, bool filled, int w = 48, int h = 48)
    {
        juce::Image image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        LucideIcons::drawIcon (g, icon, bounds, juce::Colours::white, stroke, filled);
        return image;
    }

    juce::Rectangle<int> inkBounds (const juce::Image& image)
    {
        juce::Rectangle<int> r;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (image.getPixelAt (x, y).getAlpha() > 20)
                    r = r.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : r.getUnion ({ x, y, 1, 1 });
        return r;
    }
}

TEST (LucideIcons, EveryIconHasAPathInsideTheGrid)
{
    for (int i = 0; i < LucideIcons::numIcons; ++i)
    {
        const auto path = LucideIcons::createIconPath ((Icon) i);
        ASSERT_FALSE (path.isEmpty()) << i;
        const auto b = path.getBounds();
        EXPECT_GE (b.getX(), 0.0f) << i;
        EXPECT_GE (b.getY(), 0.0f) << i;
        EXPECT_LE (b.getRight(), 24.0f) << i;
        EXPECT_LE (b.getBottom(), 24.0f) << i;
    }
    EXPECT_TRUE (LucideIcons::createIconPath ((Icon) LucideIcons::numIcons).isEmpty());
    EXPECT_TRUE (LucideIcons::createIconPath ((Icon) -1).isEmpty());
}

TEST (LucideIcons, KnownGeometry)
{
    EXPECT_EQ (LucideIcons::createIconPath (Icon::Play).getBounds(), juce::Rectangle<float> (6, 4, 14, 16));
    EXPECT_EQ (LucideIcons::createIconPath (Icon::Disc).getBounds(), juce::Rectangle<float> (2, 2, 20, 20));
    EXPECT_EQ (LucideIcons::createIconPath (Icon::Minus).getBounds(), juce::Rectangle<float> (5, 12, 14, 0));
    EXPECT_EQ (LucideIcons::createIconPath (Icon::Check).getBounds(), juce::Rectangle<float> (4, 6.5f, 16, 11));
    // The gear reaches radius 10 at angle 0 +- 0.16.
    const auto gear = LucideIcons::createIconPath (Icon::Settings).getBounds();
    EXPECT_NEAR (gear.getRight(), 12.0f + 10.0f * std::cos (0.16f), 1e-3f);
}

TEST (LucideIcons, FitsTheShorterSideAndCentres)
{
    // 48x24 bounds: scale 1, 12 px in from each side. The Disc spans 2..22.
    const auto ink = inkBounds (drawn (Icon::Disc, { 0, 0, 48, 24 }, 1.0f, false, 48, 24));
    EXPECT_NEAR (ink.getX(), 12 + 2 - 1, 1);
    EXPECT_NEAR (ink.getRight(), 12 + 22 + 1, 1);
    EXPECT_NEAR (ink.getY(), 2 - 1, 1);
}

TEST (LucideIcons, EmptyBoundsAndUnknownIconsDrawNothing)
{
    EXPECT_TRUE (inkBounds (drawn (Icon::Disc, { 4, 4, 0, 20 }, 2.0f, true)).isEmpty());
    EXPECT_TRUE (inkBounds (drawn ((Icon) 40, { 0, 0, 48, 48 }, 2.0f, true)).isEmpty());
}

TEST (LucideIcons, FilledIconsAndStrokeScaling)
{
    // Play is always filled: its centre is covered even when not asked to fill.
    EXPECT_GT (drawn (Icon::Play, { 0, 0, 48, 48 }, 1.0f, false).getPixelAt (22, 24).getAlpha(), 200);
    // Disc stroked leaves the ring between r 3 and r 10 empty; filled covers it.
    EXPECT_EQ (drawn (Icon::Disc, { 0, 0, 48, 48 }, 1.0f, false).getPixelAt (24, 10).getAlpha(), 0);
    EXPECT_GT (drawn (Icon::Disc, { 0, 0, 48, 48 }, 1.0f, true).getPixelAt (24, 10).getAlpha(), 200);
    // YouTube: the triangle is a hole in the filled body.
    const auto yt = drawn (Icon::YouTube, { 0, 0, 48, 48 }, 1.0f, true);
    EXPECT_EQ (yt.getPixelAt (25, 24).getAlpha(), 0);
    EXPECT_GT (yt.getPixelAt (8, 24).getAlpha(), 200);

    // The stroke scales with the icon: a Minus at 48 px with stroke 2 is about 4 px thick.
    const auto thick = inkBounds (drawn (Icon::Minus, { 0, 0, 48, 48 }, 2.0f, false));
    EXPECT_NEAR (thick.getHeight(), 4, 1);
    const auto thin = inkBounds (drawn (Icon::Minus, { 0, 0, 12, 12 }, 1.8f, false));
    EXPECT_LE (thin.getHeight(), 2);
}
