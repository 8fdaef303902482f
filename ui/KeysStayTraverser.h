#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The keyboard-focus order of a window of ours (the main window, the
// preferences), handed out by its content component.
//
// A click on a control that takes no keys (a slider, a label, a panel) makes
// the framework look for a "default" child of it, then of its parents, to
// give the keys to: the first child that wants them, which may be a button
// or a text box beside the click. Here there is no such default: the keys
// stay where they are when they are inside the clicked control's parent,
// otherwise they go to the nearest parent that wants them itself (the main
// window's shortcuts).
//
// Tab and Shift+Tab go through the components that want the keys in the
// framework's order, skipping those with no room on screen (a button laid
// out to zero width, a row scrolled out of its list).
class KeysStayTraverser : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component* parent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;

private:
    juce::Component* step (juce::Component* current, int direction);
};
