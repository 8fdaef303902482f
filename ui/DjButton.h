#pragma once

#include "ui/DjPalette.h"
#include "ui/LucideIcons.h"

#include <juce_gui_basics/juce_gui_basics.h>

// The flat, rounded button of every view: a text, an icon, or an icon
// followed by a text, in its own four colours, with an optional right-click
// action. A click on it leaves the keys where they were; Tab reaches it and
// Space or Return press it then (ButtonKeyboard).
class DjButton : public juce::Button
{
public:
    explicit DjButton (const juce::String& name);

    void setText (const juce::String& newText);
    void setIcon (LucideIcons::IconType newIcon, float size);
    void setColours (juce::Colour background, juce::Colour textCol, juce::Colour iconCol, juce::Colour border);
    void setFontSize (float newSize);
    void setCornerRadius (float newRadius);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void focusGained (FocusChangeType) override;
    void paintButton (juce::Graphics&, bool highlighted, bool down) override;
    // The face, and a ring while the keys are on the button (after Tab).
    void paint (juce::Graphics&) override;

    // The outline colour for a body colour c (a transparent borderColour
    // derives it from the fill).
    juce::Colour outlineColourFor (juce::Colour body, bool highlighted) const;
    // Left edge of the icon when both an icon and a text are shown.
    float iconLeftWithText() const;

    std::function<void()> onRightClick;

    const juce::String& getText() const noexcept        { return text; }
    LucideIcons::IconType getIcon() const noexcept      { return icon; }
    bool isIconShown() const noexcept                   { return showIcon; }
    float getIconSize() const noexcept                  { return iconSize; }
    float getCornerRadius() const noexcept              { return cornerRadius; }
    float getFontSize() const noexcept                  { return fontSize; }
    juce::Colour getBackgroundColour() const noexcept   { return backgroundColour; }
    juce::Colour getTextColour() const noexcept         { return textColour; }
    juce::Colour getIconColour() const noexcept         { return iconColour; }
    juce::Colour getBorderColour() const noexcept       { return borderColour; }

private:
    LucideIcons::IconType icon = LucideIcons::IconType::Play;
    bool showIcon = false;
    juce::String text;
    float iconSize = 15.0f;
    float cornerRadius = 6.0f;
    float fontSize = 11.5f;
    juce::Colour backgroundColour { DjPalette::get (DjPalette::Role::buttonFaceDefault) };
    juce::Colour textColour { juce::Colours::white };
    juce::Colour iconColour { DjPalette::get (DjPalette::Role::buttonIconDefault) };
    juce::Colour borderColour { DjPalette::get (DjPalette::Role::buttonBorder) };

    // A right press (or ctrl-press) is the right-click action's alone: the
    // framework must not see it as a press, nor its release as a click.
    static bool isRightClick (const juce::ModifierKeys& mods) { return mods.isRightButtonDown() || mods.isCtrlDown(); }
    void showNotPressed();

    bool rightPressActive = false;

    juce::Font textFont() const { return juce::Font (fontSize, juce::Font::bold); }

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DjButton)
};
