#pragma once

#include <juce_graphics/juce_graphics.h>

// Square cover pictures generated from a track's name (a style chosen by
// keywords, or a tile with the name's initial), kept in a process-wide cache
// of at most 48 MiB of pixels that drops the least recently used first.
// Message thread only.

// A size x size ARGB picture for the name; an empty image for a size below 1.
// The image shares its pixels with the cached one: draw it, do not modify it.
juce::Image getArtwork (const juce::String& name, int size);

// Empties the cache (the use counter keeps running).
void clearArtworkCache();

// Cache figures for tests.
struct ArtworkCacheStats
{
    int entries = 0;
    juce::int64 bytes = 0;
};
ArtworkCacheStats getArtworkCacheStats();
bool artworkCacheContains (const juce::String& name, int size);
