// Tags read as input: a text of megabytes is cut at the limit (and the
// fields after it are still read), bytes that are not UTF-8 cost only
// themselves, a NUL inside a comment does not end it, and a tempo or key
// that names none is no tag.
#include "engine/formats/AudioTagReader.h"
#include "engine/formats/EngineAudioFormats.h"

#include "TagFixtures.h"

#include <gtest/gtest.h>

namespace
{
    // Opens the file with the engine formats and returns the metadata the reader collected. A file
    // that does not open records a failure and yields an empty set, so the lookups after it
    // compare against empty strings.
    juce::StringPairArray metadataOf (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerEngineAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        EXPECT_NE (reader, nullptr) << file.getFileName();
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }

    // The text is built once, at static initialisation, and is shared by every case below. Its
    // requested length of ten million is far above maxTextLength, so every case has to cut.
    constexpr size_t tenMillion = 10000000;
    const std::string longArtist = tagfixtures::longText ("Long Artist ", tenMillion);

    // what labels the case in SCOPED_TRACE output. make writes a freshly tagged file under its own
    // name and returns it.
    struct LongTagCase
    {
        const char* what;
        std::function<juce::File()> make;
    };

    // In every case the long artist comes first and the title and BPM after it, so a reader that
    // stopped at the long field would lose those later tags.
    const LongTagCase longTagCases[] = {
        { "FLAC, Vorbis comment written by TagLib", [] {
              auto file = tagfixtures::makeUntagged ("long-taglib.flac");
              EXPECT_TRUE (tagfixtures::writeWithTagLib (file, { { "ARTIST", longArtist }, { "TITLE", "Real Title" },
                                                                 { "BPM", "128" } }));
              return file;
          } },
        { "Ogg Vorbis, comment written by TagLib", [] {
              auto file = tagfixtures::makeUntagged ("long-taglib.ogg");
              EXPECT_TRUE (tagfixtures::writeWithTagLib (file, { { "ARTIST", longArtist }, { "TITLE", "Real Title" },
                                                                 { "BPM", "128" } }));
              return file;
          } },
        { "MP3, ID3v2.4 written by TagLib", [] {
              auto file = tagfixtures::makeUntagged ("long-taglib.mp3");
              EXPECT_TRUE (tagfixtures::writeWithTagLib (file, { { "ARTIST", longArtist }, { "TITLE", "Real Title" },
                                                                 { "BPM", "128" } }));
              return file;
          } },
        { "MP3, ID3v2.4 UTF-8, the title after the long artist", [] {
              auto file = tagfixtures::makeUntagged ("long-v24.mp3");
              // The number in each frame is the ID3 text encoding byte: 3 is UTF-8 and 0 is
              // Latin-1, as the case labels say.
              EXPECT_TRUE (tagfixtures::prependId3v2 (file, 4, { { "TPE1", 3, longArtist }, { "TIT2", 3, "Real Title" },
                                                                 { "TBPM", 0, "128" } }));
              return file;
          } },
        { "MP3, ID3v2.3 Latin-1, the title after the long artist", [] {
              auto file = tagfixtures::makeUntagged ("long-v23.mp3");
              EXPECT_TRUE (tagfixtures::prependId3v2 (file, 3, { { "TPE1", 0, longArtist }, { "TIT2", 0, "Real Title" },
                                                                 { "TBPM", 0, "128" } }));
              return file;
          } },
        { "FLAC, comment written byte by byte", [] {
              auto file = tagfixtures::makeUntagged ("long-raw.flac");
              // The entries are written raw as NAME=value, without TagLib, so the reader gets
              // exactly these bytes.
              EXPECT_TRUE (tagfixtures::setFlacComment (file, { "ARTIST=" + longArtist, "TITLE=Real Title", "BPM=128" }));
              return file;
          } },
    };
}

TEST (AudioTagReader, ATextOfMegabytesIsCutAtTheLimitAndTheTagsAfterItAreRead)
{
    for (const auto& c : longTagCases)
    {
        SCOPED_TRACE (c.what);
        const auto file = c.make();
        const auto tags = metadataOf (file);

        const auto artist = tags["artist"];
        // The artist must be exactly maxTextLength characters long, which shows the cut keeps the
        // start of the text and drops only the rest.
        EXPECT_EQ (artist.length(), AudioTagReader::maxTextLength);
        EXPECT_TRUE (artist.startsWith ("Long Artist AAA"));
        EXPECT_EQ (tags["title"], juce::String ("Real Title"));
        EXPECT_EQ (tags["bpm"], juce::String ("128"));
        // No value may be longer than the limit, whichever field it came from.
        for (const auto& value : tags.getAllValues())
            EXPECT_LE (value.length(), AudioTagReader::maxTextLength);
        file.deleteFile();
    }
}

TEST (AudioTagReader, BytesThatAreNotUtf8AndNulsCostOnlyThemselves)
{
    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> tag;
        const char* extension;
        const char* title;    // as read (UTF-8)
        const char* artist;
    };

    const Case cases[] = {
        { "FLAC: a stray byte, a cut sequence and a NUL", [] (const juce::File& f) {
              // Giving the length 19 keeps the embedded NUL and the bytes after it in the
              // std::string. Built from the literal alone, the string would stop at the NUL.
              return tagfixtures::setFlacComment (f, { std::string ("TITLE=Good \xff words \xc3 end"),
                                                       std::string ("ARTIST=Before\0After", 19) });
          }, ".flac", "Good \xef\xbf\xbd words \xef\xbf\xbd end", "Before After" },
        { "FLAC: Latin-1 bytes in a UTF-8 field", [] (const juce::File& f) {
              return tagfixtures::setFlacComment (f, { std::string ("TITLE=Caf\xe9 del Mar"), "ARTIST=Ok" });
          }, ".flac", "Caf\xef\xbf\xbd del Mar", "Ok" },
        { "MP3: ID3v2.4 UTF-8 frames with bytes that are not UTF-8", [] (const juce::File& f) {
              return tagfixtures::prependId3v2 (f, 4, { { "TIT2", 3, "Good \xff words \xc3 end" },
                                                        { "TPE1", 3, "Caf\xe9 \xc3\xa9t\xc3\xa9" } });
          }, ".mp3", "Good  words  end", "Caf \xc3\xa9t\xc3\xa9" },
        { "MP3: ID3v2.3 UTF-8 frame with a stray byte", [] (const juce::File& f) {
              return tagfixtures::prependId3v2 (f, 3, { { "TIT2", 3, "Night \x80 Drive" }, { "TPE1", 0, "Ok" } });
          }, ".mp3", "Night  Drive", "Ok" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto file = tagfixtures::makeUntagged (juce::String ("bad-bytes") + c.extension);
        ASSERT_TRUE (c.tag (file));
        const auto tags = metadataOf (file);
        EXPECT_EQ (tags["title"], juce::String::fromUTF8 (c.title));
        EXPECT_EQ (tags["artist"], juce::String::fromUTF8 (c.artist));
        file.deleteFile();
    }
}

TEST (AudioTagReader, ATempoOrKeyThatNamesNoneIsNoTag)
{
    struct Case
    {
        // bpmKept and keyKept say whether the reader keeps the value at all. When a value is kept,
        // it must come back unchanged.
        const char* bpm;
        const char* key;
        bool bpmKept, keyKept;
    };

    // In these rows BPM is kept for 128 and 126.5. It is dropped for zero, a negative, exponents,
    // NaN, Infinity, 999999 and a word. Am, 8A, C# minor and Bbm are kept as keys; zz, H#, 13A, --
    // and 0A are not.
    const Case cases[] = {
        { "128", "Am", true, true },
        { "126.5", "8A", true, true },
        { "1e9", "zz", false, false },
        { "1e308", "H#", false, false },
        { "-128", "13A", false, false },
        { "Infinity", "--", false, false },
        { "NaN", "0A", false, false },
        { "0", "Am", false, true },
        { "999999", "C# minor", false, true },
        { "fast", "Bbm", false, true },
    };

    // One file serves every row: setFlacComment rewrites its comment block before each read.
    const auto file = tagfixtures::makeUntagged ("figures.flac");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.bpm) + " / " + c.key);
        ASSERT_TRUE (tagfixtures::setFlacComment (file, { "TITLE=T", std::string ("BPM=") + c.bpm,
                                                          std::string ("INITIALKEY=") + c.key }));
        const auto tags = metadataOf (file);
        // Streaming the value shows what the reader kept whenever the expectation fails.
        EXPECT_EQ (tags.containsKey ("bpm"), c.bpmKept) << tags["bpm"];
        if (c.bpmKept)
        {
            EXPECT_EQ (tags["bpm"], juce::String (c.bpm));
        }
        EXPECT_EQ (tags.containsKey ("initialkey"), c.keyKept) << tags["initialkey"];
        if (c.keyKept)
        {
            EXPECT_EQ (tags["initialkey"], juce::String (c.key));
        }
    }
    file.deleteFile();
}

TEST (AudioTagReader, DecodesBytesAsUtf8KeepingEverythingValid)
{
    struct Case
    {
        std::string bytes;
        const char* expected;
    };
    // Malformed input is replaced byte by byte. The overlong pair gives two substitute sequences,
    // and the three-byte surrogate gives three. A tab and a NUL each become a space, and the
    // spaces around the text are trimmed.
    const Case cases[] = {
        { "plain", "plain" },
        { "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5", "\xc3\xa9t\xc3\xa9 \xf0\x9f\x8e\xb5" },
        { "a\xc0\xafz", "a\xef\xbf\xbd\xef\xbf\xbdz" },              // an overlong "/"
        { "a\xed\xa0\x80z", "a\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbdz" }, // a surrogate
        { std::string ("tab\tand\0nul", 11), "tab and nul" },
        { "  trimmed  ", "trimmed" },
        { "\xf4\x90\x80\x80", "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd" },  // beyond U+10FFFF
    };
    for (const auto& c : cases)
        EXPECT_EQ (AudioTagReader::decodeUtf8 (c.bytes.data(), c.bytes.size()), juce::String::fromUTF8 (c.expected)) << c.bytes;

    // 50000 ASCII characters decode to exactly maxTextLength, so decodeUtf8 applies the same cut
    // as limitText.
    const std::string many (50000, 'x');
    EXPECT_EQ (AudioTagReader::decodeUtf8 (many.data(), many.size()).length(), AudioTagReader::maxTextLength);
    // 5000 copies of a two-byte character. The expectation is a substring of maxTextLength
    // characters, so limitText counts characters, not bytes.
    const auto longText = juce::String::repeatedString (juce::String::fromUTF8 ("\xc3\xa9"), 5000);
    EXPECT_EQ (AudioTagReader::limitText (longText), longText.substring (0, AudioTagReader::maxTextLength));
    // Text under the limit comes back unchanged.
    EXPECT_EQ (AudioTagReader::limitText ("short"), juce::String ("short"));
}
