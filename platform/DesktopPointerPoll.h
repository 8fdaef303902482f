#pragma once

// JUCE 7's desktop asks the X server where the pointer is every 100 ms (a
// round trip, waking the timer thread and the message thread) for as long as
// any component listens to the mouse globally, so that such listeners hear of
// moves that reach none of the program's windows. Every text editor listens
// that way, for its own presses only, so with a single text box on screen the
// poll never stops. Nothing of ours listens for moves outside its windows
// (menus follow the pointer with a timer of their own), so a window at rest
// stops the poll; the framework starts it again with the next mouse event any
// window receives, or the next global listener added. Message thread only.
class DesktopPointerPoll
{
public:
    // Stops the poll until the framework starts it again.
    static void pauseUntilTheNextMouseEvent();

    // Whether the poll runs (for tests).
    static bool isRunning();
};
