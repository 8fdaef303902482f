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

    AudioEngine e;
    FakeDevice device { 4, 512, 48000.0 };
    std::vector<float> cue, master;   // deck 1, deck 2
};
