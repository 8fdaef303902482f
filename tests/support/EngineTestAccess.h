#pragma once

// What the tests and the engine bench reach inside the engine's classes (see
// ViewTestAccess.h for the convention): a class declares a nested TestAccess,
// this file defines it with the members that tests check, as forwarders.
// testAccess (object) gives its TestAccess. Product code never includes this.

#include "engine/playback/DeckPlayer.h"

struct DeckPlayer::TestAccess
{
    DeckPlayer& deck;

    // True once the audio after the track start, the loop start and every
    // set hot cue is held in memory (a jump there then never waits for the disk).
    bool cuesHeld() { return deck.cuesHeld(); }

    // The deck's test points (set before the deck loads anything, or while
    // no load runs) and the destructor's waits.
    using TestPoint = DeckPlayer::TestPoint;
    void setTestPoint (std::function<void (TestPoint)> point) { deck.testPoint = std::move (point); }
    void setDestructorWaits (int runningLoadMs, int loaderExitMs)
    {
        deck.runningLoadWaitMs = runningLoadMs;
        deck.loaderExitWaitMs = loaderExitMs;
    }
};

inline DeckPlayer::TestAccess testAccess (DeckPlayer& deck) { return { deck }; }
