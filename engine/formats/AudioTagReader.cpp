#include "engine/formats/AudioTagReader.h"

#include "engine/formats/TagLibInputStream.h"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2framefactory.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>

#include <memory>

namespace
{
    // TagLib's property names and the metadata keys they are offered under.
    const std::pair<const char*, const char*> tagKeys[] = {
        { "TITLE", "title" },   { "ARTIST", "artist" }, { "ALBUM", "album" },  { "BPM", "bpm" },
        { "TEMPO", "tempo" },   { "INITIALKEY", "initialkey" }, { "KEY", "key" }
    };

    bool startsWithId3 (juce::InputStream& stream)
    {
        char magic[3] {};
        stream.setPosition (0);
        const bool id3 = stream.read (magic, 3) == 3 && std::memcmp (magic, "ID3", 3) == 0;
        stream.setPosition (0);
        return id3;
    }

    std::unique_ptr<TagLib::File> openTagFile (AudioTagReader::Container container, TagLib::IOStream& io,
                                               juce::InputStream& stream)
    {
        using Container = AudioTagReader::Container;
        auto* frames = TagLib::ID3v2::FrameFactory::instance();

        switch (container)
        {
            case Container::wav:       return std::make_unique<TagLib::RIFF::WAV::File> (&io, false);
            case Container::aiff:      return std::make_unique<TagLib::RIFF::AIFF::File> (&io, false);
            case Container::flac:      return std::make_unique<TagLib::FLAC::File> (&io, frames, false);
            case Container::oggVorbis: return std::make_unique<TagLib::Ogg::Vorbis::File> (&io, false);
            case Container::mpeg:      return std::make_unique<TagLib::MPEG::File> (&io, frames, false);
            case Container::asf:       return std::make_unique<TagLib::ASF::File> (&io, false);
            case Container::mp4OrAdts:
                if (startsWithId3 (stream))
                    return std::make_unique<TagLib::MPEG::File> (&io, frames, false);
                return std::make_unique<TagLib::MP4::File> (&io, false);
            case Container::none:      break;
        }

        return nullptr;
    }

    juce::String toJuce (const TagLib::String& text)
    {
        return juce::String (juce::CharPointer_UTF8 (text.toCString (true))).trim();
    }

    // The musical key in the containers whose property map has no name for it.
    TagLib::StringList initialKeyOutsideProperties (TagLib::File& file)
    {
        if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file); mp4 != nullptr && mp4->tag() != nullptr)
            return mp4->tag()->item ("----:com.apple.iTunes:initialkey").toStringList();

        TagLib::StringList values;
        if (auto* asf = dynamic_cast<TagLib::ASF::File*> (&file); asf != nullptr && asf->tag() != nullptr)
            for (const auto& attribute : asf->tag()->attribute ("WM/InitialKey"))
                values.append (attribute.toString());
        return values;
    }
}

juce::StringPairArray AudioTagReader::readTags (Container container, juce::InputStream& stream)
{
    juce::StringPairArray tags;
    const auto originalPosition = stream.getPosition();

    if (stream.getTotalLength() > 0)
    {
        TagLibInputStream io (stream);
        stream.setPosition (0);
        const auto file = openTagFile (container, io, stream);
        stream.setPosition (0);

        if (file != nullptr && file->isValid())
        {
            auto properties = file->properties();
            if (! properties.contains ("INITIALKEY"))
                if (const auto key = initialKeyOutsideProperties (*file); ! key.isEmpty())
                    properties.replace ("INITIALKEY", key);

            for (const auto& [property, key] : tagKeys)
            {
                const auto found = properties.find (property);
                if (found == properties.end())
                    continue;

                juce::StringArray values;
                for (const auto& value : found->second)
                    if (auto text = toJuce (value); text.isNotEmpty())
                        values.add (text);

                if (! values.isEmpty())
                    tags.set (key, values.joinIntoString (" / "));
            }
        }
    }

    stream.setPosition (originalPosition);
    return tags;
}
