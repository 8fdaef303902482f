#include "library/LoadButtonsComponent.h"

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
