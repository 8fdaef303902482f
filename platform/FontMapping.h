#pragma once

#include <juce_graphics/juce_graphics.h>

// Font faces named by the interface that this system does not have are
// mapped to the closest face it does have: the monospaced faces "Menlo" and
// "Consolas" to the default monospaced face (DejaVu Sans Mono here), "Segoe
// UI" to the default sans-serif face. Other names are kept.
class FontMapping
{
public:
    static juce::String mapFaceName (const juce::String& faceName);

    // A font of the mapped face.
    static juce::Font font (const juce::String& faceName, float height, int styleFlags = juce::Font::plain);
};
