/*
 * Implements the flat button: each setter stores its value and repaints, and paintButton draws the
 * rounded body and outline, then the text alone, the icon followed by the text, or the icon alone.
 * A right or ctrl press goes to onRightClick and is kept from the framework's press and click
 * handling. The rightPressActive flag carries that press through mouseDown, mouseDrag, mouseUp and
 * focusGained. paint draws the face through the framework, then adds a focus ring on top.
 */
#include "ui/DjButton.h"
#include "ui/ButtonKeyboard.h"

#include <utility>

DjButton::DjButton (const juce::String& name) : juce::Button (name)
{
    ButtonKeyboard::leaveToWindow (*this);
}

void DjButton::setText (const juce::String& newText)      { text = newText; repaint(); }
void DjButton::setFontSize (float newSize)                { fontSize = newSize; repaint(); }
void DjButton::setCornerRadius (float newRadius)          { cornerRadius = newRadius; repaint(); }

void DjButton::setIcon (LucideIcons::IconType newIcon, float size)
{
    icon = newIcon;
    showIcon = true;
    iconSize = size;
    repaint();
}

void DjButton::setColours (juce::Colour background, juce::Colour textCol, juce::Colour iconCol, juce::Colour border)
{
    backgroundColour = background;
    textColour = textCol;
    iconColour = iconCol;
    borderColour = border;
    repaint();
}

void DjButton::mouseDown (const juce::MouseEvent& e)
{
    // The flag is set only when an action exists, so a right press on a button without one is an
    // ordinary press. On a disabled button the press is still held back, but the action does not
    // run.
    rightPressActive = isRightClick (e.mods) && onRightClick != nullptr;
    if (rightPressActive)
    {
        // Should the button hold the keyboard focus (a subclass may want
        // it), the framework's focus handling has already shown it as
        // pressed (which would make the release a click): undo that.
        showNotPressed();
        if (isEnabled())
            onRightClick();
        return;
    }
    juce::Button::mouseDown (e);
}

void DjButton::mouseDrag (const juce::MouseEvent& e)
{
    if (rightPressActive)
        return;
    juce::Button::mouseDrag (e);
}

void DjButton::mouseUp (const juce::MouseEvent& e)
{
    // std::exchange clears the flag as it reads it, so the next press starts fresh and this
    // release is never handed to the framework as a click.
    if (std::exchange (rightPressActive, false))
    {
        showNotPressed();
        return;
    }
    juce::Button::mouseUp (e);
}

void DjButton::focusGained (FocusChangeType cause)
{
    juce::Button::focusGained (cause);
    // Focus can arrive during the diverted press, and the framework's handling may show the button
    // as pressed again, so the state is reset once more.
    if (rightPressActive)
        showNotPressed();
}

void DjButton::showNotPressed()
{
    // buttonOver when the pointer is over the button or one of its children and the button is
    // enabled, otherwise buttonNormal, so the diverted press never leaves the down state behind.
    setState (isMouseOver (true) && isEnabled() ? buttonOver : buttonNormal);
}

juce::Colour DjButton::outlineColourFor (juce::Colour body, bool highlighted) const
{
    // A transparent border derives the outline from the body fill, 0.2 brighter. Hovering
    // brightens it a further 0.25.
    auto o = borderColour.isTransparent() ? body.brighter (0.2f) : borderColour;
    return highlighted ? o.brighter (0.25f) : o;
}

float DjButton::iconLeftWithText() const
{
    const float tw = textFont().getStringWidthFloat (text);
    // Centres the group of icon, 5 px gap and text. For example, width 100, icon 15 and text 40
    // give (100 - 60) / 2 = 20. When the group is wider than the button, the edge is clamped to 4
    // so the icon stays visible: width 50 gives -5, which becomes 4.
    return juce::jmax (4.0f, ((float) getWidth() - (iconSize + 5.0f + tw)) / 2.0f);
}

void DjButton::paint (juce::Graphics& g)
{
    // Button::paint draws the face through paintButton; the ring is stroked over it, following the
    // rounded corners.
    juce::Button::paint (g);
    if (! hasKeyboardFocus (false))
        return;
    const auto bounds = getLocalBounds().toFloat().reduced (0.5f);
    g.setColour (DjPalette::get (DjPalette::Role::buttonKeyboardFocus).withAlpha (0.8f));
    g.drawRoundedRectangle (bounds, cornerRadius + 0.5f, 1.5f);
}

void DjButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    auto c = backgroundColour;
    // A pressed state wins over hovering, so a held button looks darker even with the pointer on
    // it.
    if (down)
        c = c.darker (0.18f);
    else if (highlighted)
        c = c.brighter (0.12f);

    const auto bounds = getLocalBounds().toFloat();
    // The body is inset 1 px so its 1 px outline lies inside the bounds, but never by more than
    // half a side. A button 1 px wide is inset 0.5, not given a negative size.
    const auto body = bounds.reduced (juce::jmin (1.0f, bounds.getWidth() * 0.5f),
                                      juce::jmin (1.0f, bounds.getHeight() * 0.5f));
    g.setColour (c);
    g.fillRoundedRectangle (body, cornerRadius);
    g.setColour (outlineColourFor (c, highlighted));
    g.drawRoundedRectangle (body, cornerRadius, 1.0f);

    const auto font = textFont();

    if (! showIcon)
    {
        g.setColour (textColour);
        g.setFont (font);
        g.drawText (text, getLocalBounds(), juce::Justification::centred, false);
        return;
    }

    if (text.isNotEmpty())
    {
        const float tw = font.getStringWidthFloat (text);
        const float iconLeft = iconLeftWithText();
        const float iconTop = ((float) getHeight() - iconSize) / 2.0f;
        LucideIcons::drawIcon (g, icon, { iconLeft, iconTop, iconSize, iconSize }, iconColour, 1.8f, false);

        g.setColour (textColour);
        g.setFont (font);
        // The text box starts 5 px after the icon and gets 8 px beyond the measured width, so
        // rounding does not cut the text. The icon and the text share the vertical centre.
        g.drawText (text, juce::Rectangle<float> (iconLeft + iconSize + 5.0f, 0.0f, tw + 8.0f, (float) getHeight()),
                    juce::Justification::centredLeft, false);
        return;
    }

    // Icon only: centred on the button.
    LucideIcons::drawIcon (g, icon, juce::Rectangle<float> (iconSize, iconSize).withCentre (bounds.getCentre()),
                           iconColour, 1.8f, false);
}
