#include "library/LoadButtonsComponent.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

LoadButtonsComponent::LoadButtonsComponent()
{
    deck1Button.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::libraryLocalTab).withAlpha (0.15f));
    deck1Button.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::libraryLoadDeck1Text));
    deck2Button.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::libraryAccent).withAlpha (0.15f));
    deck2Button.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::libraryAccent));
    // The row, not the button, keeps the keyboard focus: the table's keys
    // (arrows, Ctrl+A, 1 and 2) keep working after a click on a button.
    for (auto* b : { &deck1Button, &deck2Button })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }
    deck1Button.onClick = [this] { if (onLoad) onLoad (0); };
    deck2Button.onClick = [this] { if (onLoad) onLoad (1); };
}

void LoadButtonsComponent::resized()
{
    const int h = juce::jmax (0, getHeight() - 6);
    const int firstWidth = juce::jmax (0, juce::jmin (getWidth() - 4, 30) - 2);
    deck1Button.setBounds (3, 3, firstWidth, h);
    // The second button starts where the first one's 30-px slot (its 28 px
    // and a 2-px gap) ends; at most 28 px wide, never past the cell.
    const int secondX = 3 + 30;
    deck2Button.setBounds (secondX, 3, juce::jlimit (0, 28, getWidth() - secondX - 1), h);
}
