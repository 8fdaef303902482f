#pragma once

#include <juce_core/juce_core.h>

// Clean display titles from what a file name or a tag offers. Pure string
// functions: no state, safe on any thread; positions count characters.

// Strips download-site prefixes, video-site suffixes and a trailing
// 11-character video id in brackets.
juce::String cleanTrackTitle (const juce::String& text);

// Splits "Artist - Title" (hyphen, en dash or em dash between blanks). Writes
// both outputs whenever a separator is found; true only when both are non-empty.
bool splitArtistTitle (const juce::String& text, juce::String& artist, juce::String& title);

// Removes a leading track number ("01 - ", "01. ", "1-", "2 ") and cleans the rest.
juce::String stripTrackNumber (const juce::String& text);
