#pragma once

#include "engine/playback/DeckPlayer.h"
#include "ui/FrameDriver.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Both decks' waveforms side by side, scrolling down past a horizontal
// playhead at 70 px per second, with a beat and bar grid. Driven by the shared
// frame driver: it repaints on a frame only while a deck plays or what it
// shows has changed (a load, a seek, a tempo change).
//
// While a deck plays, each deck's band curves are kept in an image that moves
// by whole pixels with the playhead: a frame moves what is already drawn and
// draws only the rows that came into view (and shades those that passed the
// playhead), then the grid and the playhead go on top. At rest it paints
// everything directly.
class VerticalWaveform : public juce::Component,
                         private FrameDriver::Client
{
public:
    VerticalWaveform (DeckPlayer& deck1, DeckPlayer& deck2);
    ~VerticalWaveform() override;

    void paint (juce::Graphics&) override;
    void resized() override;

    void drawDeck (juce::Graphics&, DeckPlayer& deck, int x, int width, int playheadY, int height, bool left);

    static constexpr double pixelsPerSecond = 70.0;
    // The grid's tempo: the deck's, or 124 at 20 BPM or less.
    // A tempo beyond any music's (or not a number) is drawn at 124 BPM too,
    // so that a grid never has more lines than rows to draw them in.
    static double gridBpm (double bpm) { return bpm <= 20.0 || ! (bpm <= maxGridBpm) ? 124.0 : bpm; }
    static constexpr double maxGridBpm = 1000.0;

    // Band rows drawn since construction, into the scrolled images or directly.
    juce::int64 getRowsDrawn() const noexcept { return rowsDrawn; }

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    DeckPlayer& deck1;
    DeckPlayer& deck2;

    bool frameTick() override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    // Whether the view is on screen. Asking about the window (minimised or
    // not) is a round trip to the X server, so the answer is kept for half
    // a second; the view's own visibility is read each time.
    bool isOnScreen();

    // What a deck's picture is drawn from; a change means a fresh picture.
    struct Source
    {
        bool loaded = false;
        double length = 0.0;
        const float* curve = nullptr;
        size_t size = 0;
        juce::String file;
        juce::uint32 colours[3] {};
        int width = 0, height = 0;
        bool operator== (const Source&) const;
    };

    // One deck's band curves scrolled with its playhead.
    struct Scroller
    {
        juce::Image image;
        Source source;
        double shownPosition = 0.0;   // the position the image shows, on whole pixels from its first draw
        int rowPhase = 0;             // the rows start at y = rowPhase (mod 2)
        bool valid = false;
    };

    static Source sourceOf (DeckPlayer& deck, int width, int height);
    static bool hasCurves (DeckPlayer& deck);
    // Draws the band rows at y = phase (mod 2) whose 2 px cover yFrom..yTo,
    // clipped to those lines, for the deck at position pos; cx is the centre.
    void drawBands (juce::Graphics&, DeckPlayer& deck, int cx, int width, int playheadY, int yFrom, int yTo,
                    double pos, int phase);
    // The darkening below the playhead (the past).
    static void shade (juce::Graphics&, DeckPlayer& deck, int x, int width, int playheadY, int height);
    void drawGrid (juce::Graphics&, DeckPlayer& deck, int x, int width, int playheadY, int height, bool left,
                   double pos);
    // Brings a deck's image up to the deck's position; the position it shows.
    double scroll (Scroller&, DeckPlayer& deck, int width, int playheadY, int height, bool left);
    void paintScrolling (juce::Graphics&, int half, int playheadY, int height);

    juce::SharedResourcePointer<FrameDriver> frameDriver;
    Scroller scrollers[2];
    // The decks' positions in pixels, sources and grid tempos as last painted.
    juce::int64 paintedPixel[2] { -1, -1 };
    Source paintedSource[2];
    double paintedBpm[2] { -1.0, -1.0 };
    juce::int64 rowsDrawn = 0;
    bool onScreen = false;
    juce::uint32 onScreenCheckedMs = 0;
    bool onScreenKnown = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalWaveform)
};
