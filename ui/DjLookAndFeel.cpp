/*
 * Draws the performance controls' hardware look. getSliderLayout trims the ends of linear sliders
 * so the cap, centred on the thumb position, stays inside the component at both extremes.
 * drawLinearSlider draws only the vertical fader and the horizontal crossfader; other linear
 * styles draw nothing. drawRotarySlider draws a gradient body with a pointer and a hub.
 */
#include "ui/DjLookAndFeel.h"

#include "ui/DjPalette.h"

#include <cmath>

using Role = DjPalette::Role;

DjLookAndFeel::DjLookAndFeel()
{
    setColour (juce::Slider::backgroundColourId, DjPalette::get (Role::windowBackground));
    setColour (juce::Slider::thumbColourId, DjPalette::get (Role::faderThumb));
    setColour (juce::Slider::trackColourId, DjPalette::get (Role::faderTrack));
}

// Same shading scheme as DjButton with stronger steps: pressed 0.2 darker, hover 0.15 brighter, 5
// px corners, outline 0.25 brighter than the fill. The body inset is capped at half a side.
void DjLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& background,
                                          bool highlighted, bool down)
{
    auto c = background;
    if (down)
        c = background.darker (0.2f);
    else if (highlighted)
        c = background.brighter (0.15f);

    const auto area = button.getLocalBounds().toFloat().reduced (juce::jmin (1.0f, button.getWidth() * 0.5f),
                                                                 juce::jmin (1.0f, button.getHeight() * 0.5f));
    g.setColour (c);
    g.fillRoundedRectangle (area, 5.0f);
    g.setColour (c.brighter (0.25f));
    g.drawRoundedRectangle (area, 5.0f, 1.0f);
}

void DjLookAndFeel::drawLinearSlider (juce::Graphics& g, int xi, int yi, int widthi, int heighti,
                                      float sliderPos, float, float,
                                      juce::Slider::SliderStyle style, juce::Slider&)
{
    const float x = (float) xi, y = (float) yi, width = (float) widthi, height = (float) heighti;

    if (style == juce::Slider::LinearVertical)
    {
        // sliderPos is the thumb's pixel position along the track. The slot is 6 px wide and
        // centred horizontally, and the centre mark reaches 4 px beyond it on each side (14 px in
        // all).
        const float tx = x + (width - 6.0f) * 0.5f;
        g.setColour (DjPalette::get (Role::faderSlot));
        g.fillRoundedRectangle (tx, y, 6.0f, height, 3.0f);
        g.setColour (DjPalette::get (Role::faderSlotEdge));
        g.drawRoundedRectangle (tx, y, 6.0f, height, 3.0f, 1.0f);

        g.setColour (DjPalette::get (Role::faderCentreMark));
        g.fillRect (tx - 4.0f, y + height * 0.5f - 0.75f, 14.0f, 1.5f);

        const float cw = faderCapWidth (widthi);
        const float cx = x + (width - cw) * 0.5f;
        // The 18 px cap is centred on sliderPos, with a shadow 2 px below it and a white line at
        // sliderPos itself marking the exact value, 4 px in from each side of the cap.
        const float cy = sliderPos - 9.0f;

        g.setColour (juce::Colours::black.withAlpha (0.6f));
        g.fillRoundedRectangle (cx, cy + 2.0f, cw, 18.0f, 3.0f);

        juce::ColourGradient body (DjPalette::get (Role::faderCapTop), cx, cy, DjPalette::get (Role::faderCapBottom), cx, cy + 18.0f, false);
        body.addColour (0.5, DjPalette::get (Role::faderCapMiddle));
        g.setGradientFill (body);
        g.fillRoundedRectangle (cx, cy, cw, 18.0f, 3.0f);

        g.setColour (DjPalette::get (Role::faderCapEdge));
        g.drawRoundedRectangle (cx, cy, cw, 18.0f, 3.0f, 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.95f));
        g.fillRect (cx + 4.0f, sliderPos - 0.75f, cw - 8.0f, 1.5f);
    }
    else if (style == juce::Slider::LinearHorizontal)
    {
        const float ty = y + (height - 6.0f) * 0.5f;
        g.setColour (DjPalette::get (Role::crossfaderSlot));
        g.fillRoundedRectangle (x, ty, width, 6.0f, 3.0f);
        g.setColour (DjPalette::get (Role::crossfaderSlotEdge));
        g.drawRoundedRectangle (x, ty, width, 6.0f, 3.0f, 1.0f);

        g.setColour (DjPalette::get (Role::crossfaderCentreMark));
        g.fillRect (x + width * 0.5f - 0.75f, ty - 4.0f, 1.5f, 14.0f);

        const float ch = crossfaderCapHeight (heighti);
        const float cy = y + (height - ch) * 0.5f;
        // The crossfader cap is 28 px wide and centred on sliderPos, so its white line, 3 px in
        // from top and bottom, marks the exact position.
        const float cx = sliderPos - 14.0f;

        g.setColour (juce::Colours::black.withAlpha (0.7f));
        g.fillRoundedRectangle (cx, cy + 2.0f, 28.0f, ch, 3.0f);

        juce::ColourGradient body (DjPalette::get (Role::crossfaderCapTop), cx, cy, DjPalette::get (Role::crossfaderCapBottom), cx, cy + ch, false);
        body.addColour (0.5, DjPalette::get (Role::crossfaderCapMiddle));
        g.setGradientFill (body);
        g.fillRoundedRectangle (cx, cy, 28.0f, ch, 3.0f);

        g.setColour (DjPalette::get (Role::crossfaderCapEdge));
        g.drawRoundedRectangle (cx, cy, 28.0f, ch, 3.0f, 1.0f);

        g.setColour (juce::Colours::white.withAlpha (0.95f));
        g.fillRect (sliderPos - 0.75f, cy + 3.0f, 1.5f, ch - 6.0f);
    }
}

void DjLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height,
                                      float sliderPos, float startAngle, float endAngle, juce::Slider&)
{
    const float cx = (float) x + (float) width * 0.5f;
    const float cy = (float) y + (float) height * 0.5f;
    const float r = (float) juce::jmin (width, height) * 0.42f;

    juce::ColourGradient body (DjPalette::get (Role::rotaryBodyTop), cx, cy - r, DjPalette::get (Role::rotaryBodyBottom), cx, cy + r, false);
    g.setGradientFill (body);
    g.fillEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r);

    g.setColour (DjPalette::get (Role::rotaryEdge));
    g.drawEllipse (cx - r, cy - r, 2.0f * r, 2.0f * r, 1.5f);

    // x uses sin and y uses minus cos, so angle 0 points straight up and grows clockwise; pi / 2
    // points right. The pointer reaches 0.75 of the radius.
    const float angle = startAngle + sliderPos * (endAngle - startAngle);
    g.setColour (juce::Colours::white.withAlpha (0.95f));
    g.drawLine (cx, cy, cx + 0.75f * r * std::sin (angle), cy - 0.75f * r * std::cos (angle), 2.0f);

    // The hub, 0.28 of the radius, is drawn after the pointer and covers its inner end.
    const float r2 = 0.28f * r;
    g.setColour (DjPalette::get (Role::rotaryHub));
    g.fillEllipse (cx - r2, cy - r2, 2.0f * r2, 2.0f * r2);
    g.setColour (DjPalette::get (Role::rotaryHubEdge));
    g.drawEllipse (cx - r2, cy - r2, 2.0f * r2, 2.0f * r2, 1.0f);
}

juce::Slider::SliderLayout DjLookAndFeel::getSliderLayout (juce::Slider& slider)
{
    const auto style = slider.getSliderStyle();
    auto bounds = slider.getLocalBounds();

    if (style == juce::Slider::LinearHorizontal)
    {
        juce::Slider::SliderLayout layout;
        // The inset of 16 is at least half the 28 px crossfader cap, so with sliderPos at the
        // track's left end (x 16) the cap spans 2 to 30. The cap at half the width keeps a narrow
        // slider from trimming to a negative size: width 20 gives inset 10 and a track of 0.
        const int inset = juce::jmin (16, bounds.getWidth() / 2);
        layout.sliderBounds = bounds.withTrimmedLeft (inset).withTrimmedRight (inset);
        return layout;
    }

    if (style == juce::Slider::LinearVertical)
    {
        juce::Slider::SliderLayout layout;
        // The inset of 12 covers half the 18 px fader cap (9) plus its 2 px shadow at the bottom
        // end. The returned layout has no text box area.
        const int inset = juce::jmin (12, bounds.getHeight() / 2);
        layout.sliderBounds = bounds.withTrimmedTop (inset).withTrimmedBottom (inset);
        return layout;
    }

    return juce::LookAndFeel_V4::getSliderLayout (slider);
}
