#include "online/YtLoadButtonsComponent.h"

#include "ui/DjPalette.h"

using Role = DjPalette::Role;

YtLoadButtonsComponent::YtLoadButtonsComponent()
{
    deck1Button.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::libraryLocalTab).withAlpha (0.15f));
    deck1Button.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::libraryLoadDeck1Text));
    deck2Button.setColour (juce::TextButton::buttonColourId, DjPalette::get (Role::libraryAccent).withAlpha (0.15f));
    deck2Button.setColour (juce::TextButton::textColourOffId, DjPalette::get (Role::libraryAccent));
    for (auto* b : { &deck1Button, &deck2Button })
    {
        // The table row keeps the keyboard focus.
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (*b);
    }
    deck1Button.onClick = [this] { if (onLoad) onLoad (0); };
    deck2Button.onClick = [this] { if (onLoad) onLoad (1); };
}

void YtLoadButtonsComponent::resized()
{
    const int x = (getWidth() - 68) / 2;
    const int y = (getHeight() - 28) / 2;
    deck1Button.setBounds (x, y, 32, 28);
    deck2Button.setBounds (x + 36, y, 32, 28);
}
