/*
 * Checks OverviewWaveform and VerticalWaveform against a real AudioEngine's decks. One group of
 * tests covers input: video seeks through onSeek, clamped to both ends, and track seeks by click
 * and drag. Another covers drawing: the curve colours are read from the shared waveform colour
 * table on every paint, and hot cues, loops, the played part and the playhead are marked. A last
 * group fills the curves, positions and lengths with non-finite or huge values and compares whole
 * pictures, using paintOf to render off screen and samePicture to compare pixel by pixel.
 */
#include "engine/AudioEngine.h"
#include "common/WaveformColours.h"
#include "support/DeckFixtures.h"
#include "ui/OverviewWaveform.h"
#include "ui/VerticalWaveform.h"
#include "support/ViewTestAccess.h"

#include <gtest/gtest.h>

using deckfixtures::mouseAt;

namespace
{
    void setFlatCurves (DeckPlayer& deck, float value)
    {
        // All three curves get the same 8000 points, so the three bands are equal in height.
        deck.waveformPeak.assign (8000, value);
        deck.waveformBody.assign (8000, value);
        deck.waveformTransient.assign (8000, value);
    }
}

TEST (OverviewWaveform, VideoProgressSeeksThroughItsCallbackClampedToTheEnds)
{
    AudioEngine engine;
    OverviewWaveform overview (&engine.deck1, juce::Colours::cyan);
    overview.setBounds (0, 0, 200, 28);

    std::vector<double> seeks;
    overview.onSeek = [&] (double s) { seeks.push_back (s); };
    // With video off and no track loaded, a click reports no seek.
    overview.mouseDown (mouseAt (overview, { 0.0f, 5.0f }));
    EXPECT_TRUE (seeks.empty()) << "no video, no track: nothing";

    testAccess (overview).videoMode = true;
    testAccess (overview).videoDuration = 100.0;
    // A 100 s video over 200 px is 0.5 s per pixel, so x 50 seeks to 25 s. x 500 is clamped to 100
    // and x -20 to 0.
    overview.mouseDown (mouseAt (overview, { 0.0f, 5.0f }));
    overview.mouseDrag (mouseAt (overview, { 50.0f, 5.0f }));
    overview.mouseDrag (mouseAt (overview, { 500.0f, 5.0f }));
    overview.mouseDrag (mouseAt (overview, { -20.0f, 5.0f }));
    EXPECT_EQ (seeks, (std::vector<double> { 0.0, 25.0, 100.0, 0.0 }));

    // At zero width there is no position to map to, and no seek is reported.
    overview.setBounds (0, 0, 0, 28);
    overview.seekToX (10.0f);
    EXPECT_EQ (seeks.size(), 4u) << "no width, no seek";
}

TEST (OverviewWaveform, DrawsTheCurvesInTheWaveformColours)
{
    AudioEngine engine;
    auto& deck = engine.deck1;
    ASSERT_TRUE (deckfixtures::loadTrack (deck, deckfixtures::makeTrack()));
    setFlatCurves (deck, 0.5f);

    OverviewWaveform overview (&deck, juce::Colours::cyan);
    overview.setBounds (0, 0, 400, 40);

    auto& colours = getWaveformColours();
    // The colour table is shared, so the copy is restored after the test changes it.
    const auto saved = colours;
    // The high band is drawn last and widest: it shows around the centre line,
    // the low band nowhere with equal curves.
    auto image = overview.createComponentSnapshot (overview.getLocalBounds());
    // Alpha is forced to 255, so only the colour itself is compared.
    EXPECT_EQ (image.getPixelAt (300, 12).withAlpha ((juce::uint8) 255), colours.high);

    colours.high = juce::Colour (10, 200, 30);
    image = overview.createComponentSnapshot (overview.getLocalBounds());
    // The changed colour shows exactly in the next snapshot, with no repaint request in between.
    EXPECT_EQ (image.getPixelAt (300, 12), juce::Colour (10, 200, 30)) << "read at every paint";
    colours = saved;

    setFlatCurves (deck, 0.0f);
    // With every curve at 0 except the first peak point, the centre pixel no longer shows the high
    // band.
    deck.waveformPeak[0] = 1.0f;
    image = overview.createComponentSnapshot (overview.getLocalBounds());
    EXPECT_NE (image.getPixelAt (300, 12), colours.high);
}

TEST (VerticalWaveform, GridTempoAndPaintingOfEmptyAndLoadedDecks)
{
    // A tempo of 20 or below, including 0, falls back to a 124 BPM grid; 20.5 is used as given.
    EXPECT_EQ (VerticalWaveform::gridBpm (0.0), 124.0);
    EXPECT_EQ (VerticalWaveform::gridBpm (20.0), 124.0);
    EXPECT_EQ (VerticalWaveform::gridBpm (20.5), 20.5);

    AudioEngine engine;
    VerticalWaveform view (engine.deck1, engine.deck2);
    view.setBounds (0, 0, 238, 361);
    auto image = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (60, 100), juce::Colour (9, 10, 14)) << "empty decks: background only";

    ASSERT_TRUE (deckfixtures::loadTrack (engine.deck1, deckfixtures::makeTrack()));
    setFlatCurves (engine.deck1, 0.5f);
    image = view.createComponentSnapshot (view.getLocalBounds());
    // Above the playhead (the future at position 0) the curves of deck 1 show
    // around its centre line; below it (negative times) nothing but shading.
    EXPECT_EQ (image.getPixelAt (59, 60), getWaveformColours().high);
    EXPECT_NE (image.getPixelAt (59, 300), getWaveformColours().high);
}

TEST (OverviewWaveform, SeeksTheTrackAndMarksLoopCuesAndThePlayedPart)
{
    AudioEngine engine;
    auto& deck = engine.deck1;
    OverviewWaveform overview (&deck, juce::Colours::cyan);
    overview.setBounds (0, 0, 400, 40);
    ASSERT_TRUE (deckfixtures::loadTrack (deck, deckfixtures::makeTrack()));
    setFlatCurves (deck, 0.0f);
    const double length = deck.durationSeconds;
    // The position the player reports trails the read position by its
    // output latency.
    const double tolerance = 0.15;

    // x 200 of 400 px is half the track.
    overview.mouseDown (mouseAt (overview, { 200.0f, 5.0f }));
    EXPECT_NEAR (deck.getCurrentPosition(), length / 2.0, tolerance);
    overview.mouseDrag (mouseAt (overview, { 900.0f, 5.0f }));
    EXPECT_NEAR (deck.getCurrentPosition(), length, tolerance) << "a drag past the end seeks to the end";
    overview.mouseDown (mouseAt (overview, { 0.0f, 5.0f }));
    EXPECT_NEAR (deck.getCurrentPosition(), 0.0, tolerance);

    // x 250 is 0.625 of the length, inside the loop set from half the length.
    deck.setLoop (length * 0.5, length * 0.25, true);
    // Cue index 1 at a quarter of the length falls at x 100; its flag is read one pixel to the
    // right, at the top.
    deck.setHotCue (1, length * 0.25);
    deck.setPosition (0.0);
    auto image = overview.createComponentSnapshot (overview.getLocalBounds());
    EXPECT_EQ (image.getPixelAt (101, 1), OverviewWaveform::hotCueColour (1)) << "the flag of cue 2";
    const auto loopPixel = image.getPixelAt (250, 30);
    EXPECT_GT (loopPixel.getBlue(), loopPixel.getRed() + 40) << "the loop region is blue";
    const auto unplayed = image.getPixelAt (20, 30);

    // At three quarters through, x 20 lies in the played part and must be darker than at position
    // 0.
    deck.setPosition (length * 0.75);
    image = overview.createComponentSnapshot (overview.getLocalBounds());
    EXPECT_LT (image.getPixelAt (20, 30).getBrightness(), unplayed.getBrightness()) << "the played part is shaded";
    // The playhead's x comes from the reported position, so the output latency does not move the
    // probe off it.
    const int playhead = (int) (deck.getCurrentPosition() / length * 400.0);
    EXPECT_GT (image.getPixelAt (playhead, 20).getRed(), 200) << "the playhead";
}

//==============================================================================
// Curves and positions that are not numbers, infinite or far out of range
// (a damaged file, a broken analysis) draw inside the views: a point that is
// not a finite number draws as 0, one beyond 1 as 1.
namespace
{
    // Paints into a transparent ARGB image of the view's size without a window, so every paint
    // starts from the same blank image.
    juce::Image paintOf (juce::Component& view)
    {
        juce::Image image (juce::Image::ARGB, view.getWidth(), view.getHeight(), true);
        juce::Graphics g (image);
        view.paintEntireComponent (g, false);
        return image;
    }

    bool samePicture (const juce::Image& a, const juce::Image& b)
    {
        // Pictures of different sizes count as different.
        if (a.getWidth() != b.getWidth() || a.getHeight() != b.getHeight())
            return false;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;
        return true;
    }

    // A fresh view each time: a view keeps its picture while its deck's
    // curves are the same vectors.
    juce::Image paintVertical (AudioEngine& engine, int width, int height)
    {
        VerticalWaveform vertical (engine.deck1, engine.deck2);
        vertical.setSize (width, height);
        return paintOf (vertical);
    }

    // Every point of the curves is value, except a run of ordinary points.
    void setWildCurves (DeckPlayer& deck, float value)
    {
        // Points 3000 to 4999 stay at 0.5, so each picture also holds ordinary curve content
        // beside the wild values.
        setFlatCurves (deck, value);
        for (auto* curve : { &deck.waveformPeak, &deck.waveformBody, &deck.waveformTransient })
            for (int i = 3000; i < 5000; ++i)
                (*curve)[(size_t) i] = 0.5f;
    }
}

TEST (WaveformViews, CurvePointsThatAreNotFiniteDrawAsZeroInsideTheViews)
{
    AudioEngine engine;
    auto& deck = engine.deck1;
    ASSERT_TRUE (deckfixtures::loadTrack (deck, deckfixtures::makeTrack()));
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();

    OverviewWaveform overview (&deck, juce::Colours::cyan);
    deck.setPosition (deck.durationSeconds * 0.5);

    // The sizes include 1 × 1 and a large odd size; the vertical view is painted four times as
    // tall as the overview.
    for (auto size : { juce::Point<int> (400, 40), juce::Point<int> (1, 1), juce::Point<int> (1913, 301) })
    {
        SCOPED_TRACE (size.toString());
        overview.setSize (size.x, size.y);
        const auto vertical = [&] { return paintVertical (engine, size.x, size.y * 4); };

        setWildCurves (deck, 0.0f);
        const auto zeroOverview = paintOf (overview);
        const auto zeroVertical = vertical();
        // NaN, -NaN, -inf and -1 must all give the same pictures as zero curves, so a negative
        // value also draws as 0.
        for (const float wild : { nan, -nan, -inf, -1.0f })
        {
            SCOPED_TRACE (wild);
            setWildCurves (deck, wild);
            EXPECT_TRUE (samePicture (paintOf (overview), zeroOverview));
            EXPECT_TRUE (samePicture (vertical(), zeroVertical));
        }

        setWildCurves (deck, 1.0f);
        const auto fullOverview = paintOf (overview);
        const auto fullVertical = vertical();
        // Huge finite values, up to the float maximum, must draw exactly like 1.
        for (const float wild : { 1.0e30f, 3.0e38f, std::numeric_limits<float>::max() })
        {
            SCOPED_TRACE (wild);
            setWildCurves (deck, wild);
            EXPECT_TRUE (samePicture (paintOf (overview), fullOverview));
            EXPECT_TRUE (samePicture (vertical(), fullVertical));
        }

        // +inf is not a number of any size: it draws as 0.
        setWildCurves (deck, inf);
        EXPECT_TRUE (samePicture (paintOf (overview), zeroOverview));
        EXPECT_TRUE (samePicture (vertical(), zeroVertical));
    }
}

TEST (WaveformViews, PositionsAndLengthsOutOfRangeDrawInsideTheViews)
{
    AudioEngine engine;
    auto& deck = engine.deck1;
    ASSERT_TRUE (deckfixtures::loadTrack (deck, deckfixtures::makeTrack()));
    setFlatCurves (deck, 0.5f);
    deck.setHotCue (0, 1.0);
    deck.setLoop (0.5, 2.0, true);

    OverviewWaveform overview (&deck, juce::Colours::cyan);
    overview.setSize (400, 40);
    const double length = deck.durationSeconds;

    // These paints assert nothing: each case passes if painting completes with the duration and
    // tempo set to that value.
    for (const double wild : { std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 1.0e308, 1.0e-300, -1.0e308 })
    {
        SCOPED_TRACE (wild);
        deck.durationSeconds = wild;
        deck.currentBpm = wild;
        paintOf (overview);
        paintVertical (engine, 300, 400);

        // Each of the two numbers passed to setVideoState takes the wild value in turn, and video
        // mode is switched off again before the next value.
        overview.setVideoState (true, wild, 10.0);
        paintOf (overview);
        overview.setVideoState (true, 5.0, wild);
        paintOf (overview);
        overview.setVideoState (false, 0.0, 0.0);
    }
    // Restores the real length before the engine and deck go out of scope.
    deck.durationSeconds = length;
}
