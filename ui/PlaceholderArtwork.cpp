/*
 * Draws square placeholder cover images from a track name and keeps them in one shared map, keyed
 * by the lowercased, trimmed name plus the size. getArtwork looks the key up first. On a hit it
 * stamps the entry with the next value of a running use counter and returns it. On a miss, render
 * picks a drawing by keyword substrings in the key, and the result is stored, adding 4 bytes per
 * pixel to a running total. Once that total passes the byte limit, the entries with the lowest use
 * stamp are erased one at a time, and the remaining public functions only clear or inspect the
 * map.
 */
#include "ui/PlaceholderArtwork.h"

#include <map>

namespace
{
    // The byte budget that totalBytes is held under, counted as width × height × 4 for each stored
    // image.
    constexpr juce::int64 cacheLimitBytes = 0x3000000;

    struct Entry
    {
        juce::Image image;
        // The use-counter value at the last store or hit; the entry with the smallest value is
        // evicted first.
        juce::int64 lastUse = 0;
    };

    struct ArtworkCache
    {
        std::map<juce::String, Entry> entries;
        // Sum of width × height × 4 over every stored image; stores add to it and evictions
        // subtract from it.
        juce::int64 totalBytes = 0;
        // Only ever increases (clearArtworkCache leaves it alone), so each stamp is unique and the
        // newest entry always has the largest one.
        juce::int64 useCounter = 0;
    };

    ArtworkCache& cache()
    {
        // One instance, created on the first call and shared by every function below.
        static ArtworkCache instance;
        return instance;
    }

    juce::String keyFor (const juce::String& name, int size)
    {
        // Trimming and lowercasing let " Sunset " and "sunset" share an entry, while sizes stay
        // apart: (" Sunset Drive ", 128) gives "sunset drive@128".
        return name.toLowerCase().trim() + "@" + juce::String (size);
    }

    const juce::Colour clear = juce::Colours::transparentBlack;

    juce::Colour rgba (int r, int g, int b, float alpha)
    {
        return juce::Colour ((juce::uint8) r, (juce::uint8) g, (juce::uint8) b).withAlpha (alpha);
    }

    void fillRadial (juce::Graphics& g, juce::Colour centreColour, juce::Point<float> centre,
                     juce::Colour edgeColour, juce::Point<float> edge, juce::Rectangle<float> ellipse)
    {
        // A radial gradient whose radius is the distance from centre to edge; past that distance
        // the edge colour fills the rest of the ellipse.
        g.setGradientFill (juce::ColourGradient (centreColour, centre, edgeColour, edge, true));
        g.fillEllipse (ellipse);
    }

    // A background from top to bottom with one colour stop between.
    void fillVertical (juce::Graphics& g, float s, juce::Colour top, juce::Colour bottom,
                       double stop, juce::Colour stopColour)
    {
        // Runs from y = 0 to y = s along the same x, so the colour changes only with height.
        juce::ColourGradient bg (top, 0, 0, bottom, 0, s, false);
        bg.addColour (stop, stopColour);
        g.setGradientFill (bg);
        g.fillAll();
    }

    void drawWave (juce::Graphics& g, float s)
    {
        // Diagonal from the top-left to the bottom-right corner, with two stops between.
        juce::ColourGradient bg (juce::Colour (4, 30, 48), 0, 0, juce::Colour (1, 10, 20), s, s, false);
        bg.addColour (0.4, juce::Colour (0, 110, 140));
        bg.addColour (0.8, juce::Colour (2, 60, 90));
        g.setGradientFill (bg);
        g.fillAll();

        juce::Path wave1;
        wave1.startNewSubPath (0, 0.4f * s);
        wave1.cubicTo (0.3f * s, 0.2f * s, 0.7f * s, 0.6f * s, s, 0.35f * s);
        wave1.lineTo (s, s);
        wave1.lineTo (0, s);
        wave1.closeSubPath();
        g.setColour (rgba (0, 210, 255, 0.35f));
        g.fillPath (wave1);

        juce::Path wave2;
        wave2.startNewSubPath (0, 0.6f * s);
        wave2.cubicTo (0.4f * s, 0.8f * s, 0.6f * s, 0.4f * s, s, 0.7f * s);
        wave2.lineTo (s, s);
        wave2.lineTo (0, s);
        wave2.closeSubPath();
        g.setColour (rgba (34, 211, 238, 0.25f));
        g.fillPath (wave2);

        // The glow's centre is (0.45s, 0.45s) and it fades out 0.4s away, beyond the ellipse's
        // 0.35s radius, so the ellipse edge keeps some colour.
        fillRadial (g, rgba (56, 189, 248, 0.6f), { 0.45f * s, 0.45f * s }, clear, { 0.85f * s, 0.45f * s },
                    { 0.1f * s, 0.1f * s, 0.7f * s, 0.7f * s });
    }

    void drawSunset (juce::Graphics& g, float s)
    {
        fillVertical (g, s, juce::Colour (15, 6, 35), juce::Colour (50, 10, 70), 0.5, juce::Colour (88, 28, 135));

        // Centre (0.5s, 0.55s), edge point 0.35s above it, so the fade ends just outside the
        // 0.3s-radius ellipse drawn below.
        juce::ColourGradient sun (rgba (244, 63, 94, 0.85f), 0.5f * s, 0.55f * s, clear, 0.5f * s, 0.2f * s, true);
        sun.addColour (0.5, rgba (236, 72, 153, 0.5f));
        g.setGradientFill (sun);
        g.fillEllipse (0.2f * s, 0.25f * s, 0.6f * s, 0.6f * s);

        // Drawn after the sun so the dark ridge covers its lower part.
        juce::Path skyline;
        skyline.startNewSubPath (0, 0.8f * s);
        skyline.lineTo (0.35f * s, 0.55f * s);
        skyline.lineTo (0.65f * s, 0.7f * s);
        skyline.lineTo (0.85f * s, 0.58f * s);
        skyline.lineTo (s, 0.75f * s);
        skyline.lineTo (s, s);
        skyline.lineTo (0, s);
        skyline.closeSubPath();
        g.setColour (juce::Colour (10, 4, 22));
        g.fillPath (skyline);
    }

    void drawAmber (juce::Graphics& g, float s)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (30, 12, 4), 0, 0, juce::Colour (80, 30, 5), s, s, false));
        g.fillAll();

        juce::ColourGradient glow (rgba (245, 158, 11, 0.7f), 0.5f * s, 0.5f * s, clear, 0.5f * s, 0.1f * s, true);
        glow.addColour (0.4, rgba (239, 68, 68, 0.5f));
        g.setGradientFill (glow);
        g.fillEllipse (0.15f * s, 0.15f * s, 0.7f * s, 0.7f * s);
    }

    void drawNavy (juce::Graphics& g, float s)
    {
        fillVertical (g, s, juce::Colour (8, 14, 30), juce::Colour (2, 6, 18), 0.5, juce::Colour (30, 58, 138));

        fillRadial (g, rgba (96, 165, 250, 0.6f), { 0.4f * s, 0.4f * s }, clear, { 0.4f * s, 0.0f },
                    { 0.1f * s, 0.1f * s, 0.6f * s, 0.6f * s });
    }

    void drawEmber (juce::Graphics& g, float s)
    {
        fillVertical (g, s, juce::Colour (24, 10, 6), juce::Colour (10, 4, 3), 0.6, juce::Colour (67, 20, 7));

        fillRadial (g, rgba (249, 115, 22, 0.7f), { 0.5f * s, 0.6f * s }, clear, { 0.5f * s, 0.2f * s },
                    { 0.2f * s, 0.3f * s, 0.6f * s, 0.6f * s });
    }

    void drawInitialTile (juce::Graphics& g, float s, const juce::String& name)
    {
        g.setGradientFill (juce::ColourGradient (juce::Colour (26, 30, 40), 0, 0, juce::Colour (12, 14, 18), s, s, false));
        g.fillAll();

        g.setColour (rgba (56, 189, 248, 0.3f));
        g.drawEllipse (0.2f * s, 0.2f * s, 0.6f * s, 0.6f * s, 2.0f);

        const auto trimmed = name.trim();
        // The first character of the trimmed name in upper case; a blank name falls back to "D".
        const auto letter = trimmed.isEmpty() ? juce::String ("D") : trimmed.substring (0, 1).toUpperCase();
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        // The font height scales with the tile: 0.35 × 128 = 44.8 px for a 128 px tile.
        g.setFont (juce::Font (0.35f * s, juce::Font::bold));
        g.drawText (letter, juce::Rectangle<float> (0, 0, s, s), juce::Justification::centred, false);
    }

    bool containsAny (const juce::String& key, std::initializer_list<const char*> words)
    {
        // A plain substring test, so a word inside a longer one also matches ("lighthouse"
        // contains "house").
        for (auto* word : words)
            if (key.contains (word))
                return true;
        return false;
    }

    juce::Image render (const juce::String& key, const juce::String& name, int size)
    {
        // Created cleared, so any area a style leaves undrawn stays transparent.
        juce::Image image (juce::Image::ARGB, size, size, true);
        juce::Graphics g (image);
        const float s = (float) size;

        // The first matching rule wins, so "latin house" gets the wave and never the sunset. The
        // key still carries "@size", but no keyword contains '@' or digits.
        if (containsAny (key, { "latin", "groove", "dravik" }))        drawWave (g, s);
        else if (containsAny (key, { "sunset", "beach", "house" }))    drawSunset (g, s);
        else if (containsAny (key, { "murguero", "carioca" }))         drawAmber (g, s);
        else if (key.contains ("piratas"))                             drawNavy (g, s);
        else if (containsAny (key, { "cyberfunk", "berlin" }))         drawEmber (g, s);
        else                                                           drawInitialTile (g, s, name);

        return image;
    }
}

juce::Image getArtwork (const juce::String& name, int size)
{
    // A size below 1 is neither rendered nor stored.
    if (size < 1)
        return {};

    auto& c = cache();
    const auto key = keyFor (name, size);

    if (auto it = c.entries.find (key); it != c.entries.end())
    {
        // A hit refreshes the stamp so the image is kept over entries not shown lately.
        it->second.lastUse = ++c.useCounter;
        return it->second.image;
    }

    auto image = render (key, name, size);
    // The cast comes before the multiplications, so a size of 40000 gives 6,400,000,000 bytes
    // instead of overflowing int.
    const juce::int64 bytes = (juce::int64) size * size * 4;
    // An image larger than the whole budget is returned without being stored or counted.
    if (bytes > cacheLimitBytes)
        return image;

    c.totalBytes += bytes;
    // Reached only when the key is absent, so its bytes are never counted twice.
    c.entries[key] = { image, ++c.useCounter };

    // The scan finds the smallest stamp; because the new entry holds the largest, it is never the
    // one erased while others remain, and once it is alone its size is within the limit.
    while (c.totalBytes > cacheLimitBytes && c.entries.size() > 1)
    {
        auto oldest = c.entries.begin();
        for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse)
                oldest = it;

        const auto& old = oldest->second.image;
        // The same width × height × 4 that was added when the entry was stored.
        c.totalBytes -= (juce::int64) old.getWidth() * old.getHeight() * 4;
        c.entries.erase (oldest);
    }

    return image;
}

// Drops every entry and resets the byte total; images already handed out stay valid.
void clearArtworkCache()
{
    auto& c = cache();
    c.entries.clear();
    c.totalBytes = 0;
}

ArtworkCacheStats getArtworkCacheStats()
{
    const auto& c = cache();
    return { (int) c.entries.size(), c.totalBytes };
}

bool artworkCacheContains (const juce::String& name, int size)
{
    const auto& c = cache();
    // A lookup only: it leaves the entry's use stamp unchanged.
    return c.entries.find (keyFor (name, size)) != c.entries.end();
}
