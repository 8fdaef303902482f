/*
 * Builds the two deck buttons of a SoundCloud load cell, tinted from the palette, and lays them
 * out side by side. Each button calls onLoad with its deck index when clicked, and does nothing
 * while onLoad is unset.
 */
#include "online/SoundCloudLoadButtonsComponent.h"

#include "ui/ButtonKeyboard.h"
#include "ui/DjPalette.h"

SoundCloudLoadButtonsComponent::SoundCloudLoadButtonsComponent()
{
    int deck = 0;
    // The counter is captured by value, so deck1 loads deck 0 and deck2 loads deck 1.
    for (auto* b : { &deck1, &deck2 })
    {
        b->setColour (juce::TextButton::buttonColourId, DjPalette::get (DjPalette::Role::librarySoundCloudTab).withAlpha (0.2f));
        b->setColour (juce::TextButton::textColourOffId, DjPalette::get (DjPalette::Role::soundCloudArtist));
        b->setColour (juce::TextButton::textColourOnId, DjPalette::get (DjPalette::Role::soundCloudArtist));
        ButtonKeyboard::leaveToWindow (*b);
        b->onClick = [this, deck] {
            if (onLoad)
                onLoad (deck);
        };
        addAndMakeVisible (*b);
        ++deck;
    }
}

void SoundCloudLoadButtonsComponent::resized()
{
    const int h = juce::jmax (0, getHeight() - 6);
    // For example, in a cell 76 wide and 44 high: w1 = min(30, 72) - 2 = 28, x2 = 3 + 28 + 4 = 35,
    // the second width is min(28, 41) = 28, and the height is 38.
    const int w1 = juce::jmax (0, juce::jmin (30, getWidth() - 4) - 2);
    deck1.setBounds (3, 3, w1, h);
    const int x2 = deck1.getRight() + 4;
    deck2.setBounds (x2, 3, juce::jmax (0, juce::jmin (28, getWidth() - x2)), h);
}
