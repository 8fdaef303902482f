// The scrolling waveform's moved picture: while a deck plays, a frame moves
// what is drawn and draws only the rows that came into view, and the result
// is the picture a full paint at that position gives.
#include "engine/AudioEngine.h"
#include "ui/VerticalWaveform.h"
#include "support/DeckFixtures.h"

#include <gtest/gtest.h>
#include <cmath>

namespace
{
    // Curves that change from one row to the next, so any shift shows.
    void setRaggedCurves (DeckPlayer& deck)
    {
        const size_t n = 8000;
        deck.waveformPeak.resize (n);
        deck.waveformBody.resize (n);
        deck.waveformTransient.resize (n);
        for (size_t i = 0; i < n; ++i)
        {
            deck.waveformPeak[i] = 0.5f + 0.45f * std::sin ((float) i * 0.37f);
            deck.waveformBody[i] = 0.35f + 0.3f * std::sin ((float) i * 0.11f + 1.0f);
            deck.waveformTransient[i] = 0.2f + 0.18f * std::cos ((float) i * 0.53f);
        }
    }

    // Pixels that differ by more than one level in any channel. A row cut by
    // the bottom edge and later moved up (or the reverse) may round its
    // edge by one level differently from a row drawn whole.
    int differingPixels (const juce::Image& a, const juce::Image& b)
    {
        int n = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
            {
                const auto p = a.getPixelAt (x, y), q = b.getPixelAt (x, y);
                if (std::abs (p.getRed() - q.getRed()) > 1 || std::abs (p.getGreen() - q.getGreen()) > 1
                    || std::abs (p.getBlue() - q.getBlue()) > 1)
                {
                    if (++n <= 6)
                        std::printf ("differs at %d,%d: %s %s\n", x, y, p.toDisplayString (false).toRawUTF8(),
                                     q.toDisplayString (false).toRawUTF8());
                }
            }
        return n;
    }
}

TEST (VerticalWaveformScroll, MovedPictureEqualsAFullPaintAndDrawsOnlyTheNewRows)
{
    AudioEngine engine;
    VerticalWaveform view (engine.deck1, engine.deck2);
    view.setBounds (0, 0, 238, 361);
    // Paints the same decks directly, leaving the scrolled pictures alone.
    VerticalWaveform reference (engine.deck1, engine.deck2);
    reference.setBounds (view.getBounds());
    const auto fullPaint = [&]
    {
        engine.deck1.playing = false;
        auto image = reference.createComponentSnapshot (reference.getLocalBounds());
        engine.deck1.playing = true;
        return image;
    };
    for (auto* deck : { &engine.deck1, &engine.deck2 })
    {
        deckfixtures::loadTrack (*deck, deckfixtures::makeTrack());
        setRaggedCurves (*deck);
    }

    // Whole pixels of 1/70 s are whole samples at 44.1 kHz, so the players
    // report exactly the positions asked for (less their constant latency).
    const auto pixels = [] (int n) { return n / VerticalWaveform::pixelsPerSecond; };
    const double start = 6.0;
    engine.deck1.setPosition (start);
    engine.deck2.setPosition (start + 1.0);

    engine.deck1.playing = true;
    (void) view.createComponentSnapshot (view.getLocalBounds());   // the first frame draws everything

    double position = start;
    // Forward by 4, 12 and 250 px (more than half the height), back by 6 and
    // 200 px (a scratch), deck 2 standing still.
    for (int step : { 4, 12, 250, -6, -200 })
    {
        position += pixels (step);
        engine.deck1.setPosition (position);

        const auto rowsBefore = view.getRowsDrawn();
        const auto moved = view.createComponentSnapshot (view.getLocalBounds());
        const auto rows = view.getRowsDrawn() - rowsBefore;
        EXPECT_LE (rows, std::abs (step) + 3) << "step " << step << ": rows drawn beyond the new strip";
        EXPECT_GE (rows, 1) << "step " << step << ": the new strip was not drawn";

        EXPECT_EQ (differingPixels (moved, fullPaint()), 0) << "step " << step;
    }

    // A jump of more than the view's height is drawn afresh.
    engine.deck1.setPosition (start + 10.0);
    const auto rowsBefore = view.getRowsDrawn();
    const auto jumped = view.createComponentSnapshot (view.getLocalBounds());
    EXPECT_GT (view.getRowsDrawn() - rowsBefore, 150);
    EXPECT_EQ (differingPixels (jumped, fullPaint()), 0);
}
