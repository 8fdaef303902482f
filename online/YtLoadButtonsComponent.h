#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The load cell of a YouTube results row: "1" sends the row to deck A, "2" to
// deck B. The table reuses the cell for whatever row it shows next; the view
// binds the function to that row each time.
class YtLoadButtonsComponent : public juce::Component
{
public:
    YtLoadButtonsComponent();

    std::function<void (int deck)> onLoad;

    void resized() override;

    juce::TextButton& deckButton (int deck) noexcept { return deck == 0 ? deck1Button : deck2Button; }

private:
    juce::TextButton deck1Button { "1" };
    juce::TextButton deck2Button { "2" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (YtLoadButtonsComponent)
};
