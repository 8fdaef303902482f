#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Builds the case in which an X event waits in Xlib's queue: another X client
// sends the event to a window of this process, and once the server has passed
// it on, the process's own connection makes a round trip (XSync) without the
// message loop running. Xlib then holds the event in its queue and the
// connection has nothing more to read. Message thread.
namespace queuedxevents
{
    // Each returns true when the event is in Xlib's queue afterwards.
    bool keyPress (juce::Component& window, int keysym);
    bool keyRelease (juce::Component& window, int keysym);
    bool expose (juce::Component& window, juce::Rectangle<int> area);
}
