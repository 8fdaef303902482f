/*
 * Checks the format set that registerEngineAudioFormats installs and the tags its readers expose.
 * One test fixes the registration order, the default format and the extensions that find a format.
 * The other tests build short tone files with ffmpeg through AudioFileFixtures. They tag them
 * either with TagLib or with ffmpeg's own metadata options, then read them back through a fresh
 * manager. The expected keys are title, artist, album, bpm and initialkey in metadataValues.
 * Untagged files must leave those keys empty, and a FLAC read from memory must give the same tags
 * and samples as the file on disk.
 */
#include "engine/formats/EngineAudioFormats.h"

#include "AudioFileFixtures.h"

#include <gtest/gtest.h>

#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/mp4file.h>
#include <taglib/tpropertymap.h>

namespace
{
    // Every fixture file lives in one "tag-fixtures" folder under the temporary directory.
    juce::File fixture (const juce::String& name)
    {
        auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("tag-fixtures");
        folder.createDirectory();
        return folder.getChildFile (name);
    }

    // Extra ffmpeg arguments are appended after the extension's own encoder arguments.
    juce::File makeAudio (const juce::String& name, const juce::StringArray& extra = {})
    {
        auto file = fixture (name);
        auto encoding = AudioFileFixtures::encoderFor (file.getFileExtension());
        encoding.addArray (extra);
        return AudioFileFixtures::makeFile (file, 44100, 2, 0.5, encoding);
    }

    // Non-ASCII characters given as UTF-8 bytes check that each tag format keeps the encoding. The
    // literal is split before the "a" so that letter is not read as part of the hex escape.
    const juce::String title = juce::String::fromUTF8 ("Canci\xc3\xb3n del D\xc3\xad" "a");

    // setProperties returns the properties the format could not store, which the else branch below
    // requires to be empty.
    void writeTagsWithTagLib (const juce::File& file)
    {
        TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
        ASSERT_FALSE (ref.isNull()) << file.getFileName();

        TagLib::PropertyMap properties;
        properties.replace ("TITLE", TagLib::String (title.toRawUTF8(), TagLib::String::UTF8));
        properties.replace ("ARTIST", TagLib::String ("DJ Test"));
        properties.replace ("ALBUM", TagLib::String ("Club Night"));
        properties.replace ("BPM", TagLib::String ("128"));
        properties.replace ("INITIALKEY", TagLib::String ("Am"));
        const auto rejected = ref.file()->setProperties (properties);

        // MP4 and ASF keep the key outside TagLib's property names.
        if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (ref.file()))
            mp4->tag()->setItem ("----:com.apple.iTunes:initialkey", TagLib::StringList ("Am"));
        else if (auto* asf = dynamic_cast<TagLib::ASF::File*> (ref.file()))
            asf->tag()->setAttribute ("WM/InitialKey", TagLib::ASF::Attribute (TagLib::String ("Am")));
        else
            EXPECT_TRUE (rejected.isEmpty()) << file.getFileName() << ": " << rejected.toString().to8Bit (true);
        // Any failure to write the tags back stops the test for that file.
        ASSERT_TRUE (ref.save()) << file.getFileName();
    }

    // A fresh manager per call; after a failed open it returns an empty map, so the caller's
    // checks fail rather than crash.
    juce::StringPairArray metadataOf (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        registerEngineAudioFormats (formats);
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        EXPECT_NE (reader, nullptr) << file.getFileName();
        return reader != nullptr ? reader->metadataValues : juce::StringPairArray();
    }
}

TEST (EngineAudioFormats, RegistersTheFormatsInOrder)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);

    const juce::StringArray expected { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "MP3 file",
                                       "Windows Media", "Media Foundation Audio" };
    // The format count must match exactly, so an extra or missing format fails here before the
    // names are compared.
    ASSERT_EQ (formats.getNumKnownFormats(), expected.size());
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ (formats.getKnownFormat (i)->getFormatName(), expected[i]);

    ASSERT_NE (formats.getDefaultFormat(), nullptr);
    EXPECT_EQ (formats.getDefaultFormat()->getFormatName(), juce::String ("WAV file"));

    // The video container extensions .wmv, .mp4 and .asf must also find a format.
    for (auto extension : { ".wav", ".aiff", ".flac", ".ogg", ".mp3", ".wma", ".wmv", ".asf", ".m4a", ".mp4", ".aac" })
        EXPECT_NE (formats.findFormatForFileExtension (extension), nullptr) << extension;
}

TEST (EngineAudioFormats, ReadersCarryTagsWrittenByTagLib)
{
    for (auto name : { "tagged.wav", "tagged.aiff", "tagged.flac", "tagged.ogg", "tagged.mp3", "tagged.m4a",
                       "tagged.mp4", "tagged.wma" })
    {
        const auto file = makeAudio (name);
        writeTagsWithTagLib (file);

        const auto tags = metadataOf (file);
        EXPECT_EQ (tags["title"], title) << name;
        EXPECT_EQ (tags["artist"], juce::String ("DJ Test")) << name;
        EXPECT_EQ (tags["album"], juce::String ("Club Night")) << name;
        EXPECT_EQ (tags["bpm"], juce::String ("128")) << name;
        EXPECT_EQ (tags["initialkey"], juce::String ("Am")) << name;
    }
}

TEST (EngineAudioFormats, ReadersCarryTagsWrittenByOtherTools)
{
    // Empty bpm and key mean the file must carry neither.
    struct Case
    {
        const char* name;
        juce::StringArray metadata;
        const char* bpm;
        const char* key;
    };

    const juce::StringArray common { "-metadata", "title=Night Drive", "-metadata", "artist=Someone",
                                     "-metadata", "album=Roads" };
    // MP3 and AAC carry tempo and key as ID3 TBPM and TKEY, while FLAC and Ogg use BPM and
    // INITIALKEY. All of them must read back under "bpm" and "initialkey".
    const Case cases[] = {
        { "ffmpeg.wav", {}, "", "" },                                   // RIFF INFO
        { "ffmpeg.aiff", { "-write_id3v2", "1" }, "", "" },
        { "ffmpeg.mp3", { "-metadata", "TBPM=126", "-metadata", "TKEY=F#m" }, "126", "F#m" },
        { "ffmpeg.flac", { "-metadata", "BPM=126", "-metadata", "INITIALKEY=F#m" }, "126", "F#m" },
        { "ffmpeg.ogg", { "-metadata", "BPM=126", "-metadata", "INITIALKEY=F#m" }, "126", "F#m" },
        { "ffmpeg.m4a", {}, "", "" },
        { "ffmpeg.aac", { "-write_id3v2", "1", "-metadata", "TBPM=126", "-metadata", "TKEY=F#m" }, "126", "F#m" },
        { "ffmpeg.wma", {}, "", "" },
    };

    for (const auto& c : cases)
    {
        auto extra = common;
        extra.addArray (c.metadata);
        const auto tags = metadataOf (makeAudio (c.name, extra));

        EXPECT_EQ (tags["title"], juce::String ("Night Drive")) << c.name;
        EXPECT_EQ (tags["artist"], juce::String ("Someone")) << c.name;
        EXPECT_EQ (tags["album"], juce::String ("Roads")) << c.name;
        EXPECT_EQ (tags["bpm"], juce::String (c.bpm)) << c.name;
        EXPECT_EQ (tags["initialkey"], juce::String (c.key)) << c.name;
    }
}

TEST (EngineAudioFormats, UntaggedFilesLeaveTheFallbacksToTheCaller)
{
    for (auto name : { "plain.wav", "plain.aiff", "plain.flac", "plain.ogg", "plain.mp3", "plain.m4a", "plain.aac", "plain.wma" })
    {
        // -map_metadata -1 drops all input metadata and +bitexact keeps ffmpeg from writing its
        // own encoder tag, so the file carries no title or artist.
        const auto tags = metadataOf (makeAudio (name, { "-map_metadata", "-1", "-fflags", "+bitexact" }));

        // The deck's and the library's fallbacks apply.
        EXPECT_EQ (tags.getValue ("title", "plain"), juce::String ("plain")) << name;
        EXPECT_EQ (tags.getValue ("artist", "Artista Local"), juce::String ("Artista Local")) << name;
        // None of the alternative tempo or key names may appear either.
        for (auto key : { "album", "bpm", "TBPM", "tempo", "initialkey", "TKEY", "key" })
            EXPECT_TRUE (tags[key].isEmpty()) << name << " " << key;
    }
}

TEST (EngineAudioFormats, TagsAreReadFromStreamsThatAreNotFiles)
{
    const auto file = makeAudio ("streamed.flac");
    writeTagsWithTagLib (file);

    juce::MemoryBlock bytes;
    ASSERT_TRUE (file.loadFileAsData (bytes));

    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    std::unique_ptr<juce::AudioFormatReader> fromMemory (
        formats.createReaderFor (std::make_unique<juce::MemoryInputStream> (bytes, false)));
    ASSERT_NE (fromMemory, nullptr);
    EXPECT_EQ (fromMemory->metadataValues["title"], title);
    EXPECT_EQ (fromMemory->metadataValues["bpm"], juce::String ("128"));

    // Reading the tags did not disturb the audio.
    std::unique_ptr<juce::AudioFormatReader> fromFile (formats.createReaderFor (file));
    ASSERT_NE (fromFile, nullptr);
    // The first 20000 frames from memory and from disk must match exactly.
    const auto expected = AudioFileFixtures::readFrames (*fromFile, 0, 20000);
    EXPECT_EQ (AudioFileFixtures::readFrames (*fromMemory, 0, 20000), expected);
}
