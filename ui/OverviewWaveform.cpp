/*
 * Draws a deck's whole track in one strip and turns clicks and drags into seeks. paint reads the
 * deck's waveform arrays, loop, hot cues and position straight from the DeckPlayer each time it
 * runs. setVideoState switches the strip to a plain progress bar whose seeks go through onSeek
 * instead of the deck. Every x worked out from a time is clamped before drawing, so out-of-range
 * figures stay at the view's edges.
 */
#include "ui/OverviewWaveform.h"

#include "common/WaveformColours.h"
#include "ui/DjPalette.h"
#include "ui/SafeDrawing.h"

using Role = DjPalette::Role;

OverviewWaveform::OverviewWaveform (DeckPlayer* d, juce::Colour accentColour)
    : deck (d), accent (accentColour)
{
    setMouseCursor (juce::MouseCursor::PointingHandCursor);
}

juce::Colour OverviewWaveform::hotCueColour (int index)
{
    static constexpr Role roles[] = { Role::hotCue1, Role::hotCue2, Role::hotCue3, Role::hotCue4 };
    // Indices outside 0 to 3 are clamped, so -1 gives cue 1's colour and 7 gives cue 4's.
    return DjPalette::get (roles[juce::jlimit (0, 3, index)]);
}

void OverviewWaveform::setVideoState (bool isVideo, double time, double duration)
{
    videoMode = isVideo;
    videoTime = time;
    videoDuration = duration;
}

void OverviewWaveform::mouseDown (const juce::MouseEvent& e) { seekToX (e.position.x); }
void OverviewWaveform::mouseDrag (const juce::MouseEvent& e) { seekToX (e.position.x); }

void OverviewWaveform::seekToX (float x)
{
    const auto w = (float) getWidth();
    // A view less than one pixel wide has no width to map x onto, so it ignores the mouse.
    if (w < 1.0f)
        return;

    // x becomes a share of the width clamped to 0 to 1, so dragging past either end seeks to the
    // start or the end; x 150 on a 100-wide view seeks to the end.
    const double p = juce::jlimit (0.0f, 1.0f, x / w);
    // In video mode the deck is left alone: the time goes to onSeek if one is set, and a zero
    // duration seeks nothing.
    if (videoMode && videoDuration > 0.0)
    {
        if (onSeek)
            onSeek (p * videoDuration);
        repaint();
    }
    else if (deck != nullptr && deck->durationSeconds > 0.0)
    {
        deck->setPosition (p * deck->durationSeconds);
        repaint();
    }
}

void OverviewWaveform::paintPlayhead (juce::Graphics& g, float x)
{
    const auto h = (float) getHeight();
    // A wide translucent line under a thin solid one gives the playhead a glow.
    g.setColour (DjPalette::get (Role::playhead).withAlpha (0.4f));
    g.drawLine (x, 0.0f, x, h, 4.0f);
    g.setColour (DjPalette::get (Role::playhead));
    g.drawLine (x, 0.0f, x, h, 1.5f);
}

void OverviewWaveform::paint (juce::Graphics& g)
{
    constexpr float edgeMargin = 8.0f;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const float m = h / 2.0f;
    const auto bounds = getLocalBounds().toFloat();

    g.setColour (DjPalette::get (Role::overviewBackground));
    g.fillRoundedRectangle (bounds, 4.0f);
    g.setColour (DjPalette::get (Role::overviewEdge));
    g.drawRoundedRectangle (bounds, 4.0f, 1.0f);
    g.setColour (DjPalette::get (Role::overviewCentreLine));
    g.drawHorizontalLine ((int) m, 0.0f, w);

    // durationSeconds is read once into a local, so the checks and every later division use the
    // same value.
    const double trackLength = deck != nullptr ? deck->durationSeconds.load() : 0.0;
    const bool hasTrack = deck != nullptr && deck->loaded && trackLength > 0.0 && std::isfinite (trackLength);
    const bool showVideo = videoMode && videoDuration > 0.0 && std::isfinite (videoDuration);

    // Every x drawn lies within the view (and the few pixels a flag or a
    // line reaches past it), whatever the figures say.
    const auto xAt = [w] (double share) { return SafeDrawing::within (share * w, -edgeMargin, w + edgeMargin); };

    if (showVideo)
    {
        // Video progress is clamped to the view itself rather than to the wider margin.
        const float x = SafeDrawing::within (videoTime / videoDuration * w, 0.0f, w);
        g.setColour (accent.withAlpha (0.35f));
        g.fillRoundedRectangle (0.0f, 0.0f, x, h, 4.0f);
        paintPlayhead (g, x);
        return;
    }
    if (! hasTrack)
        return;

    const double length = trackLength;
    const auto& peak = deck->waveformPeak;
    const auto& body = deck->waveformBody;
    const auto& transient = deck->waveformTransient;
    const int n = (int) peak.size();

    // The bands are drawn only when all three arrays have the same non-zero length; otherwise only
    // the loop, cues and playhead show.
    if (n > 0 && (int) body.size() == n && (int) transient.size() == n)
    {
        const auto& colours = getWaveformColours();
        const int columns = (int) w;
        const juce::Colour bands[] = { colours.low, colours.mid, colours.high };
        const float scale[] = { 0.8f, 0.9f, 1.0f };
        const std::vector<float>* curves[] = { &peak, &body, &transient };

        for (int band = 0; band < 3; ++band)
        {
            // One colour per pass: the rectangles of a band are drawn as one
            // list, without a colour change per column.
            juce::RectangleList<float> bars;
            bars.ensureStorageAllocated (columns);
            for (int i = 0; i < columns; ++i)
            {
                // Column i reads the sample at the same share of the array; with w 200 and n 1000,
                // column 50 reads k 250, and jmin keeps k inside the array.
                const int k = juce::jmin ((int) ((float) i / w * (float) n), n - 1);
                const float v = m * SafeDrawing::unit ((*curves[band])[(size_t) k]) * scale[band];
                // Each bar is centred on the mid line with half-height v, and each band is drawn
                // over the ones before it.
                bars.addWithoutMerging ({ (float) i, m - v, 1.0f, 2.0f * v });
            }
            g.setColour (bands[band]);
            g.fillRectList (bars);
        }
    }

    if (deck->loopEnabled)
    {
        const float start = xAt (deck->loopStartSeconds / length);
        // A negative loop length counts as zero, so the loop's end never lies left of its start.
        const float end = xAt ((deck->loopStartSeconds + juce::jmax (0.0, deck->loopLengthSeconds.load())) / length);
        const juce::Rectangle<float> loop (start, 0.0f, end - start, h);
        g.setColour (DjPalette::get (Role::active).withAlpha (0.35f));
        g.fillRect (loop);
        g.setColour (DjPalette::get (Role::activeLight));
        g.drawRect (loop, 1.0f);
    }

    for (int i = 0; i < 4; ++i)
    {
        if (! deck->isHotCueSet (i))
            continue;
        const float x = xAt (deck->getHotCuePosition (i) / length);
        g.setColour (hotCueColour (i));
        g.drawVerticalLine ((int) x, 0.0f, h);
        juce::Path flag;
        // The flag is a small triangle hanging right of the cue line at the top edge.
        flag.addTriangle (x, 0.0f, x + 8.0f, 0.0f, x, 7.0f);
        g.fillPath (flag);
    }

    const float x = xAt (deck->getCurrentPosition() / length);
    // The played part, left of the playhead, is darkened before the playhead is drawn over it.
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRect (0.0f, 0.0f, x, h);
    paintPlayhead (g, x);
}
