#pragma once

#include "ui/DjButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The drive view's load cell: buttons "1" and "2" that load the track of the
// row the cell shows now onto deck 0 or deck 1. The table reuses a cell for
// other rows, so its owner binds onLoad again every time.
class UsbLoadButtonsComponent : public juce::Component
{
public:
    UsbLoadButtonsComponent();

    std::function<void (int deck)> onLoad;

    void resized() override;

    DjButton& getButton (int deck) noexcept { return deck == 0 ? deck1 : deck2; }

private:
    DjButton deck1 { "1" };
    DjButton deck2 { "2" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UsbLoadButtonsComponent)
};
