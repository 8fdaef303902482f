#pragma once

#include "platform/WindowMinimumSize.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The modal window that holds the preferences. Built off the desktop with the
// native title bar (so the framework does not make its native window anew and
// map it at once), then placed before it shows: centred on the window it
// belongs to, with the frame the window manager will draw counted once,
// inside the part of the screen that panels leave, shrunk where the screen is
// smaller but never below its minimum. Its minimum size holds inside the
// frame (WindowMinimumSize). Escape and the close button hide it, which ends
// its modal state and deletes it, as the framework's own dialogs do.
class SettingsDialogWindow : public juce::DialogWindow
{
public:
    // Takes ownership of content. Not yet shown: show() does that.
    SettingsDialogWindow (const juce::String& title, juce::Colour background, juce::Component* content,
                          juce::Component* centreAround, int minimumWidth, int minimumHeight);

    // Shows the window as a modal one that is deleted when it is dismissed.
    void show();

    void closeButtonPressed() override { setVisible (false); }

    // The bounds (inside the frame) of a window of the given size centred on
    // `around` and kept, framed, inside area (WindowManagerFrame::fitInside).
    static juce::Rectangle<int> placeAround (juce::Rectangle<int> around, int width, int height,
                                             juce::BorderSize<int> frame, juce::Rectangle<int> area,
                                             int minimumWidth, int minimumHeight);

private:
    std::unique_ptr<WindowMinimumSize> minimumSize;

    JUCE_DECLARE_NON_COPYABLE (SettingsDialogWindow)
};
