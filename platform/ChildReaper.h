#pragma once

// Waits for the children that whoever started them has left behind.
//
// The framework starts small helpers through juce::ChildProcess on Linux
// (gsettings and dconf for the theme and the display scale, `which` and
// zenity for a native file chooser) and gives up on one that takes longer
// than it waits (200 ms for gsettings) or kills one without waiting for it.
// Nothing would ever collect such a child's exit: it stays a zombie under
// the program for as long as the program runs.
//
// Our own starters wait for theirs, and their children are never in the
// program's process group: the process runner gives each child a group of
// its own, the shell opener's child makes a session of its own and is
// waited for by the thread that started it. So a child in the program's own
// group that has ended is the framework's; it is reaped once it has been
// seen ended at two checks in a row, which leaves whoever might still wait
// for it (the framework's waits poll every few milliseconds) ample time.
class ChildReaper
{
public:
    static constexpr int checkIntervalMs = 5000;

    // Message thread: checks every checkIntervalMs until stop().
    static void start();
    static void stop();

    // One check (the timer's work; exposed for tests): reaps the ended
    // children of our process group that the previous check saw ended
    // already, and remembers the ones seen ended for the first time.
    // Returns how many it reaped.
    static int check();
};
