#pragma once

#include <juce_core/juce_core.h>

// A YouTube video id as every entry point accepts it: exactly 11 characters
// of A-Z, a-z, 0-9, '_' and '-'. Ids end up in file names, cache keys, page
// addresses and the player page: anything else ("/", "..", quotes, other
// lengths) is refused before it gets there.
class YouTubeVideoId
{
public:
    static bool isValid (const juce::String& id);
};
