/*
 * Checks DjButton's drawing rules without a window by painting into images and calling its layout
 * helpers. It covers the default sizes and colours, the body colour for each hover and press state
 * (read back from pixels), the outline derived from a transparent border, and where the icon sits
 * beside a caption.
 */
#include "ui/DjButton.h"

#include <gtest/gtest.h>

namespace
{
    // Paints into a new ARGB image of the button's own size, cleared to transparent, so that
    // single pixels can be read back for a given hover and press state.
    juce::Image paint (DjButton& b, bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, b.getWidth(), b.getHeight(), true);
        juce::Graphics g (image);
        b.paintButton (g, highlighted, down);
        return image;
    }
}

TEST (DjButton, DefaultsAndSetters)
{
    DjButton b ("name");
    EXPECT_FALSE (b.isIconShown());
    EXPECT_EQ (b.getIconSize(), 15.0f);
    EXPECT_EQ (b.getCornerRadius(), 6.0f);
    EXPECT_EQ (b.getFontSize(), 11.5f);
    EXPECT_EQ (b.getBackgroundColour(), juce::Colour (24, 26, 34));
    EXPECT_EQ (b.getIconColour(), juce::Colour (156, 163, 175));
    EXPECT_EQ (b.getBorderColour(), juce::Colour (38, 43, 56));

    b.setIcon (LucideIcons::IconType::Zap, 12.0f);
    EXPECT_TRUE (b.isIconShown());
    EXPECT_EQ (b.getIcon(), LucideIcons::IconType::Zap);
    EXPECT_EQ (b.getIconSize(), 12.0f);
}

TEST (DjButton, BodyColourByState)
{
    DjButton b ({});
    b.setBounds (0, 0, 60, 24);
    b.setColours (juce::Colour (80, 90, 100), juce::Colours::white, juce::Colours::white, juce::Colour (1, 2, 3));
    // Pixel (4, 4) is read as the body fill. A plain body shows the fill unchanged, a pressed one
    // is darker by 0.18, and a hovered one is brighter by 0.12.
    EXPECT_EQ (paint (b, false, false).getPixelAt (4, 4), juce::Colour (80, 90, 100));
    EXPECT_EQ (paint (b, false, true).getPixelAt (4, 4), juce::Colour (80, 90, 100).darker (0.18f));
    EXPECT_EQ (paint (b, true, false).getPixelAt (4, 4), juce::Colour (80, 90, 100).brighter (0.12f));
}

TEST (DjButton, TransparentBorderDerivesTheOutlineFromTheFill)
{
    DjButton b ({});
    const juce::Colour fill (40, 50, 60);
    b.setColours (fill, juce::Colours::white, juce::Colours::white, juce::Colours::transparentBlack);
    // With a transparent border the outline is the fill brightened by 0.2, and highlighting
    // brightens that by a further 0.25. Any other border colour, such as (9, 9, 9), is used as
    // given.
    EXPECT_EQ (b.outlineColourFor (fill, false), fill.brighter (0.2f));
    EXPECT_EQ (b.outlineColourFor (fill, true), fill.brighter (0.2f).brighter (0.25f));

    b.setColours (fill, juce::Colours::white, juce::Colours::white, juce::Colour (9, 9, 9));
    EXPECT_EQ (b.outlineColourFor (fill, false), juce::Colour (9, 9, 9));
}

TEST (DjButton, IconWithTextIsCentredAsAGroupButNeverCloserThan4px)
{
    DjButton b ({});
    b.setIcon (LucideIcons::IconType::CircleDot, 12.0f);
    b.setText ("REC");
    b.setBounds (0, 0, 78, 28);
    const float tw = juce::Font (11.5f, juce::Font::bold).getStringWidthFloat ("REC");
    // The icon, a 5 px gap and the text are centred as one group: left = (78 − (12 + 5 + tw)) / 2.
    // When the caption is wider than the button, the left edge stops at 4 rather than going lower.
    EXPECT_FLOAT_EQ (b.iconLeftWithText(), (78.0f - (12.0f + 5.0f + tw)) / 2.0f);

    b.setText ("A much longer caption than the button");
    EXPECT_FLOAT_EQ (b.iconLeftWithText(), 4.0f);
}
