#pragma once

#include <juce_core/juce_core.h>

// Whether a file is audio that a deck can play: a regular file that one of
// the engine's readers opens (the same checks as a deck load) with a length
// of at least one sample. Used before a download becomes a cache or library
// file, and before a file is offered as a candidate, so that an error page,
// an empty file or random bytes under an audio name never get that far.
//
// Opens and, for some formats, reads the whole file (MP3 is scanned frame by
// frame for its exact length): call it on a worker thread for large files.
// Thread-safe: each call uses its own format registration.
class AudioFileProbe
{
public:
    // asExtension (".mp3", ".m4a"): judge the file as if it had that
    // extension (a download still under its ".tmp" name).
    static bool isPlayable (const juce::File& file, const juce::String& asExtension = {});
};
