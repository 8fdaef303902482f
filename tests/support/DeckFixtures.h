#pragma once

#include "engine/playback/DeckPlayer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

// Helpers for the deck view tests.
namespace deckfixtures
{
    // A 20 s stereo WAV at 44.1 kHz in the test's temporary folder.
    juce::File makeTrack (const juce::String& name = "Test_Artist - Some_Title.wav");

    // Loads the track into the player; a load that fails fails the test
    // (use with ASSERT_TRUE).
    ::testing::AssertionResult loadTrack (DeckPlayer& deck, const juce::File& file);

    // A mouse event on a component at a position, with modifiers.
    juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::ModifierKeys mods = {});

    // Presses or releases the left button over a child of a component on the
    // desktop, through its window, as the operating system would.
    void pressThroughPeer (juce::Component& top, juce::Component& child, bool down);
}
