/*
 * Builds the two load buttons of a drive-view cell and lays them side by side; a click reports its
 * deck index through onLoad.
 */
#include "library/UsbLoadButtonsComponent.h"

#include "ui/DjPalette.h"

UsbLoadButtonsComponent::UsbLoadButtonsComponent()
{
    const auto highlight = DjPalette::get (DjPalette::Role::driveHighlight);
    const auto accent = DjPalette::get (DjPalette::Role::libraryAccent);
    int deck = 0;
    for (auto* b : { &deck1, &deck2 })
    {
        b->setText (deck == 0 ? "1" : "2");
        b->setFontSize (10.5f);
        b->setCornerRadius (4.0f);
        b->setColours (highlight.withAlpha (0.25f), accent, accent, highlight.withAlpha (0.45f));
        // deck is captured by value, so the first button reports 0 and the second 1 however often
        // onLoad is rebound.
        b->onClick = [this, deck] {
            if (onLoad)
                onLoad (deck);
        };
        addAndMakeVisible (*b);
        ++deck;
    }
}

void UsbLoadButtonsComponent::resized()
{
    // Inside the cell less 2 px left and right and 4 px top and bottom.
    const auto area = getLocalBounds().reduced (2, 4);
    const int w = juce::jmin (32, area.getWidth());
    deck1.setBounds (area.getX(), area.getY(), w, area.getHeight());
    // Deck 2 starts 4 px after deck 1 and gets only what is left: a 50 px cell gives an area 46
    // wide, w 32 and deck 2 just 10 px, and a cell 40 px or narrower gives deck 2 width 0.
    deck2.setBounds (area.getX() + w + 4, area.getY(), juce::jmax (0, juce::jmin (w, area.getRight() - (area.getX() + w + 4))), area.getHeight());
}
