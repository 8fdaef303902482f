#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The SoundCloud table's load cell: buttons "1" and "2" that load the row the
// cell shows now onto deck 0 or deck 1. The table hands cells back for other
// rows, so the view binds onLoad again every time it refreshes the cell.
class SoundCloudLoadButtonsComponent : public juce::Component
{
public:
    SoundCloudLoadButtonsComponent();

    std::function<void (int deck)> onLoad;

    void resized() override;

    juce::TextButton& getButton (int deck) noexcept { return deck == 0 ? deck1 : deck2; }

private:
    juce::TextButton deck1 { "1" };
    juce::TextButton deck2 { "2" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SoundCloudLoadButtonsComponent)
};
