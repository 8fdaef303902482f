#pragma once

#include <functional>

// Turns the signals that ask a program to end (TERM at logout or from
// kill, INT from the terminal's Ctrl+C, HUP when the terminal goes away)
// into a call on the message thread, so that the program ends the way a
// closed window ends it: every clean-up and save of the normal quit path
// happens. Without this the default action ends the process on the spot.
//
// The signal handler only writes a byte to a pipe (all a handler may safely
// do); the message loop watches the pipe's other end and makes the call.
// The handlers stay in place until the process ends: a signal that arrives
// while the program is already quitting only writes to the pipe again.
class QuitSignals
{
public:
    // Installs the handlers; onQuitRequested runs on the message thread,
    // once per burst of signals. Call on the message thread after the
    // message manager exists. A second call replaces the callback.
    static bool install (std::function<void()> onQuitRequested);

    // Stops calling back (the message loop no longer watches the pipe);
    // signals that arrive later are absorbed. For the end of the program.
    static void stopListening();
};
