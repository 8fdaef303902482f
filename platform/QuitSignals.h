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
//
// A signal that was ignored when the program started stays ignored: under
// `nohup` (HUP) or as a background job of a shell without job control (INT)
// the user asked for the program to outlive that signal.
//
// Quit signals come in pairs: a desktop session's stop sends TERM and then
// HUP at once, and a closing terminal often delivers HUP twice (the shell's
// and the kernel's). Every quit signal within sameRequestMs of the first is
// the same request and changes nothing.
//
// A quit must end. Once one has begun (a quit signal came, or quitStarted()
// says the application began its quit some other way):
// - a quit signal later than sameRequestMs after the first quit signal ends
//   the process at once by that signal's default action (the handler puts
//   the default back and raises the signal again), whatever the message
//   thread is waiting for; the first quit signal during a quit from the
//   window joins that quit;
// - a watchdog thread ends the process the same way once the quit has
//   stopped moving: it has run for at least watchdogMs and nothing it saves
//   has moved for watchdogMs (with the first quit signal, or with exit
//   status 1 when none came, a quit from the window). A save that is still
//   writing (a large library cache on a busy machine) reports its progress
//   through noteProgress() and is never cut; a quit with nothing to save, or
//   one that waits on something that never comes, ends at watchdogMs; no
//   quit outlives maxQuitMs.
// Files the program keeps are written whole beside their target and renamed
// over it, and a recording's header is kept current while it records, so a
// process ended at any instant leaves them readable.
class QuitSignals
{
public:
    static constexpr int watchdogMs = 5000;
    static constexpr int maxQuitMs = 10 * 60 * 1000;
    static constexpr int sameRequestMs = 2000;

    // Installs the handlers (for the signals not ignored at start) and the
    // watchdog thread; onQuitRequested runs on the message thread after the
    // first quit signal (one within sameRequestMs of it is the same request;
    // a later one ends the process instead). Call on the
    // message thread after the message manager exists. A second call
    // replaces the callback.
    static bool install (std::function<void()> onQuitRequested);

    // The application's quit has begun (any thread): starts the watchdog
    // if no quit signal has started it yet. Does nothing before install().
    static void quitStarted();

    // A save (or other work of the quit) moved forward: called by savers
    // every few thousand entries or bytes, from any thread, lock-free. Only
    // what is really progressing calls it, never a wait.
    static void noteProgress() noexcept;

    // The watchdog's rule: whether a quit that began sinceStartMs ago, whose
    // work last moved sinceProgressMs ago (or never: a value of at least
    // sinceStartMs), has stopped moving and is to be ended now.
    static bool quitHasStalled (long long sinceStartMs, long long sinceProgressMs) noexcept;

    // Stops calling back (the message loop no longer watches the pipe);
    // signals that arrive later end the process as above. For the end of
    // the program.
    static void stopListening();

    // Whether the signal's disposition was "ignore" when the program began,
    // before the framework installed anything of its own.
    static bool ignoredAtStart (int signal);
};
