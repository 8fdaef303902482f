#pragma once

#include "engine/playback/DeckPlayer.h"
#include "ui/JogWheelVideoHost.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <functional>

// The deck's platter: touching and turning it scratches (vinyl mode) or
// bends the speed (outer ring, or the whole platter in CDJ mode), starts a
// stopped deck for as long as the touch lasts, and scrubs or taps an
// embedded video. It turns at 33 1/3 rpm of playback time.
class JogWheel : public juce::Component
{
public:
    JogWheel (DeckPlayer* deck, juce::Colour accent);

    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paint (juce::Graphics&) override;

    void setTrackInfo (const juce::String& title, double bpm, juce::Colour accent);
    // The tempo the label shows (0: none).
    double getBpm() const noexcept { return bpm; }
    // Only the label's tempo, title and artwork left as they are.
    void setBpm (double newBpm);
    void setArtwork (const juce::Image& image);
    void updateAngle();

    // The deck view that owns an embedded video; null for a plain deck.
    void setVideoHost (JogWheelVideoHost* host) noexcept { videoHost = host; }
    float angleOf (juce::Point<float> position) const;

    // The platter's diameter for the current size.
    float diameter() const;
    // The centre label's text: the tempo in whole BPM, or "33 RPM" without one.
    static juce::String labelText (double bpm);
    // The step from one pointer angle to the next, across the atan2 seam.
    static float wrapStep (float delta);

    // The children and state that tests check, reached only through this
    // (defined in tests/support/ViewTestAccess.h).
    struct TestAccess;

private:
    DeckPlayer* deck;
    juce::Colour accent;
    juce::String title;
    double bpm = 120.0;
    juce::Image artwork;
    float angle = 0.0f;
    float lastAngle = 0.0f;
    bool startedPlayback = false;
    bool bending = false;
    bool scratchActive = false;
    float smoothedVelocity = 0.0f;
    juce::uint32 lastMoveMs = 0;
    JogWheelVideoHost* videoHost = nullptr;
    bool videoTapPending = false;
    float videoDragAngle = 0.0f;

    // The millisecond counter the gestures are timed with (replaceable in tests).
    std::function<juce::uint32()> clock = [] { return juce::Time::getMillisecondCounter(); };

    bool inVideoMode() const { return videoHost != nullptr && videoHost->isVideoMode(); }
    void paintRecord (juce::Graphics&, juce::Point<float> c, float r);
    void paintStaticLayer (juce::Graphics&, juce::Point<float> c, float r);
    void paintTurningLayer (juce::Graphics&, juce::Point<float> c, float r, bool cached);
    void paintLabel (juce::Graphics&, juce::Point<float> c, float L);
    void paintCentre (juce::Graphics&, juce::Point<float> c, float L);

    // The platter, ticks, record and grooves (what looks the same at every
    // angle) drawn once per size into an image.
    juce::Image staticLayer;
    float staticDiameter = -1.0f;
    juce::Point<float> staticCentre;
    int staticLayerDraws = 0;

    // The centre label (artwork or gradient, accent bar, tempo), its ring and
    // the spindle, drawn once per size and content into an image that each
    // paint only turns: text and a clipped image drawn under a rotation
    // cost far more than one turned image.
    juce::Image labelLayer;
    float labelLayerRadius = -1.0f;
    bool labelLayerValid = false;
    int labelLayerDraws = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (JogWheel)
};
