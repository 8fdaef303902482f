/*
 * Draws a rotary slider as a knob whose lower 14 px strip holds its name, while the area above
 * holds the outer ring, the track arc, the value arc, the cap and the pointer. The value maps
 * linearly from startAngle to endAngle, which in the framework's angles (0 straight up, growing
 * clockwise) sweeps 1.5 pi through the top.
 */
#include "ui/DjKnob.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

DjKnob::DjKnob (const juce::String& knobName, juce::Colour knobColour)
    : name (knobName), colour (knobColour)
{
    setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    // stopAtEnd is true, so dragging past either end stops there instead of wrapping round to the
    // other end.
    setRotaryParameters (startAngle, endAngle, true);
}

void DjKnob::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth(), h = (float) getHeight();
    // e is the height above the label strip. d is the ring diameter, the smaller of e and the
    // width minus 6. For example, 60 x 74 gives e 60, d 54, centre (30, 30) and radius m 27.
    const float e = h - 14.0f;
    const float d = juce::jmin (e, w) - 6.0f;
    const float cx = w / 2.0f, cy = e / 2.0f;

    // When the component is too small for a ring, only the name is drawn.
    if (d > 0.0f)
    {
        const float m = d / 2.0f;
        g.setColour (DjPalette::get (Role::knobRing));
        g.fillEllipse (cx - m, cy - m, d, d);
        g.setColour (DjPalette::get (Role::knobRingEdge));
        g.drawEllipse (cx - m, cy - m, d, d, 1.5f);

        const auto p = (float) juce::jlimit (0.0, 1.0, valueToProportionOfLength (getValue()));
        // p is clamped to 0..1 so the arc and pointer never leave the sweep. p 0.5 gives 1.25 pi +
        // 0.75 pi = 2 pi, pointing straight up.
        const float a = startAngle + p * (endAngle - startAngle);
        const juce::PathStrokeType stroke (3.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

        // The arcs use radius m - 3, so the 3 px stroke stays inside the ring; they are skipped
        // when that radius would not be positive.
        if (m > 3.0f)
        {
            juce::Path track;
            track.addCentredArc (cx, cy, m - 3.0f, m - 3.0f, 0.0f, startAngle, endAngle, true);
            g.setColour (DjPalette::get (Role::knobTrack));
            g.strokePath (track, stroke);

            juce::Path value;
            value.addCentredArc (cx, cy, m - 3.0f, m - 3.0f, 0.0f, startAngle, a, true);
            g.setColour (colour);
            g.strokePath (value, stroke);
        }

        // The cap radius is 0.36 of the ring diameter (19.44 for d 54), leaving the arcs visible
        // around it.
        const float c = d * 0.72f / 2.0f;
        g.setGradientFill (juce::ColourGradient (DjPalette::get (Role::knobCapTop), cx, cy - c,
                                                 DjPalette::get (Role::knobCapBottom), cx, cy + c, false));
        g.fillEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c);
        g.setColour (DjPalette::get (Role::knobCapEdge));
        g.drawEllipse (cx - c, cy - c, 2.0f * c, 2.0f * c, 1.0f);

        juce::Path pointer;
        pointer.startNewSubPath (cx, cy - c * 0.25f);
        pointer.lineTo (cx, cy - c + 2.0f);
        // The pointer is built pointing straight up, from a quarter of the cap radius to 2 px
        // inside its edge, then rotated by a about the centre.
        pointer.applyTransform (juce::AffineTransform::rotation (a, cx, cy));
        g.setColour (juce::Colours::white.withAlpha (0.95f));
        g.strokePath (pointer, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    g.setColour (DjPalette::get (Role::textSecondary));
    g.setFont (juce::Font (9.5f, juce::Font::bold));
    g.drawText (name, juce::Rectangle<float> (0.0f, e, w, 14.0f), juce::Justification::centred, false);
}
