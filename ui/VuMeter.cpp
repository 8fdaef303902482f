#include "ui/VuMeter.h"

VuMeter::VuMeter()
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
}

void VuMeter::setLevels (float left, float right)
{
    left = juce::jlimit (0.0f, 1.2f, left);
    right = juce::jlimit (0.0f, 1.2f, right);
    if (left == levelL && right == levelR)
        return;

    const int litL = litSegments (levelL), litR = litSegments (levelR);
    levelL = left;
    levelR = right;
    repaintSegments (true, litL, litSegments (left));
    repaintSegments (false, litR, litSegments (right));
}

juce::Rectangle<float> VuMeter::barArea (bool left) const
{
    const auto w = (float) getWidth(), h = (float) getHeight();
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
    const float top = area.getBottom() - (s + 2.0f) * (float) to + 2.0f;
    const float bottom = area.getBottom() - (s + 2.0f) * (float) (from + 1) + 2.0f + s;
    repaint (juce::Rectangle<float> (area.getX(), top, area.getWidth(), bottom - top)
                 .getSmallestIntegerContainer().expanded (1));
}

int VuMeter::litSegments (float level)
{
    int lit = 0;
    for (int k = 0; k < numSegments; ++k)
        if (level >= (float) (k + 1) / (float) numSegments * 0.95f)
            lit = k + 1;
    return lit;
}

void VuMeter::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (16, 17, 21));
    drawBar (g, barArea (true), levelL);
    drawBar (g, barArea (false), levelR);
}

void VuMeter::drawBar (juce::Graphics& g, juce::Rectangle<float> area, float level)
{
    if (area.getWidth() <= 0.0f || area.getHeight() <= 0.0f)
        return;

    g.setColour (juce::Colour (24, 27, 34));
    g.fillRect (area);

    const float s = (area.getHeight() - 26.0f) / (float) numSegments;
    if (s <= 0.0f)
        return;

    const int lit = litSegments (level);
    for (int k = 0; k < numSegments; ++k)
    {
        const bool on = k < lit;
        juce::Colour c;
        if (k <= 8)       c = on ? juce::Colour (46, 196, 182) : juce::Colour (15, 45, 40);
        else if (k <= 11) c = on ? juce::Colour (255, 159, 28) : juce::Colour (65, 45, 15);
        else              c = on ? juce::Colour (255, 51, 75)  : juce::Colour (60, 20, 25);

        g.setColour (c);
        g.fillRoundedRectangle (area.getX(), area.getBottom() - (s + 2.0f) * (float) (k + 1) + 2.0f,
                                area.getWidth(), s, 1.0f);
    }
}
