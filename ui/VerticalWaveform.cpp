#include "ui/VerticalWaveform.h"

#include "common/WaveformColours.h"

#include <cmath>

VerticalWaveform::VerticalWaveform (DeckPlayer& d1, DeckPlayer& d2)
    : deck1 (d1), deck2 (d2)
{
    setOpaque (true);
    setInterceptsMouseClicks (false, false);
    startTimerHz (60);
}

VerticalWaveform::~VerticalWaveform()
{
    stopTimer();
}

void VerticalWaveform::timerCallback()
{
    const auto now1 = shownStateOf (deck1), now2 = shownStateOf (deck2);
    const bool changed = now1 != shown1 || now2 != shown2;
    shown1 = now1;
    shown2 = now2;

    if (deck1.playing || deck2.playing || changed)
        repaint();
}

VerticalWaveform::Shown VerticalWaveform::shownStateOf (DeckPlayer& deck)
{
    Shown s;
    s.loaded = deck.loaded;
    if (s.loaded)
    {
        s.position = deck.getCurrentPosition();
        s.length = deck.durationSeconds;
        s.bpm = deck.currentBpm;
        s.points = deck.waveformPeak.size();
        s.file = deck.loadedFile.getFullPathName();
    }
    return s;
}

void VerticalWaveform::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    const int half = (int) std::floor (w * 0.5);
    const int y0 = (int) std::floor (h * 0.5);

    g.fillAll (juce::Colour (9, 10, 14));
    drawDeck (g, deck1, 0, half, y0, h, true);
    drawDeck (g, deck2, half, half, y0, h, false);

    g.setColour (juce::Colour (26, 29, 38));
    g.drawVerticalLine (half, 0.0f, (float) h);

    g.setColour (juce::Colour (255, 42, 75).withAlpha (0.35f));
    g.drawLine (0.0f, (float) y0, (float) w, (float) y0, 4.0f);
    g.setColour (juce::Colour (255, 42, 75));
    g.drawLine (0.0f, (float) y0, (float) w, (float) y0, 2.0f);

    g.setFont (juce::Font (11.0f, juce::Font::bold));
    g.setColour (juce::Colour (0, 229, 255));
    g.drawText ("1", 0, 4, half, 16, juce::Justification::centred, false);
    g.drawText ("2", half, 4, half, 16, juce::Justification::centred, false);
}

void VerticalWaveform::drawDeck (juce::Graphics& g, DeckPlayer& deck, int x, int width, int y0, int height, bool left)
{
    const int cx = (int) std::floor (width * 0.5 + x);
    const double length = deck.durationSeconds;

    if (! deck.loaded || length <= 0.0)
    {
        g.setColour (juce::Colour (20, 22, 31));
        g.drawVerticalLine (cx, 0.0f, (float) height);
        return;
    }

    const auto& peak = deck.waveformPeak;
    const auto& body = deck.waveformBody;
    const auto& transient = deck.waveformTransient;
    const int n = (int) peak.size();
    if (n == 0 || (int) body.size() != n || (int) transient.size() != n)
        return;

    const double pos = deck.getCurrentPosition();
    const double t0 = juce::jmax (0.0, pos - (height - y0 + 10) / pixelsPerSecond);
    const double t1 = juce::jmin (length, pos + (y0 + 10) / pixelsPerSecond);
    const double beat = 60.0 / gridBpm (deck.currentBpm);

    if (height > 0)
    {
        const auto& colours = getWaveformColours();
        const float a = (float) width * 0.44f;
        const std::vector<float>* curves[] = { &peak, &body, &transient };
        const juce::Colour bands[] = { colours.low, colours.mid, colours.high };

        for (int y = 0; y < height; y += 2)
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
                const float v = curve[(size_t) i] + (curve[(size_t) j] - curve[(size_t) i]) * frac;
                g.setColour (bands[band]);
                g.fillRect (juce::Rectangle<float> ((float) cx - v * a, (float) y, 2.0f * v * a, 2.0f));
            }
        }
    }

    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRect (x, y0, width, height - y0);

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
            if (left) g.drawLine ((float) x + 16.0f, lineY, (float) (x + width), lineY);
            else      g.drawLine ((float) x, lineY, (float) (x + width) - 16.0f, lineY);
        }
        else
        {
            g.setColour (juce::Colours::white.withAlpha (0.45f));
            if (left) g.drawLine ((float) x + 8.0f, lineY, (float) (x + width), lineY);
            else      g.drawLine ((float) x, lineY, (float) (x + width) - 8.0f, lineY);

            g.setColour (juce::Colours::white.withAlpha (0.85f));
            const juce::String bar (i / 4 + 1);
            if (left)
                g.drawText (bar, x + width - 14, (int) (yb - 12.0), 16, 12, juce::Justification::centredRight, false);
            else
                g.drawText (bar, x + 4, (int) (yb - 12.0), 16, 12, juce::Justification::centredLeft, false);
        }
    }
}
