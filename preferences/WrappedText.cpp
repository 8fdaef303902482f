/*
 * Draws a paragraph that is word-wrapped to the component's width, from the top left, and reports
 * the height it needs at a given width. Both paint and heightForWidth build a fresh TextLayout
 * through layoutFor.
 */
#include "preferences/WrappedText.h"

WrappedText::WrappedText (float size, DjPalette::Role role) : fontSize (size), colour (role)
{
    setInterceptsMouseClicks (false, false);
}

void WrappedText::setText (const juce::String& newText)
{
    // An unchanged text skips the repaint.
    if (newText == text)
        return;
    text = newText;
    repaint();
}

juce::TextLayout WrappedText::layoutFor (float width) const
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.setJustification (juce::Justification::topLeft);
    s.append (text, juce::Font (fontSize), DjPalette::get (colour));
    juce::TextLayout layout;
    // Clamped to at least 1 so that an unsized component still gets a layout.
    layout.createLayout (s, juce::jmax (1.0f, width));
    return layout;
}

int WrappedText::heightForWidth (int width) const
{
    // Rounded up so that a fractional last line, for example 37.4, becomes 38 instead of being cut
    // off.
    return (int) std::ceil (layoutFor ((float) width).getHeight());
}

void WrappedText::paint (juce::Graphics& g)
{
    layoutFor ((float) getWidth()).draw (g, getLocalBounds().toFloat());
}
