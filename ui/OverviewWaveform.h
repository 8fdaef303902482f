#pragma once

#include "engine/playback/DeckPlayer.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The whole track in one strip: the three band curves, the loop region, the
// hot-cue flags, the played part and the playhead; a click or drag seeks.
// While the deck shows an embedded video it is the video's progress bar.
class OverviewWaveform : public juce::Component
{
public:
    OverviewWaveform (DeckPlayer* deck, juce::Colour accent);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void seekToX (float x);

    // While the deck shows a video the overview shows its progress instead
    // of the track.
    void setVideoState (bool isVideo, double time, double duration);

    // The hot-cue flag colours, cue 1 to 4.
    static juce::Colour hotCueColour (int index);

    std::function<void (double)> onSeek;
    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    DeckPlayer* deck;
    juce::Colour accent;
    double videoTime = 0.0, videoDuration = 0.0;
    bool videoMode = false;

    void paintPlayhead (juce::Graphics&, float x);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverviewWaveform)
};
