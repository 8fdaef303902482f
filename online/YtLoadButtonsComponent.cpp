/*
 * Centres the two 32 by 28 buttons, 4 px apart and 68 px wide together, in the cell.
 */
#include "online/YtLoadButtonsComponent.h"

void YtLoadButtonsComponent::resized()
{
    const int x = (getWidth() - 68) / 2;
    const int y = (getHeight() - 28) / 2;
    deck1Button.setBounds (x, y, 32, 28);
    deck2Button.setBounds (x + 36, y, 32, 28);
}
