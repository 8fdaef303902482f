#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Makes sure no X event waits in Xlib's queue for further input.
//
// JUCE 7 reads X events when the connection to the X server becomes readable.
// Whenever the message thread waits for an answer from the server (a round
// trip: the pointer's position, a window's geometry, XSync), Xlib reads every
// event that came before that answer into its own queue, and the connection
// is no longer readable: a key, a click, a pointer move or an Expose then
// waits until the next thing the server sends, which at rest may be seconds
// away (a closed dialog's picture stays drawn, a key does nothing).
//
// While attached, every event Xlib puts into its queue for the framework's
// connection (on whatever thread read it) wakes the message loop through a
// descriptor of our own; once the work in hand is done, events still sitting
// in the queue are handed to the framework's own dispatch, and an Expose is
// painted (and sent to the server) at once rather than at the window's next
// refresh tick, which is slow while nothing moves. At rest nothing happens:
// no event, no wake.
//
// One watch per process at a time: further instances share it (counted).
// Message thread only.
class XEventQueueWatch
{
public:
    XEventQueueWatch() = default;
    ~XEventQueueWatch();

    // Starts watching the framework's connection, once the framework has
    // opened it; nothing without an X display. Cheap when already attached.
    void attach();
    bool isAttached() const noexcept { return attached; }

private:
    bool attached = false;

    JUCE_DECLARE_NON_COPYABLE (XEventQueueWatch)
};
