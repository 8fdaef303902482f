#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The two buttons of a table row's load cell: "1" loads the row onto deck A,
// "2" onto deck B. The table reuses the component for whatever row it shows
// next; the owner binds the function to that row each time.
class LoadButtonsComponent : public juce::Component
{
public:
    LoadButtonsComponent();

    std::function<void (int deck)> onLoad;

    void resized() override;

    juce::TextButton& deckButton (int deck) noexcept { return deck == 0 ? deck1Button : deck2Button; }

private:
    juce::TextButton deck1Button { "1" };
    juce::TextButton deck2Button { "2" };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LoadButtonsComponent)
};
