#pragma once

#include "ui/DeckLoadButtons.h"

// The load cell of a YouTube results row: the two buttons centred in the
// cell. The view binds onLoad to the row the cell shows each time.
class YtLoadButtonsComponent : public DeckLoadButtons
{
public:
    void resized() override;
};
