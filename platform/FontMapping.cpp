/*
 * Maps face names the system lacks, ignoring case, to the framework's default faces and builds
 * fonts from the mapped name.
 */
#include "platform/FontMapping.h"

juce::String FontMapping::mapFaceName (const juce::String& faceName)
{
    // The comparison ignores case, so "menlo" maps too.
    if (faceName.equalsIgnoreCase ("Menlo") || faceName.equalsIgnoreCase ("Consolas"))
        return juce::Font::getDefaultMonospacedFontName();
    if (faceName.equalsIgnoreCase ("Segoe UI"))
        return juce::Font::getDefaultSansSerifFontName();
    return faceName;
}

juce::Font FontMapping::font (const juce::String& faceName, float height, int styleFlags)
{
    return juce::Font (mapFaceName (faceName), height, styleFlags);
}
