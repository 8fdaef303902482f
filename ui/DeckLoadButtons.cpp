#include "ui/DeckLoadButtons.h"

#include "ui/ButtonKeyboard.h"
#include "ui/DjPalette.h"

using Role = DjPalette::Role;

DeckLoadButtons::DeckLoadButtons()
{
    deck1Button.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::libraryLocalTab).withAlpha (0.15f));
    deck1Button.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::libraryLoadDeck1Text));
    deck2Button.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::libraryAccent).withAlpha (0.15f));
    deck2Button.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::libraryAccent));
    // A click on a button leaves the keys where they were: with the table,
    // its keys (arrows, Ctrl+A, 1 and 2) keep working.
    for (auto* b : { &deck1Button, &deck2Button })
    {
        ButtonKeyboard::leaveToWindow (*b);
        addAndMakeVisible (*b);
    }
    deck1Button.onClick = [this] { if (onLoad) onLoad (0); };
    deck2Button.onClick = [this] { if (onLoad) onLoad (1); };
}
