#pragma once

#include "engine/AudioEngine.h"
#include "support/FakeDevice.h"

#include <vector>

// The engine on a four-output device of 48 kHz whose callback the test drives
// block by block: deck 1 alone on the cue pair and deck 2 alone on the master
// pair, each output recorded, so that where each deck's beats fall can be
// measured in what is heard.
struct SplitDecks
{
    SplitDecks();
    ~SplitDecks();

    // After the decks are loaded: the device starts, both decks play.
    void start (bool keyLock);

    // Renders and records this much of both outputs.
    void play (double seconds);

    // With the tempo blend on and the crossfader at the left end, half a
    // second of play, then the crossfader to -0.5 (deck 2 aligns with deck
    // 1) and half a second more, so that a key-locked deck 2 is heard at its
    // new place; the recordings then start afresh.
    void alignFromTheLeftZone();

    // Milliseconds from a sample index to the nearest of others (signed).
    static double msToNearest (double at, const std::vector<double>& others);

    // Where each beat starts (samples of output) in one recorded output. The
    // sample-to-sample step of the signal is judged: a click's or a kick's
    // tick makes steps many times larger than a kick's body, a pad or a tone
    // under the beat (which change slowly from one sample to the next).
    static std::vector<double> beatsHeard (const std::vector<float>& output);

    // A kick track (44.1 kHz) long enough to be aligned at `alignAt` seconds
    // and heard 15 s on (at least the analysed minute and a bit), its first
    // kick after a lead-in that puts its beats off the whole seconds (0.05 s
    // at 120 BPM, 0.123 s at any other tempo). Made once per temporary folder.
    static juce::File longKickFile (double bpm, double alignAt);

    AudioEngine e;
    FakeDevice device { 4, 512, 48000.0 };
    std::vector<float> cue, master;   // deck 1, deck 2
};
