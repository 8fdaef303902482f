#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <optional>

// Drives a real top-level window the way a user does: mouse presses, drags
// and file drops through the window's peer, and focus and keys from outside
// the process through xdotool (the X server delivers them as it would a
// user's).
namespace windowevents
{
    // The window's X id as text, for xdotool.
    juce::String windowId (juce::Component& top);

    // Waits until the window is mapped and shown on the display.
    bool waitUntilShowing (juce::Component& top, int timeoutMs = 5000);

    // Runs xdotool with the arguments while the message loop keeps running
    // (so that the window answers the events); false when it failed or hung.
    bool xdotool (const juce::StringArray& arguments, int timeoutMs = 5000);

    // Gives the window the display's input focus; true when the window has it.
    bool activate (juce::Component& top);

    // A press and release of the mouse over a point of a child (its centre by
    // default), with the buttons and keys of mods held during the press. The
    // display's own pointer is moved to the press (and by moveThroughPeer) as
    // a hand moves it: the framework asks the display where it is.
    void clickThroughPeer (juce::Component& top, juce::Component& child, juce::ModifierKeys mods,
                           std::optional<juce::Point<int>> at = std::nullopt);
    void pressThroughPeer (juce::Component& top, juce::Component& child, juce::ModifierKeys mods,
                           juce::Point<int> at);
    void releaseThroughPeer (juce::Component& top, juce::Component& child, juce::Point<int> at);
    // The pointer, no button held, moved over a point of the window.
    void moveThroughPeer (juce::Component& top, juce::Point<int> at);

    // Drops files onto a child, as a file manager would.
    bool dropFilesThroughPeer (juce::Component& top, juce::Component& child, const juce::StringArray& files);

    // A transparent component that counts how often the window repaints the
    // area it covers. Placed in front of a component's area, it tells whether
    // the window was asked to redraw that area, which a picture rendered on
    // demand (createComponentSnapshot) never shows.
    class RepaintProbe : public juce::Component
    {
    public:
        RepaintProbe();
        // Covers the area of a component (in its parent) and stands in front of it.
        void cover (juce::Component& parent, juce::Rectangle<int> area);
        void paint (juce::Graphics&) override;

        int paints = 0;
    };

    // Runs the message loop until the probe has not been painted for quietMs
    // (the window has caught up), then sets its count to 0.
    bool settle (RepaintProbe& probe, int quietMs = 250, int timeoutMs = 5000);
}
