#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The two buttons of a table row's load cell: "1" loads the row onto deck A,
// "2" onto deck B, in the decks' colours. The tables reuse the cell for
// whatever row they show next; the owner binds onLoad to that row each
// time. Each table's cell lays the two buttons out its own way.
class DeckLoadButtons : public juce::Component
{
public:
    DeckLoadButtons();

    std::function<void (int deck)> onLoad;

    juce::TextButton& deckButton (int deck) noexcept { return deck == 0 ? deck1Button : deck2Button; }

protected:
    juce::TextButton deck1Button { "1" };
    juce::TextButton deck2Button { "2" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DeckLoadButtons)
};
