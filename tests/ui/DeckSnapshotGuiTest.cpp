/*
 * Checks that a demo track loaded into deck A shows its title, key, tempo and waveform on screen.
 * It writes the settings before building the main component, makes demo tracks in a temp folder
 * and loads the first one. It then waits on the engine's loaded and loading flags, moves the
 * playhead and snapshots the whole window. Pixel checks count near matches of the waveform colours
 * inside component areas mapped into the main component's coordinates.
 */
#include "app/MainComponent.h"
#include "engine/DemoTrackGenerator.h"
#include "common/SettingsFile.h"
#include "common/WaveformColours.h"
#include "support/MessageLoop.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

namespace
{
    // Counts the pixels of an area that are (nearly) the colour.
    int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                // A pixel matches when the summed red, green and blue differences stay under 12,
                // and alpha is ignored: differences of 5, 4 and 2 give 11 and count, while 5, 4
                // and 3 give 12 and do not.
                if (std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen())
                    + std::abs (c.getBlue() - colour.getBlue()) < 12)
                    ++n;
            }
        return n;
    }
}

TEST (DeckSnapshot, DemoTrackOnDeckAShowsItsWaveformKeyTempoAndTitle)
{
    // The settings are written before MainComponent exists, so it starts in English with
    // onboarding already done.
    getSettingsFile().replaceWithText ("{\"language\": \"en\", \"onboardingDone\": true}");
    LanguageManager::getInstance().loadFromSettings();

    MainComponent main;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("demo");
    ASSERT_TRUE (folder.createDirectory());
    std::vector<juce::File> tracks;
    createDemoTracks (folder, tracks);
    ASSERT_FALSE (tracks.empty());

    auto& deck = testAccess (main).deckA;
    ASSERT_TRUE (deck.loadFile (tracks.front()));
    // Loading runs off the message thread, so this pumps the loop until deck1 is loaded and no
    // longer loading, with 20000 as the limit.
    ASSERT_TRUE (runMessageLoopUntil ([&] { return testAccess (main).engine.deck1.loaded.load() && ! testAccess (main).engine.deck1.loading.load(); }, 20000))
        << "the load finishes in the background";
    runMessageLoopFor (50);
    EXPECT_EQ (deck.getTitleText(), "Dravik Latin Tech Groove");
    EXPECT_NE (deck.getKeyText(), "--");
    // The label must show the engine's BPM with one decimal place; for example, 124.0 gives
    // "124.0".
    EXPECT_EQ (testAccess (deck).bpmLabel.getText(), juce::String (testAccess (main).engine.deck1.currentBpm.load(), 1));
    EXPECT_GT (testAccess (main).engine.deck1.currentBpm.load(), 60.0);

    // Moving to 30% of the track puts the playhead past the start; a 200-second track lands at 60
    // seconds.
    testAccess (main).engine.deck1.setPosition (testAccess (main).engine.deck1.durationSeconds * 0.3);
    // Calling the timer directly refreshes the deck view without waiting for the timer to fire.
    testAccess (deck).timerCallback();
    runMessageLoopFor (50);

    const auto image = main.createComponentSnapshot (main.getLocalBounds(), true, 1.0f);
    if (auto out = juce::SystemStats::getEnvironmentVariable ("DRAVIK_VIEWS_SNAPSHOT", {}); out.isNotEmpty())
    {
        // JUCE's FileOutputStream appends to an existing file, so the old file is removed first.
        juce::File (out).deleteFile();
        juce::FileOutputStream stream ((juce::File (out)));
        juce::PNGImageFormat().writeImageToStream (image, stream);
    }

    const auto colours = getWaveformColours();
    // The overview's bounds are relative to the deck, and adding the deck's position maps them
    // into the snapshot's coordinates.
    const auto overview = testAccess (deck).overview.getBounds() + deck.getPosition();
    EXPECT_GT (countColour (image, overview, colours.high) + countColour (image, overview, colours.mid), 100)
        << "the overview shows the curves in the waveform colours";

    const auto& centre = testAccess (testAccess (testAccess (main).mixerView).centerColumn).verticalWaveform;
    const auto vertical = main.getLocalArea (&centre, centre.getLocalBounds());
    // Only the top half is checked; a 400-pixel-high view tests its first 200 rows.
    EXPECT_GT (countColour (image, vertical.withTrimmedBottom (vertical.getHeight() / 2), colours.high)
               + countColour (image, vertical.withTrimmedBottom (vertical.getHeight() / 2), colours.mid), 100)
        << "the scrolling waveform shows deck 1";
}
