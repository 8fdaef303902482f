#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Two bars of 14 segments (green, amber, red) for a left and right level of
// 0 to 1.2; a level of 0.95 or more lights every segment.
class VuMeter : public juce::Component
{
public:
    VuMeter();

    void paint (juce::Graphics&) override;

    // Stores both levels clamped to 0..1.2 and repaints only the segments
    // that turn on or off.
    void setLevels (float left, float right);
    // True while either bar lights a segment.
    bool isLit() const { return litSegments (levelL) > 0 || litSegments (levelR) > 0; }

    static void drawBar (juce::Graphics&, juce::Rectangle<float> area, float level);
    // Segments lit by a level.
    static int litSegments (float level);

    float getLevelLeft() const noexcept  { return levelL; }
    float getLevelRight() const noexcept { return levelR; }

    static constexpr int numSegments = 14;

private:
    juce::Rectangle<float> barArea (bool left) const;
    void repaintSegments (bool left, int litBefore, int litNow);

    float levelL = 0.0f, levelR = 0.0f;
};
