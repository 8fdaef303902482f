/*
 * Checks the title cleanup functions against tables of input and expected output: cleanTrackTitle,
 * stripTrackNumber and splitArtistTitle. Each table row is run separately, and the row's input is
 * printed when a check fails. A final case runs a file name through splitArtistTitle after its
 * underscores are turned into spaces.
 */
#include "common/TitleHelpers.h"

#include <gtest/gtest.h>

namespace
{
    // Literals are decoded as UTF-8, so rows with multibyte separators compare as the same
    // characters on both sides.
    juce::String u (const char* utf8) { return juce::String::fromUTF8 (utf8); }
}

TEST (TitleHelpers, CleanTrackTitleCases)
{
    // A tag is only removed when a space comes before it, as "Song(Official Video)" shows. An
    // 11-character bracketed id is dropped. A 10-character id, one with a dot, or one after
    // "[Live]" is kept.
    const std::pair<const char*, const char*> cases[] = {
        { "MP3 - [MP3] Song (Official Video) [HQ]", "Song" },
        { "song (official video)", "song" },
        { "Song(Official Video)", "Song(Official Video)" },
        { "Song [Ab3_Xy9-Kq2]", "Song" },
        { "Song (Ab3_Xy9-Kq2)", "Song" },
        { "Song [Ab3_Xy9-Kq]", "Song [Ab3_Xy9-Kq]" },
        { "Song [Ab3_Xy9.Kq2]", "Song [Ab3_Xy9.Kq2]" },
        { "Song [Live] (Ab3_Xy9-Kq2)", "Song [Live] (Ab3_Xy9-Kq2)" },
        { "  y2mate.com - Artist - Song (Lyrics)  ", "Artist - Song" },
        { "Y2MATE - yt1s.com - Song [320 kbps] (Remastered)", "Song" },
        { "convert2mp3 - Song (Audio Oficial)", "Song" },
        { "(MP3) Song [Videoclip Oficial]", "Song" },
        { "Song (HD) (Live)", "Song" },
        { "", "" },
    };
    for (auto& [in, out] : cases)
        EXPECT_EQ (cleanTrackTitle (u (in)), u (out)) << in;
}

TEST (TitleHelpers, StripTrackNumberCases)
{
    // Only a number followed by a dot, hyphen, space or the multibyte dash counts as a track
    // number. An underscore does not count, and neither does an all-digit title or digits joined
    // to letters. Whitespace alone gives an empty string.
    const std::pair<const char*, const char*> cases[] = {
        { "01. Song", "Song" },
        { "1-Song", "Song" },
        { "07_Song", "07_Song" },
        { "1999", "1999" },
        { "4ever", "4ever" },
        { "03 - Song (Official Video)", "Song" },
        { "12 Song", "Song" },
        { "5._Song", "Song" },
        { "9 \xe2\x80\x93 Song", "Song" },
        { "  ", "" },
    };
    for (auto& [in, out] : cases)
        EXPECT_EQ (stripTrackNumber (u (in)), u (out)) << in;
}

TEST (TitleHelpers, SplitArtistTitleCases)
{
    struct Case { const char* text; bool result; const char* artist; const char* title; };
    // The split needs a spaced dash, and an artist and a title that are not empty after cleaning.
    // After " | ", "Live at Home" and "Delivered" are dropped but "Remix" is kept.
    const Case cases[] = {
        { "01 - Artist - Title", true, "Artist", "Title" },
        { "2 Artist - Title", true, "Artist", "Title" },
        { "Artist \xe2\x80\x93 Title", true, "Artist", "Title" },
        { "Artist \xe2\x80\x94 Title", true, "Artist", "Title" },
        { "Artist-Title", false, "old artist", "old title" },
        { " - Title", false, "old artist", "old title" },
        { "Artist - Title | Live at Home", true, "Artist", "Title" },
        { "Artist - Title | Remix", true, "Artist", "Title | Remix" },
        { "Artist - Title | Delivered", true, "Artist", "Title" },
        { "Artist - ", false, "old artist", "old title" },
        { "Artist - (Official Video)", false, "old artist", "old title" },
        { "Artist - Song (Official Video) [Ab3_Xy9-Kq2]", true, "Artist", "Song" },
        { "03 Artist - Song (Official Video)", true, "Artist", "Song" },
        { "Artist - | live", true, "Artist", "| live" },
    };
    for (auto& c : cases)
    {
        // The outputs start with sentinels, so each false row also proves the outputs are left
        // untouched.
        juce::String artist ("old artist"), title ("old title");
        EXPECT_EQ (splitArtistTitle (u (c.text), artist, title), c.result) << c.text;
        EXPECT_EQ (artist, u (c.artist)) << c.text;
        EXPECT_EQ (title, u (c.title)) << c.text;
    }
}

TEST (TitleHelpers, FileNameWithUnderscoresBecomesArtistAndTitle)
{
    juce::String artist, title;
    // " - " only appears once the underscores become spaces.
    const auto text = juce::String ("03_Artist_-_Song_(Official Video)").replaceCharacter ('_', ' ');
    ASSERT_TRUE (splitArtistTitle (text, artist, title));
    EXPECT_EQ (artist, "Artist");
    EXPECT_EQ (title, "Song");
}
