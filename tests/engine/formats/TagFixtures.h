#pragma once

#include "AudioFileFixtures.h"

#include <taglib/fileref.h>
#include <taglib/tpropertymap.h>

#include <string>
#include <vector>

// Audio files with tags that no tagging program would write: texts of
// megabytes, bytes that are not UTF-8, NULs inside a comment. The audio is
// made by ffmpeg without tags; well-formed tags are written by TagLib,
// malformed ones byte by byte (a FLAC comment block, an ID3v2 tag in front
// of an MP3).
namespace tagfixtures
{
    inline juce::File folder()
    {
        auto dir = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("dravik-tag-fixtures");
        dir.createDirectory();
        return dir;
    }

    // Untagged audio: a sweep of `seconds`, encoded for the file's extension.
    inline juce::File makeUntagged (const juce::String& name, double seconds = 1.0)
    {
        const auto file = folder().getChildFile (name);
        auto encoding = AudioFileFixtures::encoderFor (file.getFileExtension());
        encoding.addArray ({ "-map_metadata", "-1", "-fflags", "+bitexact", "-flags:a", "+bitexact" });
        if (file.hasFileExtension ("mp3"))
            encoding.addArray ({ "-id3v2_version", "0", "-write_id3v1", "0" });
        return AudioFileFixtures::makeFile (file, 44100, 2, seconds, encoding);
    }

    // Properties written by TagLib (each replaces what the file had).
    inline bool writeWithTagLib (const juce::File& file, const std::vector<std::pair<const char*, std::string>>& properties)
    {
        TagLib::FileRef ref (file.getFullPathName().toRawUTF8());
        if (ref.isNull())
            return false;
        TagLib::PropertyMap map;
        for (const auto& [name, value] : properties)
            map.replace (name, TagLib::String (value, TagLib::String::UTF8));
        ref.file()->setProperties (map);
        return ref.save();
    }

    inline void appendLittleEndian32 (std::string& out, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            out.push_back ((char) ((v >> (8 * i)) & 0xff));
    }

    // The FLAC file with its Vorbis comment replaced by one holding exactly
    // these "NAME=value" fields, bytes as given.
    inline bool setFlacComment (const juce::File& file, const std::vector<std::string>& fields)
    {
        juce::MemoryBlock data;
        if (! file.loadFileAsData (data) || data.getSize() < 8 || std::memcmp (data.getData(), "fLaC", 4) != 0)
            return false;
        const auto* bytes = static_cast<const unsigned char*> (data.getData());

        std::string body ("reference", 9);
        body.insert (0, std::string (4, '\0'));
        body[0] = 9;
        appendLittleEndian32 (body, (juce::uint32) fields.size());
        for (const auto& field : fields)
        {
            appendLittleEndian32 (body, (juce::uint32) field.size());
            body += field;
        }
        if (body.size() >= (1u << 24))
            return false;

        std::vector<std::pair<int, std::string>> blocks;
        size_t position = 4;
        for (bool last = false; ! last && position + 4 <= data.getSize();)
        {
            last = (bytes[position] & 0x80) != 0;
            const int type = bytes[position] & 0x7f;
            const size_t length = ((size_t) bytes[position + 1] << 16) | ((size_t) bytes[position + 2] << 8) | bytes[position + 3];
            if (type != 4 && type != 1)
                blocks.emplace_back (type, std::string (reinterpret_cast<const char*> (bytes + position + 4), length));
            position += 4 + length;
        }
        blocks.emplace (blocks.begin() + 1, 4, body);

        std::string out ("fLaC");
        for (size_t i = 0; i < blocks.size(); ++i)
        {
            const auto& [type, content] = blocks[i];
            out.push_back ((char) (type | (i + 1 == blocks.size() ? 0x80 : 0)));
            out.push_back ((char) ((content.size() >> 16) & 0xff));
            out.push_back ((char) ((content.size() >> 8) & 0xff));
            out.push_back ((char) (content.size() & 0xff));
            out += content;
        }
        out.append (reinterpret_cast<const char*> (bytes + position), data.getSize() - position);
        return file.replaceWithData (out.data(), out.size());
    }

    // One ID3v2 text frame: the ID, the encoding byte (0 Latin-1, 3 UTF-8) and the bytes.
    struct TextFrame
    {
        std::string id;
        int encoding;
        std::string text;
    };

    // An MP3 without tags with an ID3v2 tag (version 3 or 4) of these
    // frames, in this order, put in front of it.
    inline bool prependId3v2 (const juce::File& file, int version, const std::vector<TextFrame>& frames)
    {
        const auto size = [version] (size_t n, bool synchsafe) {
            std::string s (4, '\0');
            for (int i = 0; i < 4; ++i)
                s[(size_t) i] = (char) (synchsafe ? (n >> (7 * (3 - i))) & 0x7f : (n >> (8 * (3 - i))) & 0xff);
            return s;
        };

        std::string body;
        for (const auto& frame : frames)
        {
            const auto payload = std::string (1, (char) frame.encoding) + frame.text;
            body += frame.id + size (payload.size(), version >= 4) + std::string (2, '\0') + payload;
        }
        body.append (64, '\0');   // padding

        juce::MemoryBlock audio;
        if (! file.loadFileAsData (audio))
            return false;
        std::string out = std::string ("ID3") + (char) version + '\0' + '\0' + size (body.size(), true) + body;
        out.append (static_cast<const char*> (audio.getData()), audio.getSize());
        return file.replaceWithData (out.data(), out.size());
    }

    // A text of `length` characters that starts with `start` (then "A"s).
    inline std::string longText (const std::string& start, size_t length)
    {
        auto text = start;
        text.resize (length, 'A');
        return text;
    }
}
