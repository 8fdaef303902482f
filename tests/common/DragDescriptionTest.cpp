/*
 * Checks the text forms the program uses for library labels and drag payloads. It covers
 * TrackItem's defaults, TrackSources' folder labels joined with " / " and which labels a selection
 * shows, and DragDescription's encodings of file lists, queue rows and YouTube results, each read
 * back by its matching reader. kindOf tells the forms apart by an exact, case-sensitive prefix
 * ("yt:" or "automix_reorder:"). Any other text is taken as a newline-separated file list.
 */
#include "common/DragDescription.h"
#include "common/TrackItem.h"
#include "common/TrackSources.h"

#include <gtest/gtest.h>

TEST (TrackItem, Defaults)
{
    const TrackItem t;
    EXPECT_EQ (t.album, "Club Sessions Vol. 1");
    EXPECT_EQ (t.key, "8A");
    EXPECT_EQ (t.bpm, 124.0);
    EXPECT_EQ (t.durationSeconds, 0.0);
    EXPECT_EQ (t.source, "Todas las Pistas");
    EXPECT_FALSE (t.isDemo);
}

TEST (TrackSources, LabelsForNestedFolders)
{
    const juce::File root ("/music/Mix");
    EXPECT_EQ (TrackSources::labelFor (root.getChildFile ("a.mp3"), root, "Mix"), "Mix");
    // Each folder between the root and the file adds one " / " segment after the given root label.
    // The file name itself never appears.
    EXPECT_EQ (TrackSources::labelFor (root.getChildFile ("House/2024/a.mp3"), root, "Mix"), "Mix / House / 2024");
    EXPECT_EQ (TrackSources::labelFor (root.getChildFile ("A/B/C/D/x.flac"), root, "Mix"), "Mix / A / B / C / D");
}

TEST (TrackSources, WhichTracksShowUnderWhichSelection)
{
    struct Case { const char* selected; const char* track; bool shown; };
    // "Todas las Pistas" shows every label. Otherwise a label shows only when it equals the
    // selection exactly, with case counting ("house" does not match "House"). "Descargas" differs:
    // it also shows labels beneath it, while "House" does not show "House / Voze". A prefix that
    // does not end at a " / " boundary, as in "DescargasX", never matches.
    const Case cases[] = {
        { "Todas las Pistas", "House", true },
        { "Todas las Pistas", "Mis Archivos", true },
        { "House", "House", true },
        { "House", "House / Voze", false },
        { "House / Voze", "House / Voze", true },
        { "house", "House", false },
        { "Descargas", "Descargas", true },
        { "Descargas", "Descargas / X", true },
        { "Descargas", "DescargasX", false },
    };
    for (auto& c : cases)
        EXPECT_EQ (TrackSources::isShownUnder (c.selected, c.track), c.shown) << c.selected << " / " << c.track;

    EXPECT_TRUE (TrackSources::isWithin ("House / Voze", "House"));
    // isWithin needs the " / " separator after the parent, so a longer name that merely starts
    // with "House" is not inside it.
    EXPECT_FALSE (TrackSources::isWithin ("Housemusic", "House"));
}

TEST (DragDescription, FileListBothWays)
{
    const std::vector<juce::File> files { juce::File ("/a/one.mp3"), juce::File ("/b/two words.flac"), juce::File ("/c/3.wav") };
    const auto text = DragDescription::fromFiles (files);
    // Paths are joined with a single "\n" and no trailing newline. Spaces inside a path are kept
    // as they are.
    EXPECT_EQ (text, "/a/one.mp3\n/b/two words.flac\n/c/3.wav");
    EXPECT_EQ (DragDescription::kindOf (text), DragDescription::Kind::fileList);
    EXPECT_EQ (DragDescription::toFiles (text), files);
    EXPECT_EQ (DragDescription::firstFile (text), files[0]);

    // Readers trim every line and skip empty ones.
    EXPECT_EQ (DragDescription::toFiles ("  /a/one.mp3 \r\n\n\t/b/two words.flac\n /c/3.wav\n"), files);
    // firstFile trims as well and stops at the first line, ignoring the rest.
    EXPECT_EQ (DragDescription::firstFile ("   /a/one.mp3  \n/x"), files[0]);
}

TEST (DragDescription, PrefixesAreExact)
{
    EXPECT_EQ (DragDescription::kindOf ("yt:abc"), DragDescription::Kind::youTube);
    EXPECT_EQ (DragDescription::kindOf ("YT:abc"), DragDescription::Kind::fileList);
    EXPECT_EQ (DragDescription::kindOf ("automix_reorder:2"), DragDescription::Kind::queueRow);
    EXPECT_EQ (DragDescription::kindOf ("Automix_reorder:2"), DragDescription::Kind::fileList);

    // A queue row or a relative text names no file.
    EXPECT_EQ (DragDescription::firstFile ("automix_reorder:2"), juce::File());
    EXPECT_TRUE (DragDescription::toFiles ("automix_reorder:2").empty());

    int row = -1;
    // A row number survives the round trip through its text form.
    EXPECT_TRUE (DragDescription::toQueueRow (DragDescription::fromQueueRow (3), row));
    EXPECT_EQ (row, 3);
    EXPECT_FALSE (DragDescription::toQueueRow ("yt:3", row));
}

TEST (DragDescription, YouTubeDefaults)
{
    YouTubeSearchResult v;
    // Given only an id, the other fields take defaults: a title built from the id, the channel
    // "YouTube", no thumbnail, and 180 seconds shown as "3:00".
    ASSERT_TRUE (DragDescription::toYouTube ("yt:abc", v));
    EXPECT_EQ (v.videoId, "abc");
    EXPECT_EQ (v.title, "YouTube (abc)");
    EXPECT_EQ (v.channel, "YouTube");
    EXPECT_EQ (v.thumbnailUrl, "");
    EXPECT_EQ (v.durationSeconds, 180);
    EXPECT_EQ (v.durationText, "3:00");

    // Five empty tab-separated fields behave differently. The empty title and channel still fall
    // back to their defaults, but the duration becomes 0 with empty text instead of 180 and
    // "3:00".
    ASSERT_TRUE (DragDescription::toYouTube ("yt:abc\t\t\t\t\t", v));
    EXPECT_EQ (v.title, "YouTube (abc)");
    EXPECT_EQ (v.channel, "YouTube");
    EXPECT_EQ (v.durationSeconds, 0);
    EXPECT_EQ (v.durationText, "");

    EXPECT_FALSE (DragDescription::toYouTube ("/a/b.mp3", v));
}

TEST (DragDescription, YouTubeBothWaysWithTabsAndNewlinesInTitles)
{
    YouTubeSearchResult in;
    in.videoId = "dQw4w9WgXcQ";
    in.title = "Never\tGonna\nGive\r\nYou Up";
    in.channel = "Rick\tAstley";
    in.thumbnailUrl = "https://i.ytimg.com/vi/dQw4w9WgXcQ/hq.jpg";
    in.durationSeconds = 213;
    in.durationText = "3:33";

    const auto text = DragDescription::fromYouTube (in);
    EXPECT_TRUE (text.startsWith ("yt:dQw4w9WgXcQ\t"));
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    // Exactly five tabs means six fields, so the tabs inside the title and channel must have been
    // replaced by the writer.
    EXPECT_EQ (text.length() - text.removeCharacters ("\t").length(), 5);

    YouTubeSearchResult out;
    ASSERT_TRUE (DragDescription::toYouTube (text, out));
    EXPECT_EQ (out.videoId, in.videoId);
    // Each tab, CR and LF in the title becomes one space, so the "\r\n" pair turns into two
    // spaces.
    EXPECT_EQ (out.title, "Never Gonna Give  You Up");
    EXPECT_EQ (out.channel, "Rick Astley");
    EXPECT_EQ (out.thumbnailUrl, in.thumbnailUrl);
    EXPECT_EQ (out.durationSeconds, 213);
    EXPECT_EQ (out.durationText, "3:33");
}

TEST (DragDescription, FileListWithTabInAPathKeepsThePath)
{
    const std::vector<juce::File> files { juce::File ("/m/a\tb.mp3"), juce::File ("/m/c.mp3") };
    // A file list is split only at newlines, so a tab inside a path survives writing and reading
    // back.
    EXPECT_EQ (DragDescription::toFiles (DragDescription::fromFiles (files)), files);
}
