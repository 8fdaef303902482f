#pragma once

#include "ui/DjPalette.h"

#include <juce_gui_basics/juce_gui_basics.h>

// A paragraph broken at word boundaries to the component's width, from the
// top left. A juce::Label would balance its lines or squeeze the letters
// instead; the descriptions of the preferences tabs are read as paragraphs.
class WrappedText : public juce::Component
{
public:
    WrappedText (float fontSize, DjPalette::Role colour);

    void setText (const juce::String& newText);
    const juce::String& getText() const noexcept { return text; }
    // The height the text needs at a width.
    int heightForWidth (int width) const;

    void paint (juce::Graphics&) override;

private:
    juce::TextLayout layoutFor (float width) const;

    juce::String text;
    float fontSize;
    DjPalette::Role colour;
};
