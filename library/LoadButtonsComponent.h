#pragma once

#include "ui/DeckLoadButtons.h"

// The load cell of the library's track table: two narrow buttons from the
// cell's left edge.
class LoadButtonsComponent : public DeckLoadButtons
{
public:
    void resized() override;
};
