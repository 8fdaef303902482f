/*
 * Reads and writes the autoplay flag under one settings key.
 */
#include "common/YouTubeAutoplay.h"

#include "common/SettingsFile.h"

bool YouTubeAutoplay::get()
{
    return SettingsFile::readBool ("youtubeAutoplay", true);
}

bool YouTubeAutoplay::set (bool enabled)
{
    return SettingsFile::write ("youtubeAutoplay", enabled);
}
