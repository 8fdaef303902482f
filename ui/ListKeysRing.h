#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A list or table that has the keys (after Tab, or a click on a row) shows
// it as the other controls do: its outline in the palette's focus colour
// for as long as it keeps them; its own outline comes back after. The
// framework's list draws no mark of its own. One instance, held by the
// windows that have lists, listens to the focus changes of the program.
class ListKeysRing : private juce::FocusChangeListener
{
public:
    ListKeysRing();
    ~ListKeysRing() override;

private:
    void globalFocusChanged (juce::Component* focusedComponent) override;
    void restore();

    juce::Component::SafePointer<juce::ListBox> marked;
    int thicknessBefore = 0;
    bool hadColour = false;
    juce::Colour colourBefore;

    JUCE_DECLARE_NON_COPYABLE (ListKeysRing)
};
