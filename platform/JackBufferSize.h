#pragma once

// The JACK server decides the period of every client: JUCE's JACK device
// offers only the server's current size and ignores a size asked of it. A
// user's buffer-size choice therefore goes to the server itself (the server
// named by JACK_DEFAULT_SERVER, as JUCE's device uses), the way jack_bufsize
// does. libjack is loaded at run time, as JUCE loads it, so the program runs
// where JACK is not installed.
class JackBufferSize
{
public:
    // Asks the running server to use frames per period; true when the server
    // reports that size afterwards. Never starts a server. Message thread:
    // the server stops every client's processing while it changes the size.
    static bool request (int frames);

    // The running server's period, 0 when no server answers.
    static int current();
};
