#pragma once

#include <juce_core/juce_core.h>

// Reads a file's title, artist, album, tempo and key tags (TagLib) into the
// metadata keys the program reads from an audio reader: "title", "artist",
// "album", "bpm", "tempo", "initialkey" and "key". Absent or empty tags are
// left out, so that callers' own fallbacks apply; so are a tempo that is not
// a number within [minTempo, maxTempo] and a key that names no key.
//
// Texts are read as input, not trusted: each is cut at maxTextLength
// characters (the bytes beyond are not even read where the container allows
// it: FLAC and Ogg comments, ID3v2 text frames at the start of a file), bytes
// that are not UTF-8 are dropped or replaced (U+FFFD) while the rest of the
// text is kept, and control characters (a NUL included) become spaces.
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

    // The longest text kept from a tag. Real titles, artist lists and album
    // names stay within a few hundred characters (ID3v1 allows 30); 1024 keeps
    // every one of them whole while a row, a deck title or a cache record of
    // a hostile file stays a few kilobytes.
    static constexpr int maxTextLength = 1024;
    // The most bytes of a text that can hold maxTextLength characters
    // (UTF-8 takes up to 4 a character, UTF-16 4 with a byte-order mark).
    static constexpr int maxTextBytes = 4 * maxTextLength + 4;

    // The tempo range a tag is believed in (beats per minute).
    static constexpr double minTempo = 40.0;
    static constexpr double maxTempo = 250.0;

    // Reads the stream from its start and puts it back where it was.
    static juce::StringPairArray readTags (Container container, juce::InputStream& stream);

    // The text cut at maxTextLength characters (the same text when shorter).
    static juce::String limitText (const juce::String& text);

    // Bytes that should be UTF-8 as text: invalid sequences become U+FFFD,
    // control characters spaces; trimmed, at most maxTextLength characters.
    static juce::String decodeUtf8 (const char* bytes, size_t size);
};
