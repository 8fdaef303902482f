/*
 * Checks DjLookAndFeel's slider and button drawing through its static size helpers, its slider
 * layout and its draw methods, drawing into offscreen images and reading back pixels. Cap sizes
 * follow the control's size, and layouts without a text box pull the track in so that caps stay
 * inside the bounds. Linear bar styles draw nothing, and button fills darken when pressed and
 * brighten when hovered.
 */
#include "ui/DjLookAndFeel.h"

#include <gtest/gtest.h>

TEST (DjLookAndFeel, CapSizesFollowTheControlSize)
{
    // These pairs pin down the helpers: a fader cap is 32 wide at width 40 and 16 at width 20. A
    // crossfader cap is 16 high at height 20 but only 22 at height 40.
    EXPECT_EQ (DjLookAndFeel::faderCapWidth (40), 32.0f);
    EXPECT_EQ (DjLookAndFeel::faderCapWidth (20), 16.0f);
    EXPECT_EQ (DjLookAndFeel::crossfaderCapHeight (20), 16.0f);
    EXPECT_EQ (DjLookAndFeel::crossfaderCapHeight (40), 22.0f);
}

TEST (DjLookAndFeel, SliderLayoutsKeepTheCapsInsideWithoutATextBox)
{
    DjLookAndFeel lf;
    juce::Slider crossfader (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    crossfader.setBounds (0, 0, 200, 40);
    const auto h = lf.getSliderLayout (crossfader);
    // With no text box the full height stays in use. 16 px come off each end of the track, leaving
    // 168 of 200.
    EXPECT_EQ (h.sliderBounds, juce::Rectangle<int> (16, 0, 168, 40));
    EXPECT_TRUE (h.textBoxBounds.isEmpty());

    juce::Slider fader (juce::Slider::LinearVertical, juce::Slider::NoTextBox);
    fader.setBounds (0, 0, 40, 200);
    // A vertical fader loses 12 px at the top and bottom, leaving 176 of 200.
    EXPECT_EQ (lf.getSliderLayout (fader).sliderBounds, juce::Rectangle<int> (0, 12, 40, 176));

    juce::Slider tiny (juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    tiny.setBounds (0, 0, 20, 10);
    // When the end insets are larger than a 20 px slider, the track width comes out as 0, not
    // negative.
    EXPECT_EQ (lf.getSliderLayout (tiny).sliderBounds.getWidth(), 0);

    // The slider colour ids resolve to the look's own colours rather than the framework defaults.
    EXPECT_EQ (lf.findColour (juce::Slider::backgroundColourId), juce::Colour (12, 13, 16));
    EXPECT_EQ (lf.findColour (juce::Slider::thumbColourId), juce::Colour (220, 225, 235));
    EXPECT_EQ (lf.findColour (juce::Slider::trackColourId), juce::Colour (30, 34, 44));
}

TEST (DjLookAndFeel, DrawsFaderCapAtThePositionAndNothingForBarStyles)
{
    DjLookAndFeel lf;
    juce::Slider slider;

    juce::Image image (juce::Image::ARGB, 40, 200, true);
    {
        juce::Graphics g (image);
        // Slider position 100 within a 200 px high area, so the cap is drawn around y = 100.
        lf.drawLinearSlider (g, 0, 0, 40, 200, 100.0f, 0, 0, juce::Slider::LinearVertical, slider);
    }
    // Cap line (white at 0.95) across the cap at the slider position.
    EXPECT_GT (image.getPixelAt (20, 100).getBrightness(), 0.6f);
    // Five pixels below the cap line lies the cap body, which is dark.
    EXPECT_LT (image.getPixelAt (20, 105).getBrightness(), 0.35f) << "the cap body is dark";
    // The cap is 32 wide: x 4..36; outside it at the cap's height only the track shows.
    EXPECT_EQ (image.getPixelAt (2, 95).getAlpha(), 0);
    EXPECT_GT (image.getPixelAt (6, 95).getAlpha(), 200);

    juce::Image bar (juce::Image::ARGB, 40, 200, true);
    {
        juce::Graphics g (bar);
        // The LinearBar style draws nothing: every pixel sampled on a 5 px grid stays fully
        // transparent.
        lf.drawLinearSlider (g, 0, 0, 40, 200, 100.0f, 0, 0, juce::Slider::LinearBar, slider);
    }
    for (int y = 0; y < 200; y += 5)
        for (int x = 0; x < 40; x += 5)
            ASSERT_EQ (bar.getPixelAt (x, y).getAlpha(), 0);
}

TEST (DjLookAndFeel, KnobHasItsRadiusHubAndPointer)
{
    DjLookAndFeel lf;
    juce::Slider slider;
    juce::Image image (juce::Image::ARGB, 60, 40, true);
    {
        juce::Graphics g (image);
        // Pointer straight up: start angle 0, position 0.
        lf.drawRotarySlider (g, 0, 0, 60, 40, 0.0f, 0.0f, 6.0f, slider);
    }
    // Radius 16.8 around (30,20): inside at 15 px to the side, outside at 19.
    EXPECT_GT (image.getPixelAt (30 - 15, 20).getAlpha(), 200);
    // Samples 15 and 19 px left of the centre (30, 20) lie either side of the 16.8 radius.
    EXPECT_EQ (image.getPixelAt (30 - 19, 20).getAlpha(), 0);
    // Pointer reaches 0.75 r = 12.6 above the centre, white.
    EXPECT_GT (image.getPixelAt (30, 20 - 10).getBrightness(), 0.8f);
    // Hub (20,22,28) at the centre's side, radius 4.7.
    const auto hub = image.getPixelAt (30 + 3, 20);
    // The pixel 3 px right of centre falls inside the hub, so its red and blue must be within 4 of
    // the hub colour.
    EXPECT_NEAR (hub.getRed(), 20, 4);
    EXPECT_NEAR (hub.getBlue(), 28, 4);
}

TEST (DjLookAndFeel, ButtonBackgroundDarkensWhenDownAndBrightensWhenHovered)
{
    DjLookAndFeel lf;
    juce::TextButton button;
    button.setBounds (0, 0, 40, 20);
    const juce::Colour base (80, 90, 100);

    auto fillAt = [&] (bool highlighted, bool down)
    {
        juce::Image image (juce::Image::ARGB, 40, 20, true);
        juce::Graphics g (image);
        // Draws only the background for the given hover and press state and reads the centre
        // pixel.
        lf.drawButtonBackground (g, button, base, highlighted, down);
        return image.getPixelAt (20, 10);
    };
    EXPECT_EQ (fillAt (false, false), base);
    EXPECT_EQ (fillAt (false, true), base.darker (0.2f));
    EXPECT_EQ (fillAt (true, false), base.brighter (0.15f));
    // Press takes precedence over hover: when both are set the fill is the pressed darker(0.2),
    // not a brightened shade.
    EXPECT_EQ (fillAt (true, true), base.darker (0.2f));
}
