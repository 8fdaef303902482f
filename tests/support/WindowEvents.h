#pragma once

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>
#include <optional>

// Drives a real top-level window the way a user does: mouse presses, drags
// and file drops through the window's peer, and focus and keys from outside
// the process through xdotool (the X server delivers them as it would a
// user's).
namespace windowevents
{
    // The window's X id as text, for xdotool.
    juce::String windowId (juce::Component& top);

    // Waits until the window is shown on the display (the server maps it,
    // inside its frame where a window manager runs), then parks the display's
    // pointer outside it; false when it was not shown within timeoutMs.
    bool waitUntilShowing (juce::Component& top, int timeoutMs = 20000);

    // Runs xdotool with the arguments while the message loop keeps running
    // (so that the window answers the events); true when it ran and exited
    // with status 0. That status is never proof of what the events did, nor
    // is a failure proof that they did nothing: a key that closes its window
    // makes xdotool exit 1 (BadWindow) when it sends the key's release. Judge
    // the effect: xdotoolUntil.
    bool xdotool (const juce::StringArray& arguments, int timeoutMs = 20000);

    // Runs xdotool as above, then runs the message loop until the outcome
    // shows; true when it did within timeoutMs. Whatever xdotool's exit
    // status: a window that the key or click closes is a success when its
    // closing is the outcome asked for.
    bool xdotoolUntil (const juce::StringArray& arguments, const std::function<bool()>& outcome, int timeoutMs = 20000);

    // Gives the window the display's input focus; true when the window has it.
    bool activate (juce::Component& top);

    // A press and release of the mouse over a point of a child (its centre by
    // default), with the buttons and keys of mods held during the press. The
    // display's own pointer is moved to the press (and by moveThroughPeer) as
    // a hand moves it: the framework asks the display where it is.
    void clickThroughPeer (juce::Component& top, juce::Component& child, juce::ModifierKeys mods,
                           std::optional<juce::Point<int>> at = std::nullopt);
    // Two clicks 80 ms apart as the device's clock tells them (the times the
    // events carry), however long the machine takes to hand them over: the
    // framework counts a double click by those times, as it does a hand's.
    void doubleClickThroughPeer (juce::Component& top, juce::Component& child,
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
    // (the window has caught up), then sets its count to 0. Each quiet time
    // starts once the messages and repaints already queued have been handled,
    // so a busy machine's backlog is not taken for the window's own redraws;
    // false when no quiet time came within timeoutMs.
    bool settle (RepaintProbe& probe, int quietMs = 250, int timeoutMs = 20000);
}
