#pragma once

#include "engine/playback/DeckPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Both decks' waveforms side by side, scrolling down past a horizontal
// playhead at 70 px per second, with a beat and bar grid. Repaints at 60 Hz
// while a deck plays, and once when a stopped deck shows something new (a
// load, a seek, a tempo change).
class VerticalWaveform : public juce::Component,
                         private juce::Timer
{
public:
    VerticalWaveform (DeckPlayer& deck1, DeckPlayer& deck2);
    ~VerticalWaveform() override;

    void paint (juce::Graphics&) override;
    void timerCallback() override;

    void drawDeck (juce::Graphics&, DeckPlayer& deck, int x, int width, int playheadY, int height, bool left);

    static constexpr double pixelsPerSecond = 70.0;
    // The grid's tempo: the deck's, or 124 at 20 BPM or less.
    static double gridBpm (double bpm) { return bpm <= 20.0 ? 124.0 : bpm; }

    DeckPlayer& deck1;
    DeckPlayer& deck2;

private:
    // What a stopped deck's half last showed.
    struct Shown
    {
        bool loaded = false;
        double position = -1.0, length = -1.0, bpm = -1.0;
        size_t points = 0;
        juce::String file;
        bool operator!= (const Shown& o) const
        {
            return loaded != o.loaded || position != o.position || length != o.length || bpm != o.bpm
                   || points != o.points || file != o.file;
        }
    };
    static Shown shownStateOf (DeckPlayer& deck);

    Shown shown1, shown2;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VerticalWaveform)
};
