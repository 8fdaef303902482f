/*
 * Makes real encoded tones with ffmpeg, serves them from a FakeSoundCloud, downloads them with
 * downloadAndWait and plays the cached file on a DeckRig, which reports the tone's frequency, its
 * RMS level and the deck's duration. The level is not checked on its own but against the same tone
 * played from a 16-bit PCM WAV on a fresh rig, so the ratio in dB leaves out the deck's own gain.
 * For HLS, servePlaylist serves each part and also builds the init segment followed by every media
 * segment, and the cached file must match those bytes exactly.
 */
#include "online/SoundCloudService.h"

#include "engine/formats/AudioFileFixtures.h"
#include "engine/playback/DeckTestSetup.h"
#include "online/SoundCloudFixtures.h"
#include "support/SignalMeasure.h"

#include <gtest/gtest.h>

// Real encoded audio (made here with ffmpeg) served by the fake SoundCloud,
// downloaded through the service and played on a deck: the cached file must
// sound like the source.
namespace
{
    // The folder is deleted and made again, so files left by an earlier run, such as extra
    // segments from another encoding, cannot be picked up or served.
    juce::File workFolder (const juce::String& name)
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name);
        dir.deleteRecursively();
        dir.createDirectory();
        return dir;
    }

    // Serves every file a playlist names from the folder, and the playlist
    // itself with its relative names turned into full loopback addresses.
    // Returns the number of media segments and fills in the bytes they join to.
    int servePlaylist (FakeSoundCloud& sc, const juce::File& folder, const juce::String& playlistName,
                       const std::string& prefix, std::string& joined)
    {
        juce::StringArray lines;
        lines.addLines (folder.getChildFile (playlistName).loadFileAsString());
        std::string playlist;
        int segments = 0;
        for (auto line : lines)
        {
            line = line.trim();
            const juce::String mapMarker ("#EXT-X-MAP:URI=\"");
            if (line.startsWith (mapMarker))
            {
                // The name is the text between the marker and the next quote:
                // #EXT-X-MAP:URI="init.mp4" gives init.mp4, read from the same folder.
                const auto name = line.fromFirstOccurrenceOf (mapMarker, false, false).upToFirstOccurrenceOf ("\"", false, false);
                const auto bytes = fileBytes (folder.getChildFile (name));
                sc.serve (prefix + name.toStdString(), { 200, bytes, "video/mp4" });
                // The init bytes go in front of whatever joined already holds, so the expected
                // file starts with the initialisation segment whatever its place in the playlist.
                joined = bytes + joined;
                playlist += "#EXT-X-MAP:URI=\"" + sc.url (prefix + name.toStdString()) + "\"\n";
            }
            else if (line.isNotEmpty() && ! line.startsWithChar ('#'))
            {
                // Any other non-empty line that is not a tag is taken as a segment file name
                // relative to the folder, and only these are counted.
                const auto bytes = fileBytes (folder.getChildFile (line));
                sc.serve (prefix + line.toStdString(), { 200, bytes, "video/mp4" });
                joined += bytes;
                playlist += sc.url (prefix + line.toStdString()) + "\n";
                ++segments;
            }
            else
            {
                // Tags and blank lines are copied unchanged, so the served playlist keeps the
                // durations and end marker ffmpeg wrote.
                playlist += line.toStdString() + "\n";
            }
        }
        // The rewritten playlist is always served as prefix + "playlist.m3u8", whatever the file
        // on disk is called.
        sc.serve (prefix + "playlist.m3u8", { 200, playlist, "application/vnd.apple.mpegurl" });
        return segments;
    }

    // Stays all zeros when the deck cannot load the file, so the callers' EXPECT_NEAR checks fail
    // instead of the helper stopping the test.
    struct Heard
    {
        double frequency = 0.0, level = 0.0, duration = 0.0;
    };

    Heard playOnDeck (const juce::File& file)
    {
        DeckRig rig (48000.0, 512);
        Heard heard;
        if (! rig.loadAndPlay (file, false, 12.0, 0.3))
            return heard;
        // 48000 samples is one second at 48 kHz. Frequency is measured on channel 0 and level on
        // channel 1 of that second.
        const auto out = rig.render (48000);
        heard.frequency = measure::toneFrequency (out.getReadPointer (0), 48000, 48000.0);
        heard.level = measure::rms (out.getReadPointer (1), 48000);
        // The deck's length of the whole file, not of the one rendered second.
        heard.duration = rig.deck.durationSeconds.load();
        return heard;
    }
}

// The level the deck plays the source tone at, from a plain WAV of it.
static double referenceLevel (int frequency)
{
    // The reference folder is cleared on each call, so tone.wav is always made again at the asked
    // frequency.
    const auto wav = workFolder ("sc-reference").getChildFile ("tone.wav");
    EXPECT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=" + juce::String (frequency)
                                                 + ":sample_rate=44100:duration=20", "-ac", "2", "-c:a", "pcm_s16le",
                                                 wav.getFullPathName() }));
    return playOnDeck (wav).level;
}

TEST (SoundCloudDownloadAudio, ProgressiveMp3PlaysOnADeck)
{
    FakeSoundCloud sc;
    const auto folder = workFolder ("sc-progressive");
    const auto source = folder.getChildFile ("source.mp3");
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg ({ "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=44100:duration=20",
                                                 "-ac", "2", "-c:a", "libmp3lame", "-b:a", "128k", source.getFullPathName() }));
    sc.serve ("/cdn/801.mp3", { 200, fileBytes (source), "audio/mpeg" });

    SoundCloudTrackItem item;
    item.id = "801";
    item.title = "Sine 440";
    // The item names an API transcoding address whose JSON answer holds the CDN address, so the
    // service has to resolve it before it can fetch the MP3.
    item.progressiveUrl = sc.transcoding ("p801", sc.url ("/cdn/801.mp3"));
    const auto outcome = downloadAndWait (item);
    ASSERT_TRUE (SoundCloudService::isValidCacheFile (outcome.file));
    EXPECT_EQ (outcome.file.getFileName(), "sc_801.mp3");
    // The progressive MP3 must be stored byte for byte as served.
    EXPECT_EQ (fileBytes (outcome.file), fileBytes (source));

    const auto heard = playOnDeck (outcome.file);
    // A 0.2 % tolerance: 440 × 0.002 = 0.88 Hz either side.
    EXPECT_NEAR (heard.frequency, 440.0, 440.0 * 0.002);
    EXPECT_NEAR (measure::toDb (heard.level / referenceLevel (440)), 0.0, 0.5);
    EXPECT_NEAR (heard.duration, 20.0, 0.1);
}

// A 30 s tone as HLS: AAC in fragmented MP4, an initialisation segment and
// 30 media segments of one second.
TEST (SoundCloudDownloadAudio, HlsSegmentsJoinIntoATrackThatPlays)
{
    FakeSoundCloud sc;
    const auto folder = workFolder ("sc-hls-aac");
    const auto playlistFile = folder.getChildFile ("list.m3u8");

    juce::StringArray arguments { "-f", "lavfi", "-i", "sine=frequency=1000:sample_rate=44100:duration=30", "-ac", "2" };
    // One-second fMP4 segments with the initialisation part written to init.mp4, which
    // servePlaylist finds through the playlist's map tag.
    arguments.addArray ({ "-c:a", "aac", "-b:a", "128k", "-f", "hls", "-hls_time", "1", "-hls_playlist_type", "vod",
                              "-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                              "-hls_segment_filename", folder.getChildFile ("seg%d.m4s").getFullPathName(),
                              playlistFile.getFullPathName() });
    ASSERT_TRUE (AudioFileFixtures::runFfmpeg (arguments));

    std::string joined;
    const int segments = servePlaylist (sc, folder, "list.m3u8", "/hls/", joined);
    // At least 30 segments are required: 30 s cut into one-second pieces.
    ASSERT_GE (segments, 30);

    SoundCloudTrackItem item;
    item.id = "802";
    item.title = "Sine 1000";
    item.hlsUrl = sc.transcoding ("h" + item.id.toStdString(), sc.url ("/hls/playlist.m3u8"));
    // Marked HLS only, so the download has to join the segments and cannot fall back on a
    // progressive file.
    item.hlsOnly = true;
    const auto outcome = downloadAndWait (item);
    ASSERT_TRUE (SoundCloudService::isValidCacheFile (outcome.file));
    EXPECT_EQ (outcome.file.getFileName(), "sc_" + item.id + ".m4a");
    // Joining must add or drop nothing: init followed by each segment in playlist order.
    EXPECT_EQ (fileBytes (outcome.file), joined);

    const auto heard = playOnDeck (outcome.file);
    EXPECT_NEAR (heard.frequency, 1000.0, 1000.0 * 0.002);
    EXPECT_NEAR (measure::toDb (heard.level / referenceLevel (1000)), 0.0, 0.5);
    // A looser bound than the MP3's 0.1 s.
    EXPECT_NEAR (heard.duration, 30.0, 0.5);
}
