/*
 * Builds and matches the labels that group tracks. labelFor appends each folder level below a scan
 * root to that scan's label, and isShownUnder and isWithin decide which labels a selection shows.
 */
#include "common/TrackSources.h"

juce::String TrackSources::labelFor (const juce::File& file, const juce::File& root, const juce::String& label)
{
    const auto parent = file.getParentDirectory();
    if (parent == root)
        return label;

    // Backslashes become '/' so that every path splits the same way: "House/2024" under label
    // "Mix" gives "Mix / House / 2024".
    auto relative = parent.getRelativePathFrom (root).replaceCharacter ('\\', '/');
    juce::StringArray parts;
    parts.addTokens (relative, "/", {});
    parts.removeEmptyStrings (false);

    if (parts.isEmpty())
        return label;

    return label + separator + parts.joinIntoString (separator);
}

bool TrackSources::isShownUnder (const juce::String& selectedSource, const juce::String& trackSource)
{
    if (selectedSource == allTracks)
        return true;

    if (selectedSource == downloads)
        return isWithin (trackSource, downloads);

    return trackSource == selectedSource;
}

bool TrackSources::isWithin (const juce::String& trackSource, const juce::String& label)
{
    if (! trackSource.startsWith (label))
        return false;

    // Requiring the separator after the prefix keeps "Descargas2" out of "Descargas".
    return trackSource.length() == label.length()
        || trackSource.substring (label.length()).startsWith (separator);
}
