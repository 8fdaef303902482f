/*
 * Reads and writes the downloads folder and its saving switch through SettingsFile keys, and falls
 * back to the default path.
 */
#include "common/DownloadsFolder.h"

#include "common/SettingsFile.h"

juce::File DownloadsFolder::getDefault()
{
    return juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile ("Dravik").getChildFile ("Downloads");
}

juce::File DownloadsFolder::get()
{
    const auto path = SettingsFile::readString ("downloadsFolder").trim();
    // A blank or relative setting, such as "music", is ignored and the default folder is used
    // instead.
    if (path.isNotEmpty() && juce::File::isAbsolutePath (path))
        return juce::File (path);
    return getDefault();
}

bool DownloadsFolder::isSavingEnabled()
{
    return SettingsFile::readBool ("saveDownloadedTracks", false);
}

bool DownloadsFolder::set (const juce::File& folder)
{
    return SettingsFile::write ("downloadsFolder", folder.getFullPathName());
}

bool DownloadsFolder::setSavingEnabled (bool enabled)
{
    return SettingsFile::write ("saveDownloadedTracks", enabled);
}
