/*
 * Encodes and decodes drag texts: kindOf picks the form by its prefix, and each reader checks the
 * kind before it parses, so a reader handed another form returns false and leaves its output
 * untouched.
 */
#include "common/DragDescription.h"

namespace
{
    juce::String withoutBreaks (const juce::String& field)
    {
        // Each of tab, CR and LF maps to one blank, so no field can add a separator to the drag
        // text.
        return field.replaceCharacters ("\t\r\n", "   ");
    }
}

DragDescription::Kind DragDescription::kindOf (const juce::String& text)
{
    if (text.startsWith (youTubePrefix))
        return Kind::youTube;
    if (text.startsWith (queueRowPrefix))
        return Kind::queueRow;
    return Kind::fileList;
}

juce::String DragDescription::fromFiles (const std::vector<juce::File>& files)
{
    juce::String text;
    for (size_t i = 0; i < files.size(); ++i)
    {
        if (i > 0)
            text << "\n";
        text << files[i].getFullPathName();
    }
    return text;
}

std::vector<juce::File> DragDescription::toFiles (const juce::String& text)
{
    std::vector<juce::File> files;
    juce::StringArray lines;
    // Empty lines and a trailing CR are removed by the trim below; a relative line is dropped, so
    // "a.mp3" yields nothing.
    lines.addTokens (text, "\n", {});
    for (auto& line : lines)
    {
        const auto path = line.trim();
        if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
            files.emplace_back (path);
    }
    return files;
}

juce::File DragDescription::firstFile (const juce::String& text)
{
    // With no line feed, the whole text is the first line.
    const auto path = text.upToFirstOccurrenceOf ("\n", false, false).trim();
    if (path.isEmpty() || ! juce::File::isAbsolutePath (path))
        return {};
    return juce::File (path);
}

juce::String DragDescription::fromYouTube (const YouTubeSearchResult& video)
{
    juce::StringArray fields { withoutBreaks (video.videoId), withoutBreaks (video.title),
                               withoutBreaks (video.channel), withoutBreaks (video.thumbnailUrl),
                               juce::String (video.durationSeconds), withoutBreaks (video.durationText) };
    return youTubePrefix + fields.joinIntoString ("\t");
}

bool DragDescription::toYouTube (const juce::String& text, YouTubeSearchResult& video)
{
    if (kindOf (text) != Kind::youTube)
        return false;

    juce::StringArray fields;
    // Empty tokens are kept, so positions never shift: "yt:abc\t\tchan" gives "abc", "", "chan",
    // and the empty title becomes "YouTube (abc)".
    fields.addTokens (text.substring ((int) std::strlen (youTubePrefix)), "\t", {});
    // Gives null past the last token, so a shorter text falls back to the defaults.
    const auto field = [&fields] (int i) -> const juce::String* { return i < fields.size() ? &fields.getReference (i) : nullptr; };

    video = {};
    video.videoId = field (0) != nullptr ? *field (0) : juce::String();
    video.title = field (1) != nullptr && field (1)->isNotEmpty() ? *field (1) : "YouTube (" + video.videoId + ")";
    video.channel = field (2) != nullptr && field (2)->isNotEmpty() ? *field (2) : juce::String ("YouTube");
    video.thumbnailUrl = field (3) != nullptr ? *field (3) : juce::String();
    // A seconds field that is not a number reads as 0, not 180.
    video.durationSeconds = field (4) != nullptr ? field (4)->getIntValue() : 180;
    video.durationText = field (5) != nullptr ? *field (5) : juce::String ("3:00");
    return true;
}

juce::String DragDescription::fromQueueRow (int row)
{
    return queueRowPrefix + juce::String (row);
}

bool DragDescription::toQueueRow (const juce::String& text, int& row)
{
    if (kindOf (text) != Kind::queueRow)
        return false;
    // The row is not compared with any list; "automix_reorder:x" gives 0.
    row = text.substring ((int) std::strlen (queueRowPrefix)).getIntValue();
    return true;
}
