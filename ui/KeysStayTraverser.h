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
// Tab and Shift+Tab go round the controls that want the keys in the
// framework's order, from the last back to the first: a panel that takes
// the keys only to pass them on (the window's content, the library) shows
// nothing when it has them and is no stop (markAsNoStop). They skip what
// has no room on screen (a button laid out to zero width) but not what is
// only scrolled out of its page or list: the control Tab stops at is
// scrolled into view, and a list's rows beyond those it holds are scrolled
// in one by one.
class KeysStayTraverser : public juce::KeyboardFocusTraverser
{
public:
    juce::Component* getDefaultComponent (juce::Component* parent) override;
    juce::Component* getNextComponent (juce::Component* current) override;
    juce::Component* getPreviousComponent (juce::Component* current) override;
    std::vector<juce::Component*> getAllComponents (juce::Component* parent) override;

    // A component that wants the keys yet is no Tab stop.
    static void markAsNoStop (juce::Component&);
    static bool isNoStop (const juce::Component&);

    // Scrolls every page or list the component sits in so that it shows.
    static void scrollIntoView (juce::Component&);

private:
    juce::Component* step (juce::Component* current, int direction);
    juce::Component* stepThroughList (juce::Component& current, juce::Component* container,
                                      juce::Component* plainNext, int direction);
};
