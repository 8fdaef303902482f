/*
 * Checks two static helpers of MainComponent against tables of worked cases. videoVolume maps a
 * deck, crossfader position, channel fader and master level to a video volume. dominantDeck picks
 * the deck that counts as now playing from which decks play and where the crossfader leans.
 */
#include "app/MainComponent.h"

#include <gtest/gtest.h>

TEST (MainComponentVideo, VolumeIsALinearCrossfadeTimesFaderAndMasterClamped)
{
    // The rows fit a gain of 1 − x for deck 0 and 1 + x for deck 1, capped at 1, times fader and
    // master clamped to 1; e.g. deck 0 at x 0.25 gives 0.75 × 0.8 × 0.5 = 0.3.
    const std::tuple<int, float, float, float, float> cases[] = {
        { 0, -0.5f, 1.0f, 1.0f, 1.0f },
        { 1, -0.5f, 1.0f, 1.0f, 0.5f },
        { 0, 1.0f, 1.0f, 1.0f, 0.0f },
        { 1, 1.0f, 1.0f, 1.0f, 1.0f },
        { 0, 0.0f, 1.0f, 1.5f, 1.0f },    // master above 1: clamped
        { 1, 0.0f, 1.0f, 1.5f, 1.0f },
        { 0, 0.25f, 0.8f, 0.5f, 0.3f },
        { 1, -1.0f, 1.0f, 1.0f, 0.0f },
    };
    for (auto [deck, x, fader, master, expected] : cases)
        EXPECT_NEAR (MainComponent::videoVolume (deck, x, fader, master), expected, 1e-6f)
            << "deck " << deck << " x " << x << " fader " << fader << " master " << master;
}

TEST (MainComponentNowPlaying, DominantDeck)
{
    // A lone playing deck wins; otherwise the fader decides, and only x above 0 picks B, so x 0.0
    // gives A and x 0.2 gives B.
    const std::tuple<bool, bool, float, int> cases[] = {
        { true, false, 0.5f, 0 },    // only A plays
        { false, true, -0.5f, 1 },   // only B plays
        { true, true, 0.0f, 0 },     // both: B only when the fader leans to B
        { true, true, 0.2f, 1 },
        { false, false, 0.2f, 1 },   // none: by the fader
        { false, false, 0.0f, 0 },
        { false, false, -1.0f, 0 },
    };
    for (auto [a, b, x, expected] : cases)
        EXPECT_EQ (MainComponent::dominantDeck (a, b, x), expected) << a << b << " x " << x;
}
