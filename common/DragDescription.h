#pragma once

#include "common/YouTubeSearchResult.h"

#include <juce_core/juce_core.h>
#include <vector>

// The three texts a drag carries between views: a file list (full paths
// joined by "\n"), a YouTube video ("yt:" and six tab-separated fields) and
// an automix queue row ("automix_reorder:" and the row index). The prefixes
// are exact and case-sensitive; any other text is a file list.
struct DragDescription
{
    enum class Kind { fileList, youTube, queueRow };

    static constexpr const char* youTubePrefix = "yt:";
    static constexpr const char* queueRowPrefix = "automix_reorder:";

    static Kind kindOf (const juce::String& text);

    // Full paths in the given order, one line feed between them, none at the end.
    static juce::String fromFiles (const std::vector<juce::File>& files);

    // Every non-empty trimmed line as a file (the automix queue and drop areas).
    static std::vector<juce::File> toFiles (const juce::String& text);

    // The first line, trimmed, as a file (a deck takes only the first path);
    // a default File when that line is not an absolute path.
    static juce::File firstFile (const juce::String& text);

    // "yt:" + id, title, channel, thumbnail, seconds, duration text joined by
    // tabs. Tabs and line breaks inside the fields become blanks so that the
    // fields cannot shift.
    static juce::String fromYouTube (const YouTubeSearchResult& video);

    // Reads a "yt:" text; missing fields take their defaults (title
    // "YouTube (id)", channel "YouTube", 180 s, "3:00"). False for other texts.
    static bool toYouTube (const juce::String& text, YouTubeSearchResult& video);

    static juce::String fromQueueRow (int row);

    // False for other texts; the row is the integer value after the prefix.
    static bool toQueueRow (const juce::String& text, int& row);
};
