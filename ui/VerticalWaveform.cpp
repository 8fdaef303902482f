#include "ui/VerticalWaveform.h"

#include "common/WaveformColours.h"
#include "ui/DjPalette.h"
#include "ui/SafeDrawing.h"

#include <cmath>

using Role = DjPalette::Role;

VerticalWaveform::VerticalWaveform (DeckPlayer& d1, DeckPlayer& d2)
    : deck1 (d1), deck2 (d2)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    frameDriver->addClient (this, *this);
}

VerticalWaveform::~VerticalWaveform()
{
    frameDriver->removeClient (this);
}

bool VerticalWaveform::Source::operator== (const Source& o) const
{
    return loaded == o.loaded && length == o.length && curve == o.curve && size == o.size && file == o.file
           && colours[0] == o.colours[0] && colours[1] == o.colours[1] && colours[2] == o.colours[2]
           && width == o.width && height == o.height;
}

VerticalWaveform::Source VerticalWaveform::sourceOf (DeckPlayer& deck, int width, int height)
{
    Source s;
    s.loaded = deck.loaded;
    s.length = deck.durationSeconds;
    s.curve = deck.waveformPeak.data();
    s.size = deck.waveformPeak.size();
    if (s.loaded)
        s.file = deck.loadedFile.getFullPathName();
    const auto& colours = getWaveformColours();
    s.colours[0] = colours.low.getARGB();
    s.colours[1] = colours.mid.getARGB();
    s.colours[2] = colours.high.getARGB();
    s.width = width;
    s.height = height;
    return s;
}

bool VerticalWaveform::frameTick()
{
    // Every frame while a deck plays (the playhead moves by audio blocks, so
    // some frames find it on the same pixel: such a frame only composites the
    // pictures again, and the scrolling keeps the display's rate); at rest
    // once after a load, a seek or a tempo change.
    const int w = getWidth(), h = getHeight();
    bool changed = deck1.playing.load() || deck2.playing.load();
    int side = 0;
    for (auto* deck : { &deck1, &deck2 })
    {
        const auto pixel = (juce::int64) std::floor (deck->getCurrentPosition() * pixelsPerSecond);
        const auto source = sourceOf (*deck, w, h);
        if (pixel != paintedPixel[side] || ! (source == paintedSource[side])
            || gridBpm (deck->currentBpm) != paintedBpm[side])
            changed = true;
        ++side;
    }

    if (changed && isOnScreen())
        repaint();
    return deck1.playing || deck2.playing;
}

bool VerticalWaveform::isOnScreen()
{
    if (! isVisible())
        return false;
    const auto now = juce::Time::getMillisecondCounter();
    if (! onScreenKnown || now - onScreenCheckedMs >= 500)
    {
        onScreen = isShowing();
        onScreenCheckedMs = now;
        onScreenKnown = true;
    }
    return onScreen;
}

void VerticalWaveform::visibilityChanged()
{
    onScreenKnown = false;
}

void VerticalWaveform::parentHierarchyChanged()
{
    onScreenKnown = false;
}

void VerticalWaveform::resized()
{
    for (auto& s : scrollers)
        s = {};
}

void VerticalWaveform::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int half = (int) std::floor (w * 0.5);
    const int y0 = (int) std::floor (h * 0.5);

    int side = 0;
    for (auto* deck : { &deck1, &deck2 })
    {
        paintedPixel[side] = (juce::int64) std::floor (deck->getCurrentPosition() * pixelsPerSecond);
        paintedSource[side] = sourceOf (*deck, w, h);
        paintedBpm[side] = gridBpm (deck->currentBpm);
        ++side;
    }

    // The images hold logical pixels: on a scaled display draw directly.
    const bool scrolling = (deck1.playing || deck2.playing)
                           && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f;
    if (scrolling)
    {
        paintScrolling (g, half, y0, h);
    }
    else
    {
        for (auto& s : scrollers)
            s.valid = false;

        g.fillAll (DjPalette::get (Role::scrollingBackground));
        drawDeck (g, deck1, 0, half, y0, h, true);
        drawDeck (g, deck2, half, half, y0, h, false);
    }

    g.setColour (DjPalette::get (Role::scrollingDivider));
    g.drawVerticalLine (half, 0.0f, (float) h);

    // The playhead: a 4 px glow with a 2 px line in it (whole pixels: the
    // same as lines of those widths about y0, without building a path).
    g.setColour (DjPalette::get (Role::scrollingPlayhead).withAlpha (0.35f));
    g.fillRect (0, y0 - 2, w, 4);
    g.setColour (DjPalette::get (Role::scrollingPlayhead));
    g.fillRect (0, y0 - 1, w, 2);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (DjPalette::get (Role::scrollingDeckNumber));
    g.drawText ("1", 0, 4, half, 16, juce::Justification::centred, false);
    g.drawText ("2", half, 4, half, 16, juce::Justification::centred, false);
}

void VerticalWaveform::paintScrolling (juce::Graphics& g, int half, int y0, int h)
{
    // The two pictures cover all but an odd last column.
    g.setColour (DjPalette::get (Role::scrollingBackground));
    g.fillRect (2 * half, 0, getWidth() - 2 * half, h);
    if (half <= 0 || h <= 0)
    {
        g.fillAll (DjPalette::get (Role::scrollingBackground));
        return;
    }

    // Both band pictures first, then each deck's shade and grid, as a direct
    // paint layers them (a bar number of deck 1 reaches 2 px into deck 2's half).
    double shown[2] {};
    int side = 0;
    for (auto* deck : { &deck1, &deck2 })
    {
        auto& s = scrollers[side];
        shown[side] = scroll (s, *deck, half, y0, h, side == 0);
        g.drawImageAt (s.image, side == 0 ? 0 : half, 0);
        ++side;
    }

    if (hasCurves (deck1))
        drawGrid (g, deck1, 0, half, y0, h, true, shown[0]);
    // Deck 2's picture leaves its first two columns unshaded: deck 1's bar
    // numbers reach into them and are darkened with them, as in a direct paint.
    shade (g, deck2, half, juce::jmin (2, half), y0, h);
    if (hasCurves (deck2))
        drawGrid (g, deck2, half, half, y0, h, false, shown[1]);
}

double VerticalWaveform::scroll (Scroller& s, DeckPlayer& deck, int width, int y0, int height, bool left)
{
    // The right deck's first two columns are shaded by paint() (see there).
    const int shadeFrom = left ? 0 : juce::jmin (2, width);
    const auto source = sourceOf (deck, width, height);
    const double pos = SafeDrawing::finiteOr (deck.getCurrentPosition(), 0.0);
    const int cx = (int) std::floor (width * 0.5);

    int d = 0;
    if (s.valid && s.source == source)
    {
        d = juce::roundToInt ((pos - s.shownPosition) * pixelsPerSecond);
        if (d == 0)
            return s.shownPosition;
    }

    if (! s.valid || ! (s.source == source) || std::abs (d) >= height)
    {
        // Opaque: copied into the window without blending each pixel.
        if (s.image.getWidth() != width || s.image.getHeight() != height)
            s.image = juce::Image (juce::Image::RGB, width, height, false);

        juce::Graphics g (s.image);
        g.fillAll (DjPalette::get (Role::scrollingBackground));
        drawBands (g, deck, cx, width, y0, 0, height, pos, 0);
        shade (g, deck, shadeFrom, width - shadeFrom, y0, height);
        s.source = source;
        s.shownPosition = pos;
        s.rowPhase = 0;
        s.valid = true;
        return pos;
    }

    // Playing forward moves the picture down and brings rows in at the top;
    // playing backward (a scratch) the other way. The shade below the
    // playhead is part of the picture: rows that move down past the playhead
    // are shaded, rows that move up past it are drawn again without it.
    s.shownPosition += d / pixelsPerSecond;
    s.rowPhase = (s.rowPhase + d) & 1;

    const auto redraw = [&] (int yFrom, int yTo)
    {
        yFrom = juce::jmax (0, yFrom);
        yTo = juce::jmin (height, yTo);
        if (yTo <= yFrom)
            return;
        juce::Graphics g (s.image);
        g.reduceClipRegion (0, yFrom, width, yTo - yFrom);
        g.setColour (DjPalette::get (Role::scrollingBackground));
        g.fillRect (0, yFrom, width, yTo - yFrom);
        drawBands (g, deck, cx, width, y0, yFrom, yTo, s.shownPosition, s.rowPhase);
        shade (g, deck, shadeFrom, width - shadeFrom, y0, height);
    };

    if (d > 0)
    {
        s.image.moveImageSection (0, d, 0, 0, width, height - d);
        redraw (0, d);
        // The moved rows now below the playhead (the new strip is shaded already).
        const int shadeTop = juce::jmax (y0, d), shadeBottom = juce::jmin (height, y0 + d);
        if (shadeBottom > shadeTop)
        {
            juce::Graphics g (s.image);
            g.reduceClipRegion (0, shadeTop, width, shadeBottom - shadeTop);
            shade (g, deck, shadeFrom, width - shadeFrom, y0, height);
        }
    }
    else
    {
        s.image.moveImageSection (0, 0, 0, -d, width, height + d);
        redraw (y0 + d, y0);
        redraw (height + d, height);
    }
    return s.shownPosition;
}

void VerticalWaveform::shade (juce::Graphics& g, DeckPlayer& deck, int x, int width, int y0, int height)
{
    if (! hasCurves (deck))
        return;
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRect (x, y0, width, height - y0);
}

bool VerticalWaveform::hasCurves (DeckPlayer& deck)
{
    const auto n = deck.waveformPeak.size();
    return deck.loaded && deck.durationSeconds > 0.0 && n > 0
           && deck.waveformBody.size() == n && deck.waveformTransient.size() == n;
}

void VerticalWaveform::drawDeck (juce::Graphics& g, DeckPlayer& deck, int x, int width, int y0, int height, bool left)
{
    const int cx = (int) std::floor (width * 0.5 + x);
    const double pos = deck.getCurrentPosition();
    drawBands (g, deck, cx, width, y0, 0, height, pos, 0);
    if (hasCurves (deck))
    {
        shade (g, deck, x, width, y0, height);
        drawGrid (g, deck, x, width, y0, height, left, pos);
    }
}

void VerticalWaveform::drawBands (juce::Graphics& g, DeckPlayer& deck, int cx, int width, int y0, int yFrom, int yTo,
                                  double pos, int phase)
{
    const double length = deck.durationSeconds;
    pos = SafeDrawing::finiteOr (pos, 0.0);

    if (! deck.loaded || ! (length > 0.0) || ! std::isfinite (length))
    {
        g.setColour (DjPalette::get (Role::scrollingIdleLine));
        g.drawVerticalLine (cx, (float) yFrom, (float) yTo);
        return;
    }

    if (! hasCurves (deck) || yTo <= yFrom)
        return;

    const auto& peak = deck.waveformPeak;
    const auto& body = deck.waveformBody;
    const auto& transient = deck.waveformTransient;
    const int n = (int) peak.size();

    const auto& colours = getWaveformColours();
    const float a = (float) width * 0.44f;
    const std::vector<float>* curves[] = { &peak, &body, &transient };
    const juce::Colour bands[] = { colours.low, colours.mid, colours.high };

    // Each row is 2 px tall: start with the row that reaches into yFrom.
    int first = yFrom - 1;
    if (((first - phase) & 1) != 0)
        ++first;

    for (int y = first; y < yTo; y += 2)
    {
        const double t = (y0 - y) / pixelsPerSecond + pos;
        if (t < 0.0 || t > length)
            continue;

        const double f = t / length * n;
        const int i = juce::jmin ((int) f, n - 1);
        const int j = i + 1 < n ? i + 1 : i;
        const float frac = (float) (f - i);

        for (int band = 0; band < 3; ++band)
        {
            const auto& curve = *curves[band];
            const float from = SafeDrawing::unit (curve[(size_t) i]), to = SafeDrawing::unit (curve[(size_t) j]);
            const float v = from + (to - from) * frac;
            g.setColour (bands[band]);
            g.fillRect (juce::Rectangle<float> ((float) cx - v * a, (float) y, 2.0f * v * a, 2.0f));
        }
        ++rowsDrawn;
    }
}

// A 1 px line across: the band a stroked line of that width covers, filled
// as a rectangle (a stroke builds and sorts a path for the same pixels).
static void gridLine (juce::Graphics& g, float xFrom, float xTo, float y)
{
    g.fillRect (juce::Rectangle<float> (xFrom, y - 0.5f, xTo - xFrom, 1.0f));
}

void VerticalWaveform::drawGrid (juce::Graphics& g, DeckPlayer& deck, int x, int width, int y0, int height,
                                 bool left, double pos)
{
    const double length = deck.durationSeconds;
    pos = SafeDrawing::finiteOr (pos, 0.0);
    if (! std::isfinite (length))
        return;
    const double t0 = juce::jmax (0.0, pos - (height - y0 + 10) / pixelsPerSecond);
    const double t1 = juce::jmin (length, pos + (y0 + 10) / pixelsPerSecond);
    const double beat = 60.0 / gridBpm (deck.currentBpm);

    g.setFont (juce::Font (10.0f, juce::Font::bold));
    const auto first = (juce::int64) std::floor (t0 / beat);
    const auto last = (juce::int64) std::ceil (t1 / beat);
    for (auto i = first; i <= last; ++i)
    {
        const double yb = y0 - ((double) i * beat - pos) * pixelsPerSecond;
        if (yb < 0.0 || yb > height)
            continue;

        const float lineY = (float) (int) yb;
        if (i % 4 != 0)
        {
            g.setColour (juce::Colours::white.withAlpha (0.12f));
            if (left) gridLine (g, (float) x + 16.0f, (float) (x + width), lineY);
            else      gridLine (g, (float) x, (float) (x + width) - 16.0f, lineY);
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (0.45f));
            if (left) gridLine (g, (float) x + 8.0f, (float) (x + width), lineY);
            else      gridLine (g, (float) x, (float) (x + width) - 8.0f, lineY);

            g.setColour (juce::Colours::white.withAlpha (0.85f));
            const juce::String bar (i / 4 + 1);
            if (left)
                g.drawText (bar, x + width - 14, (int) (yb - 12.0), 16, 12, juce::Justification::centredRight, false);
            else
                g.drawText (bar, x + 4, (int) (yb - 12.0), 16, 12, juce::Justification::centredLeft, false);
        }
    }
}
