/*
 * Draws a DJ platter and turns mouse gestures on it into deck actions. On a plain deck, a touch
 * starts a stopped loaded deck until release, and dragging either drives the DeckPlayer's scratch
 * velocity or sets a pitch bend, all undone in mouseUp. When a JogWheelVideoHost is in video mode,
 * drags scrub the video and a tap toggles its playback. updateAngle sets the record's rotation
 * from the playback position. paint draws the angle-independent parts from a cached image, and the
 * label plus spindle from a second cached image drawn rotated, whenever the display scale is 1.
 */
#include "ui/JogWheel.h"

#include "ui/DjPalette.h"
#include "ui/PlaceholderArtwork.h"

#include <cmath>

using Role = DjPalette::Role;

namespace
{
    constexpr float twoPi = juce::MathConstants<float>::twoPi;
}

JogWheel::JogWheel (DeckPlayer* d, juce::Colour accentColour)
    : deck (d), accent (accentColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

void JogWheel::setBpm (double newBpm)
{
    // An unchanged tempo returns early so the cached label image is not rebuilt.
    if (newBpm == bpm)
        return;
    bpm = newBpm;
    labelLayerValid = false;
    repaint();
}

void JogWheel::setTrackInfo (const juce::String& newTitle, double newBpm, juce::Colour newAccent)
{
    title = newTitle;
    bpm = newBpm;
    accent = newAccent;
    // A new title always replaces the artwork and invalidates the label cache, even when the tempo
    // is unchanged.
    artwork = getArtwork (title, 256);
    labelLayerValid = false;
    repaint();
}

void JogWheel::setArtwork (const juce::Image& image)
{
    // An invalid image is ignored, so the artwork already set stays on the label.
    if (! image.isValid())
        return;
    artwork = image;
    labelLayerValid = false;
    repaint();
}

float JogWheel::diameter() const
{
    // The platter is the smaller side less 6 px, capped at 226, e.g. 300 x 200 gives 194.
    return juce::jmin ((float) juce::jmin (getWidth(), getHeight()) - 6.0f, 226.0f);
}

float JogWheel::angleOf (juce::Point<float> p) const
{
    const auto c = getLocalBounds().toFloat().getCentre();
    return std::atan2 (p.y - c.y, p.x - c.x);
}

juce::String JogWheel::labelText (double tempo)
{
    // The tempo is rounded to whole BPM, e.g. 127.6 gives "128 BPM"; zero or a negative tempo
    // gives "33 RPM".
    return tempo > 0.0 ? juce::String (juce::roundToInt (tempo)) + " BPM" : juce::String ("33 RPM");
}

float JogWheel::wrapStep (float delta)
{
    // atan2 jumps at ±π, e.g. moving from 3.1 to -3.1 gives -6.2, which becomes about +0.083, the
    // short way round.
    if (delta > juce::MathConstants<float>::pi)
        return delta - twoPi;
    if (delta < -juce::MathConstants<float>::pi)
        return delta + twoPi;
    return delta;
}

void JogWheel::mouseDown (const juce::MouseEvent& e)
{
    // Each gesture starts clean, so flags left by an earlier touch cannot leak into this one's
    // mouseUp.
    startedPlayback = bending = scratchActive = false;
    smoothedVelocity = 0.0f;

    if (inVideoMode())
    {
        videoTapPending = true;
        videoDragAngle = 0.0f;
    }
    else if (deck != nullptr)
    {
        const bool hasTrack = deck->loaded;
        // Only a loaded, stopped deck is started, and startedPlayback makes mouseUp pause it
        // again.
        if (hasTrack && ! deck->playing)
        {
            deck->play();
            startedPlayback = true;
        }

        if (hasTrack && deck->jogMode.load() == 0)
        {
            const float d = diameter();
            const auto c = getLocalBounds().toFloat().getCentre();
            // Only a press within 80% of the radius scratches, e.g. d = 200 gives an 80 px inner
            // disc, while the outer ring bends; when the wheel is too small to paint, any press
            // scratches.
            const bool scratch = d <= 20.0f || e.position.getDistanceFrom (c) <= d * 0.5f * 0.8f;
            if (scratch)
            {
                scratchActive = true;
                deck->startScratch();
            }
        }
    }

    // Drags measure their angle and time steps from here, so both are reset on every press.
    lastAngle = angleOf (e.position);
    lastMoveMs = clock();
}

void JogWheel::mouseDrag (const juce::MouseEvent& e)
{
    const float a = angleOf (e.position);
    const float delta = wrapStep (a - lastAngle);
    lastAngle = a;

    if (inVideoMode())
    {
        videoDragAngle += std::abs (delta);
        if (videoDragAngle > 0.02f)
            videoTapPending = false;
        // One full turn scrubs 1.8 s, and steps under 0.0005 s are not sent.
        const double seconds = delta / twoPi * 1.8;
        if (std::abs (seconds) > 0.0005)
            videoHost->scrubVideo (seconds);
        angle += delta;
        repaint();
        return;
    }

    const auto now = clock();
    const float dt = (float) (now - lastMoveMs) / 1000.0f;
    lastMoveMs = now;

    // Two events in the same millisecond give dt = 0 and are skipped, though lastAngle has already
    // moved on.
    if (dt > 0.0f && deck != nullptr)
    {
        if (scratchActive)
        {
            // Velocity is in turns per second, e.g. 0.314 rad in 0.01 s is 5 turns/s; each step
            // moves the smoothed value 35% of the way there (0 to 1.75), clamped to ±10.
            const float v = delta / twoPi / dt;
            smoothedVelocity += (v - smoothedVelocity) * 0.35f;
            deck->jogVelocity = juce::jlimit (-10.0f, 10.0f, smoothedVelocity);
        }
        else
        {
            // The bend is 1% of the angular speed in rad/s, e.g. 0.1 rad in 0.02 s gives 0.05,
            // clamped to ±0.08.
            deck->setPitchBend (juce::jlimit (-0.08f, 0.08f, delta / dt * 0.01f));
            bending = true;
        }
    }

    repaint();
}

void JogWheel::mouseUp (const juce::MouseEvent&)
{
    if (inVideoMode())
    {
        // A touch that barely turned counts as a tap and flips the video's playing state.
        if (videoTapPending)
            videoHost->setVideoPlaying (! videoHost->isVideoPlaying());
        videoTapPending = false;
        videoDragAngle = 0.0f;
        return;
    }

    if (deck == nullptr)
        return;

    if (scratchActive)
    {
        deck->jogVelocity = 0.0f;
        deck->endScratch();
        scratchActive = false;
    }
    if (bending)
    {
        deck->setPitchBend (0.0f);
        bending = false;
    }
    // Only a deck this touch started is paused, so a deck that was already playing keeps playing.
    if (startedPlayback)
    {
        deck->pause();
        startedPlayback = false;
    }
}

void JogWheel::updateAngle()
{
    double t = 0.0;
    if (inVideoMode())
    {
        if (! videoHost->isVideoPlaying())
            return;
        t = videoHost->getVideoTime();
    }
    else
    {
        if (deck == nullptr || ! deck->playing)
            return;
        t = deck->getCurrentPosition();
    }

    // A position that is not a number would turn the drawing into nothing
    // the framework can fill.
    t = std::isfinite (t) ? t : 0.0;
    // The angle is the position in seconds times 0.555555 turns, wrapped to one turn, e.g. t = 0.9
    // s gives half a turn, π.
    const auto newAngle = (float) std::fmod (t * 0.555555 * juce::MathConstants<double>::twoPi,
                                             juce::MathConstants<double>::twoPi);
    if (newAngle != angle)
    {
        angle = newAngle;
        // Only the record turns: what lies around it (the platter's rim and
        // ticks, and the deck behind the wheel) is left as it is.
        const float R = diameter() / 2.0f - 6.0f;
        const auto c = getLocalBounds().toFloat().getCentre();
        // The repaint is limited to the record's square plus 2 px, so the rim and ticks are not
        // redrawn on each turn.
        if (R > 0.0f)
            repaint (juce::Rectangle<float> (c.x - R, c.y - R, 2.0f * R, 2.0f * R).getSmallestIntegerContainer().expanded (2));
        else
            repaint();
    }
}

void JogWheel::paint (juce::Graphics& g)
{
    const float d = diameter();
    // A platter of 20 px or less is not drawn at all.
    if (d <= 20.0f)
        return;

    const float r = d / 2.0f;
    const auto c = getLocalBounds().toFloat().getCentre();

    // The cached images hold logical pixels: on a scaled display draw it all.
    const bool cached = g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
    if (! cached)
    {
        paintStaticLayer (g, c, r);
    }
    else
    {
        // The static image is rebuilt only when the size or centre changes.
        if (staticDiameter != d || staticCentre != c || ! staticLayer.isValid())
        {
            staticLayer = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
            juce::Graphics cache (staticLayer);
            paintStaticLayer (cache, c, r);
            ++staticLayerDraws;

            staticDiameter = d;
            staticCentre = c;
        }

        // Only the platter's square holds anything.
        const auto square = juce::Rectangle<float> (c.x - r, c.y - r, d, d).getSmallestIntegerContainer().expanded (2)
                                .getIntersection (getLocalBounds());
        // Only the platter's square is copied from the full-size image, clipped to the component.
        g.drawImage (staticLayer, square.getX(), square.getY(), square.getWidth(), square.getHeight(),
                     square.getX(), square.getY(), square.getWidth(), square.getHeight());
    }

    paintTurningLayer (g, c, r, cached);
    // Uncached, the label is drawn rotated inside paintTurningLayer, so the ring and spindle are
    // added here on top of it.
    if (! cached)
        paintCentre (g, c, (r - 6.0f) * 0.38f);
}

void JogWheel::paintStaticLayer (juce::Graphics& g, juce::Point<float> c, float r)
{
    const float d = 2.0f * r;
    g.setColour (DjPalette::get (Role::jogPlatter));
    g.fillEllipse (c.x - r, c.y - r, d, d);
    g.setColour (DjPalette::get (Role::jogPlatterEdge));
    g.drawEllipse (c.x - r, c.y - r, d, d, 2.0f);

    g.setColour (DjPalette::get (Role::jogTicks).withAlpha (0.7f));
    for (int i = 0; i < 44; ++i)
    {
        const float a = (float) i * 0.14279968f;
        const juce::Point<float> dir (std::cos (a), std::sin (a));
        // Each tick is a short 1.2 px stroke between 4 and 6.5 px inside the rim.
        g.drawLine ({ c + dir * (r - 4.0f), c + dir * (r - 6.5f) }, 1.2f);
    }

    paintRecord (g, c, r);
}

void JogWheel::paintRecord (juce::Graphics& g, juce::Point<float> c, float r)
{
    const float R = r - 6.0f;
    const float L = R * 0.38f;

    // The radial gradient runs from the centre to the record's edge R, and the stops below set the
    // colour at those fractions of R.
    juce::ColourGradient record (DjPalette::get (Role::jogRecordCentre), c.x, c.y, DjPalette::get (Role::jogRecordRim), c.x, c.y - R, true);
    const std::pair<double, Role> stops[] = {
        { 0.18, Role::jogRecordGroove1 }, { 0.25, Role::jogRecordGroove2 }, { 0.38, Role::jogRecordGroove3 },
        { 0.5, Role::jogRecordGroove4 },  { 0.65, Role::jogRecordGroove5 }, { 0.75, Role::jogRecordGroove6 },
        { 0.88, Role::jogRecordGroove7 } };
    for (auto& [p, role] : stops)
        record.addColour (p, DjPalette::get (role));
    g.setGradientFill (record);
    g.fillEllipse (c.x - R, c.y - R, 2.0f * R, 2.0f * R);

    g.setColour (DjPalette::get (Role::jogGrooveLines).withAlpha (0.35f));
    for (int i = 1; i <= 6; ++i)
    {
        // The six rings are evenly spaced between the label edge L and R, e.g. L = 38 and R = 100
        // gives a first ring at about 46.9.
        const float gr = L + (R - L) * (float) i / 7.0f;
        g.drawEllipse (c.x - gr, c.y - gr, 2.0f * gr, 2.0f * gr, 0.7f);
    }
}

void JogWheel::paintTurningLayer (juce::Graphics& g, juce::Point<float> c, float r, bool cached)
{
    // The record's gradient, grooves, label ring and spindle are round about
    // the centre, so they look the same at every angle and are drawn without
    // the rotation (and once, into the cached image). Only what shows the turn
    // is drawn rotated, on every paint.
    const float R = r - 6.0f;
    const float L = R * 0.38f;

    // Restores the transform when this function returns, so later drawing in paint is not rotated.
    juce::Graphics::ScopedSaveState rotated (g);
    g.addTransform (juce::AffineTransform::rotation (angle, c.x, c.y));

    const auto sheen = [&] (float from, float to, float alpha)
    {
        juce::Path p;
        // An inner proportion of 0.38 matches L / R, so each sheen wedge stops at the label's
        // edge.
        p.addPieSegment (c.x - R, c.y - R, 2.0f * R, 2.0f * R, from, to, 0.38f);
        g.setColour (juce::Colours::white.withAlpha (alpha));
        g.fillPath (p);
    };
    sheen (0.78f, 1.4f, 0.065f);
    sheen (3.92f, 4.54f, 0.065f);
    sheen (2.35f, 2.85f, 0.045f);
    sheen (5.5f, 6.0f, 0.045f);

    g.setColour (juce::Colours::white.withAlpha (0.92f));
    // The white marker runs from just inside the rim down to the label's edge, and its length is
    // clamped to 0 on a tiny record.
    g.fillRoundedRectangle (c.x - 1.75f, c.y - R + 1.0f, 3.5f, juce::jmax (0.0f, R - 1.0f - L), 1.5f);

    if (! cached)
    {
        paintLabel (g, c, L);
        return;
    }

    // The label image has its centre at the middle of a square of whole
    // pixels, with room for the ring's stroke.
    const int side = 2 * (int) std::ceil (L + 3.0f);
    // The image is rebuilt after a content change (labelLayerValid cleared) or a new radius.
    if (! labelLayerValid || labelLayerRadius != L || ! labelLayer.isValid())
    {
        labelLayer = juce::Image (juce::Image::ARGB, side, side, true);
        juce::Graphics cache (labelLayer);
        const juce::Point<float> middle ((float) side / 2.0f, (float) side / 2.0f);
        paintLabel (cache, middle, L);
        paintCentre (cache, middle, L);
        labelLayerRadius = L;
        labelLayerValid = true;
        ++labelLayerDraws;
    }
    // The translation is applied under the rotation set above, so the cached label turns with the
    // record.
    g.drawImageTransformed (labelLayer, juce::AffineTransform::translation (c.x - (float) side / 2.0f, c.y - (float) side / 2.0f));
}

void JogWheel::paintLabel (juce::Graphics& g, juce::Point<float> c, float L)
{
    juce::Graphics::ScopedSaveState clip (g);
    juce::Path label;
    label.addEllipse (c.x - L, c.y - L, 2.0f * L, 2.0f * L);
    // Clipping to the label disc lets the artwork and gradient be filled as plain squares.
    g.reduceClipRegion (label);

    const juce::Rectangle<float> square (c.x - L, c.y - L, 2.0f * L, 2.0f * L);
    if (artwork.isValid())
    {
        // Artwork fills the disc and is darkened by 35% so the text stays readable over it.
        g.drawImage (artwork, square, juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination);
        g.setColour (juce::Colours::black.withAlpha (0.35f));
        g.fillRect (square);
    }
    else
    {
        g.setGradientFill (juce::ColourGradient (DjPalette::get (Role::jogLabelTop), c.x, c.y - L,
                                                 DjPalette::get (Role::jogLabelBottom), c.x, c.y + L, false));
        g.fillRect (square);
    }

    g.setColour (accent);
    g.fillRoundedRectangle (c.x - 12.0f, c.y - 2.5f, 24.0f, 2.0f, 1.0f);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (juce::Font (7.5f));
    // The tempo text sits in an 11 px band just below the accent bar, centred on the label.
    g.drawText (labelText (bpm),
                juce::Rectangle<float> (c.x - L, c.y + 1.5f, 2.0f * L, 11.0f), juce::Justification::centred, false);
}

// The label's ring and the spindle: round about the centre, drawn over the
// turning label.
void JogWheel::paintCentre (juce::Graphics& g, juce::Point<float> c, float L)
{
    g.setColour (DjPalette::get (Role::jogLabelRing));
    g.drawEllipse (c.x - L, c.y - L, 2.0f * L, 2.0f * L, 2.0f);
    g.setColour (DjPalette::get (Role::jogSpindleHole));
    g.fillEllipse (c.x - 7.0f, c.y - 7.0f, 14.0f, 14.0f);
    g.setColour (DjPalette::get (Role::jogSpindleEdge));
    g.drawEllipse (c.x - 7.0f, c.y - 7.0f, 14.0f, 14.0f, 1.5f);
    g.setColour (DjPalette::get (Role::jogSpindle));
    g.fillEllipse (c.x - 1.5f, c.y - 1.5f, 3.0f, 3.0f);
}

