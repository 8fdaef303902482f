#pragma once

#include <juce_core/juce_core.h>

// Reads a file's title, artist, album, tempo and key tags (TagLib) into the
// metadata keys the program reads from an audio reader: "title", "artist",
// "album", "bpm", "tempo", "initialkey" and "key". Absent or empty tags are
// left out, so that callers' own fallbacks apply.
class AudioTagReader
{
public:
    enum class Container
    {
        none,
        wav,
        aiff,
        flac,
        oggVorbis,
        mpeg,         // MP3 (ID3v2, APE, ID3v1)
        mp4OrAdts,    // MP4/M4A atoms, or ID3v2 in front of raw ADTS AAC
        asf
    };

    // Reads the stream from its start and puts it back where it was.
    static juce::StringPairArray readTags (Container container, juce::InputStream& stream);
};
