/*
 * Turns raw file names and tags into display titles. cleanTrackTitle strips known prefixes, known
 * suffixes and a bracketed 11-character id. stripTrackNumber drops a leading number and its
 * separator, and splitArtistTitle runs both before cutting at the first separator. Every piece
 * that is cut is cleaned again, so leftovers a cut exposes are stripped too.
 */
#include "common/TitleHelpers.h"

namespace
{
    // Tried from the first row again after every removal, so nested
    // prefixes and suffixes go in any order.
    const char* const titlePrefixes[] = {
        "y2mate.com - ", "y2mate.is - ", "y2mate - ", "yt1s.com - ", "yt1s - ",
        "snaptube - ", "snaptube.com - ", "ytmp3 - ", "ytmp3.cc - ", "convert2mp3 - ",
        "[MP3] ", "(MP3) ", "MP3 - "
    };

    // Suffixes match case-insensitively at the end, and the loop restarts after each removal:
    // "Song (Live) (Lyrics)" loses " (Lyrics)" first, then " (Live)".
    const char* const titleSuffixes[] = {
        " (Official Video)", " (Official Music Video)", " [Official Video]", " (Official Audio)",
        " (Lyric Video)", " (Lyrics)", " [Lyrics]", " (Visualizer)", " (Official HD Video)",
        " (Official Video HD)", " (HD)", " [Official Audio]", " (Official Lyric Video)", " (Remastered)",
        " (Remaster)", " (Live)", " (Official Live Video)", " [320kbps]", " (320kbps)", " [320 kbps]",
        " (320 kbps)", " [128kbps]", " (128kbps)", " [256kbps]", " [HQ]", " (HQ)", " [FLAC]", " (FLAC)",
        " (Audio Oficial)", " [Audio Oficial]", " (Video Oficial)", " [Video Oficial]",
        " (Videoclip Oficial)", " [Videoclip Oficial]"
    };

    bool isVideoIdCharacter (juce::juce_wchar c)
    {
        return juce::CharacterFunctions::isLetterOrDigit (c) || c == '_' || c == '-';
    }

    const juce::String& enDashSeparator()
    {
        static const juce::String s = juce::String::fromUTF8 (" \xe2\x80\x93 ");
        return s;
    }

    const juce::String& emDashSeparator()
    {
        static const juce::String s = juce::String::fromUTF8 (" \xe2\x80\x94 ");
        return s;
    }
}

juce::String cleanTrackTitle (const juce::String& text)
{
    auto s = text.trim();

    for (bool removed = true; removed;)
    {
        removed = false;
        for (auto* prefix : titlePrefixes)
        {
            if (s.startsWithIgnoreCase (prefix))
            {
                s = s.substring ((int) std::strlen (prefix)).trimStart();
                removed = true;
                break;
            }
        }
    }

    for (bool removed = true; removed;)
    {
        removed = false;
        for (auto* suffix : titleSuffixes)
        {
            if (s.endsWithIgnoreCase (suffix))
            {
                s = s.dropLastCharacters ((int) std::strlen (suffix)).trimEnd();
                removed = true;
                break;
            }
        }
    }

    // '[' is looked for before '(', even when the text ends with ')'. In "Song [ABCDEFGHIJK]", c
    // is 5 and the 11 characters between the brackets are checked.
    if (s.endsWithChar (']') || s.endsWithChar (')'))
    {
        auto c = s.lastIndexOfChar ('[');
        if (c < 0)
            c = s.lastIndexOfChar ('(');

        if (c >= 0)
        {
            const auto inner = s.substring (c + 1, s.length() - 1);
            bool isId = inner.length() == 11;
            for (auto p = inner.getCharPointer(); isId && ! p.isEmpty(); ++p)
                isId = isVideoIdCharacter (*p);

            if (isId)
                s = s.substring (0, c).trimEnd();
        }
    }

    return s.trim();
}

juce::String stripTrackNumber (const juce::String& text)
{
    const auto s = cleanTrackTitle (text).trimStart();
    if (s.isEmpty())
        return s;

    // n counts the leading digits. A title made only of digits, such as "1999", is kept whole.
    int n = 0;
    for (auto p = s.getCharPointer(); ! p.isEmpty() && juce::CharacterFunctions::isDigit (*p); ++p)
        ++n;

    if (n == 0 || n == s.length())
        return s;

    const auto r = s.substring (n).trimStart();

    // Each dash form is one character plus a blank, so substring(2) skips both: "01 - Song" gives
    // "Song".
    if (r.startsWith ("- ") || r.startsWith (juce::String::fromUTF8 ("\xe2\x80\x93 "))
        || r.startsWith (juce::String::fromUTF8 ("\xe2\x80\x94 ")))
        return cleanTrackTitle (r.substring (2).trimStart());

    if (r.startsWith (". ") || r.startsWith ("._"))
        return cleanTrackTitle (r.substring (2).trimStart());

    if (r.startsWithChar ('.') || r.startsWithChar ('-'))
        return cleanTrackTitle (r.substring (1).trimStart());

    // A number followed by a blank also goes ("2 Song" gives "Song"), but digits joined to
    // letters, as in "2Pac", stay.
    if (s[n] == ' ')
        return cleanTrackTitle (r);

    return s;
}

bool splitArtistTitle (const juce::String& text, juce::String& artist, juce::String& title)
{
    const auto s = cleanTrackTitle (stripTrackNumber (text));

    // The hyphen separator wins over the dash ones. A separator at position 0 leaves no artist, so
    // it fails just like one that is not found.
    auto a = s.indexOf (" - ");
    if (a < 0)
        a = s.indexOf (enDashSeparator());
    if (a < 0)
        a = s.indexOf (emDashSeparator());

    if (a <= 0)
        return false;

    artist = cleanTrackTitle (s.substring (0, a));
    // All three separators are three characters long, so a + 3 is where the title starts.
    auto t = s.substring (a + 3).trim();

    // A " | " tail is cut only when it mentions live: "Song | Live at X" gives "Song", while "Song
    // | Part 2" stays.
    const auto c = t.indexOf (" | ");
    if (c >= 1 && t.substring (c).toLowerCase().contains ("live"))
        t = t.substring (0, c).trim();

    title = cleanTrackTitle (t);
    return artist.isNotEmpty() && title.isNotEmpty();
}
