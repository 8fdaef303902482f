/*
 * Checks a candidate video id's length and characters.
 */
#include "common/YouTubeVideoId.h"

bool YouTubeVideoId::isValid (const juce::String& id)
{
    // Length is checked first, so the loop scans at most eleven characters.
    if (id.length() != 11)
        return false;
    for (auto c : id)
        if (! ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}
