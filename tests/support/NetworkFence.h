#pragma once

// Keeps every test process on this machine, whatever a test does to the
// endpoints table: a name look-up of anything but localhost and a connection
// to any address outside the loopback network fail (EAI_NONAME,
// ENETUNREACH), and the attempt is a test failure with the host named.
// Name look-ups and connections of this process go through the two
// functions defined beside this class, which replace the C library's for
// the whole test executable (child processes are not covered).
class NetworkFence
{
public:
    // Linked in by the test main; counts the attempts refused so far.
    static int refusedAttempts();
};
