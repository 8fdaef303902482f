/*
 * Paints a preferences tab button in one of two ways. Usually DjButton paints it. When the icon is
 * shown and the text does not fit beside it, the button paints its own frame and stacks the icon
 * above a smaller text. fitsBesideIcon makes that choice by measuring the text at the button's own
 * font size.
 */
#include "preferences/SettingsTabButton.h"

bool SettingsTabButton::fitsBesideIcon() const
{
    const juce::Font font (getFontSize(), juce::Font::bold);
    // Adds up a row of 4 px padding, the icon, a 5 px gap, the bold text width and 4 px padding.
    // For example, a 16 px icon and 45 px of text need 74 px, so a 68 px button switches to the
    // stacked form.
    return 4.0f + getIconSize() + 5.0f + font.getStringWidthFloat (getText()) + 4.0f <= (float) getWidth();
}

void SettingsTabButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // Without an icon or text there is nothing to stack, so DjButton paints it as usual.
    if (! isIconShown() || getText().isEmpty() || fitsBesideIcon())
    {
        DjButton::paintButton (g, highlighted, down);
        return;
    }

    // The frame alone (no text, no icon), then the icon over the text.
    auto c = getBackgroundColour();
    // Pressed takes precedence over hovered, so a held button is always darkened, never
    // brightened.
    if (down)
        c = c.darker (0.18f);
    else if (highlighted)
        c = c.brighter (0.12f);
    const auto body = getLocalBounds().toFloat().reduced (1.0f);
    g.setColour (c);
    g.fillRoundedRectangle (body, getCornerRadius());
    g.setColour (outlineColourFor (c, highlighted));
    g.drawRoundedRectangle (body, getCornerRadius(), 1.0f);

    // The icon is capped at 12 px. The font starts at no more than 9.5 and shrinks in 0.5 steps
    // while the text is wider than the button minus 6. It stops at 7.5 even if the text still does
    // not fit.
    const float iconSize = juce::jmin (getIconSize(), 12.0f);
    const float textWidth = (float) getWidth() - 6.0f;
    juce::Font font (juce::jmin (getFontSize(), 9.5f), juce::Font::bold);
    while (font.getHeight() > 7.5f && font.getStringWidthFloat (getText()) > textWidth)
        font.setHeight (font.getHeight() - 0.5f);

    const float textHeight = font.getHeight() + 1.0f;
    // Centres the whole stack vertically: the icon, a 2 px gap, then a text line one pixel taller
    // than the font.
    const float top = ((float) getHeight() - (iconSize + 2.0f + textHeight)) / 2.0f;
    LucideIcons::drawIcon (g, getIcon(), { ((float) getWidth() - iconSize) / 2.0f, top, iconSize, iconSize },
                           getIconColour(), 1.6f, false);
    g.setColour (getTextColour());
    g.setFont (font);
    g.drawText (getText(), juce::Rectangle<float> (3.0f, top + iconSize + 2.0f, textWidth, textHeight),
                juce::Justification::centred, false);
}
