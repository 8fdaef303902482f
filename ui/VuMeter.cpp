/*
 * Draws two segmented level bars and keeps repaints small. setLevels clamps each level, compares
 * lit segment counts before and after, and repaints only the rows between them. paint, drawBar and
 * repaintSegments share barArea and one segment geometry, so a change to one must be made in all
 * three. Segments fill the bar exactly: 14 of height s plus 13 gaps of 2 px (26 px).
 */
#include "ui/VuMeter.h"

#include "ui/DjPalette.h"

#include <cmath>

using Role = DjPalette::Role;

VuMeter::VuMeter()
{
    // paint fills every pixel, so the component can be opaque.
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void VuMeter::setLevels (float left, float right)
{
    // A level that is not a number counts as 0 (NaN passes a plain clamp).
    left = std::isfinite (left) ? juce::jlimit (0.0f, 1.2f, left) : 0.0f;
    right = std::isfinite (right) ? juce::jlimit (0.0f, 1.2f, right) : 0.0f;
    if (left == levelL && right == levelR)
        return;

    // The counts come from the old levels before they are overwritten, to find the rows that
    // change.
    const int litL = litSegments (levelL), litR = litSegments (levelR);
    levelL = left;
    levelR = right;
    repaintSegments (true, litL, litSegments (left));
    repaintSegments (false, litR, litSegments (right));
}

juce::Rectangle<float> VuMeter::barArea (bool left) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // The bars are split around a 3 px gap; for a width of 23, each bar is 10 wide and the right
    // one starts at x = 13.
    const float bw = juce::jmin (w, (w - 3.0f) * 0.5f);
    const float rw = juce::jmin (w - bw, (w - 3.0f) * 0.5f);
    return left ? juce::Rectangle<float> { 0.0f, 0.0f, bw, h } : juce::Rectangle<float> { w - rw, 0.0f, rw, h };
}

void VuMeter::repaintSegments (bool left, int litBefore, int litNow)
{
    if (litBefore == litNow)
        return;

    // The segments from the lower count up to the higher one change; paint()
    // draws every pixel of the meter the same whatever the clip, so repainting
    // just their rows gives the picture a whole repaint would.
    const auto area = barArea (left);
    const float s = (area.getHeight() - 26.0f) / (float) numSegments;
    if (area.getWidth() <= 0.0f || s <= 0.0f)
        return;

    const int from = juce::jmin (litBefore, litNow), to = juce::jmax (litBefore, litNow);
    // The top of the highest changed segment and the bottom of the lowest; for from 3 and to 5,
    // these cover segments 3 and 4.
    const float top = area.getBottom() - (s + 2.0f) * (float) to + 2.0f;
    const float bottom = area.getBottom() - (s + 2.0f) * (float) (from + 1) + 2.0f + s;
    repaint (juce::Rectangle<float> (area.getX(), top, area.getWidth(), bottom - top)
                 .getSmallestIntegerContainer().expanded (1));
}

int VuMeter::litSegments (float level)
{
    int lit = 0;
    // A level of 0.5 lights 7 segments, since 7/14 × 0.95 = 0.475 but 8/14 × 0.95 ≈ 0.543.
    for (int k = 0; k < numSegments; ++k)
        if (level >= (float) (k + 1) / (float) numSegments * 0.95f)
            lit = k + 1;
    return lit;
}

void VuMeter::paint (juce::Graphics& g)
{
    g.fillAll (DjPalette::get (Role::meterBackground));
    drawBar (g, barArea (true), levelL);
    drawBar (g, barArea (false), levelR);
}

void VuMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    g.setColour (DjPalette::get (Role::meterBar));
    g.fillRect (area);

    const float s = (area.getHeight() - 26.0f) / (float) numSegments;
    if (s <= 0.0f)
        return;

    const int lit = litSegments (level);
    for (int k = 0; k < numSegments; ++k)
    {
        const bool on = k < lit;
        juce::Colour c;
        // Segments 0 to 8 are low, 9 to 11 mid, and 12 and 13 high.
        if (k <= 8)       c = on ? DjPalette::get (Role::meterLow) : DjPalette::get (Role::meterLowOff);
        else if (k <= 11) c = on ? DjPalette::get (Role::meterMid) : DjPalette::get (Role::meterMidOff);
        else              c = on ? DjPalette::get (Role::meterHigh) : DjPalette::get (Role::meterHighOff);

        g.setColour (c);
        g.fillRoundedRectangle (area.getX(), area.getBottom() - (s + 2.0f) * (float) (k + 1) + 2.0f,
                                area.getWidth(), s, 1.0f);
    }
}
