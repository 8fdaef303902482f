#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Keeps a top-level window's smallest size with the window manager, inside
// the frame and at the desktop's scale (WindowManagerFrame::setMinimumSize),
// for as long as it lives. The framework hands a resizable window's limits to
// its native window whenever the window moves, changes size or shows, and
// then writes hints of its own that take the frame off the minimum (so that
// the window could shrink by its frame below it), that ignore the desktop
// scale, and that hold a maximum size; while this object is attached, the
// native window has no limits of the framework's, and the minimum is
// written anew after every move of the framework's. Message thread only.
class WindowMinimumSize : private juce::ComponentListener
{
public:
    WindowMinimumSize (juce::Component& window, int minimumWidth, int minimumHeight);
    ~WindowMinimumSize() override;

    // Writes the minimum again now (after the framework may have handed the
    // native window its limits: a change of look, a new native window).
    void apply();

private:
    void componentMovedOrResized (juce::Component&, bool, bool) override { apply(); }
    void componentVisibilityChanged (juce::Component&) override { apply(); }
    void componentParentHierarchyChanged (juce::Component&) override { apply(); }
    void componentBeingDeleted (juce::Component&) override;

    juce::Component* window;
    const int minimumWidth, minimumHeight;

    JUCE_DECLARE_NON_COPYABLE (WindowMinimumSize)
};
