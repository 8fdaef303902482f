/*
 * Reads title, artist, album, tempo and key tags into a StringPairArray. For FLAC, the Vorbis
 * comment block is first parsed straight from the stream by this file's own reader. Other
 * containers, and FLAC files without that block, go through TagLib by way of a TagLibInputStream
 * adapter; for Ogg Vorbis, the comment is parsed here from TagLib's raw packet. Both paths fill a
 * Fields map keyed by upper-case property name. readTags then joins each property's values, cuts
 * the result to maxTextLength, drops tempos and keys that fail validation, and puts the stream
 * back where it was.
 */
#include "engine/formats/AudioTagReader.h"

#include "engine/analysis/KeyAnalysis.h"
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

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <vector>

namespace
{
    // TagLib's property names and the metadata keys they are offered under.
    const std::pair<const char*, const char*> tagKeys[] = {
        { "TITLE", "title" },   { "ARTIST", "artist" }, { "ALBUM", "album" },  { "BPM", "bpm" },
        { "TEMPO", "tempo" },   { "INITIALKEY", "initialkey" }, { "KEY", "key" }
    };

    // The values found per property name (upper case), each already a bounded text.
    using Fields = std::map<juce::String, juce::StringArray>;

    // The comparison is case-sensitive, so callers pass upper-case names.
    bool isWanted (const juce::String& property)
    {
        for (const auto& [name, key] : tagKeys)
            if (property == name)
                return true;
        return false;
    }

    // Leaves the stream at 0, not where it was; readTags restores the caller's position at the
    // end.
    bool startsWithId3 (juce::InputStream& stream)
    {
        char magic[3] {};
        stream.setPosition (0);
        const bool id3 = stream.read (magic, 3) == 3 && std::memcmp (magic, "ID3", 3) == 0;
        stream.setPosition (0);
        return id3;
    }

    // Each TagLib file is built with audio properties off (the false argument), so only tags are
    // parsed.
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
            // An ID3v2 tag at the start means raw ADTS, which the MPEG file class reads together
            // with its leading tag; anything else is read as MP4 atoms.
            case Container::mp4OrAdts:
                if (startsWithId3 (stream))
                    return std::make_unique<TagLib::MPEG::File> (&io, frames, false);
                return std::make_unique<TagLib::MP4::File> (&io, false);
            // Container::none and any container not listed give null, so no tags are read.
            case Container::none:      break;
        }

        return nullptr;
    }

    // Example: a tab (0x09) or a line feed (0x0a) comes out as a space, which the later trim
    // removes at either end.
    juce::juce_wchar shown (juce::juce_wchar c)
    {
        // A NUL would end the text wherever it goes next; line breaks and
        // other controls have no place in a one-line field either.
        if (c < 0x20 || c == 0x7f)
            return ' ';
        return c;
    }

    // The copy gets a zero because CharPointer_UTF32 reads up to one; every code point has been
    // through shown, so none of them is zero before it.
    juce::String fromCodePoints (const std::vector<juce::juce_wchar>& chars)
    {
        if (chars.empty())
            return {};
        std::vector<juce::juce_wchar> terminated (chars);
        terminated.push_back (0);
        return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (terminated.data())))
            .trim();
    }

    // TagLib keeps UTF-16 code units in its strings; at most maxTextLength
    // characters are taken, lone surrogates become U+FFFD.
    juce::String fromTagLib (const TagLib::String& text)
    {
        std::vector<juce::juce_wchar> chars;
        const auto* units = text.toCWString();
        const size_t count = text.size();
        // The limit counts code points produced, not UTF-16 units read, so a joined pair counts
        // once.
        for (size_t i = 0; i < count && (int) chars.size() < AudioTagReader::maxTextLength; ++i)
        {
            auto c = (juce::juce_wchar) (juce::uint32) units[i];
            // A high surrogate followed by a low one forms one code point. Example: D83D DE00
            // gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (c >= 0xd800 && c < 0xdc00 && i + 1 < count)
            {
                const auto low = (juce::juce_wchar) (juce::uint32) units[i + 1];
                if (low >= 0xdc00 && low < 0xe000)
                {
                    c = 0x10000 + ((c - 0xd800) << 10) + (low - 0xdc00);
                    ++i;
                }
            }
            // A surrogate left unpaired, or a value above U+10FFFF, becomes U+FFFD.
            if ((c >= 0xd800 && c < 0xe000) || c > 0x10ffff)
                c = 0xfffd;
            chars.push_back (shown (c));
        }
        return fromCodePoints (chars);
    }

    juce::uint32 littleEndian32 (const unsigned char* b)
    {
        // Example: the bytes 01 02 00 00 give 0x201, which is 513.
        return (juce::uint32) b[0] | ((juce::uint32) b[1] << 8) | ((juce::uint32) b[2] << 16) | ((juce::uint32) b[3] << 24);
    }

    bool readLittleEndian32 (juce::InputStream& in, juce::uint32& value)
    {
        unsigned char b[4];
        // On a short read, value is left as it was.
        if (in.read (b, 4) != 4)
            return false;
        value = littleEndian32 (b);
        return true;
    }

    // A Vorbis comment (vendor, count, "NAME=value" fields) from the stream's
    // position up to end. Only the wanted fields are kept, each from at most
    // maxTextBytes of its value; the bytes beyond are skipped, never read.
    bool readVorbisComment (juce::InputStream& in, juce::int64 end, Fields& fields)
    {
        // A '=' later than this many bytes into a field is not looked for, so that field is
        // skipped.
        constexpr int maxNameBytes = 64;
        juce::uint32 vendorLength = 0, count = 0;
        if (! readLittleEndian32 (in, vendorLength))
            return false;
        // The vendor string is skipped unread, and there must be room for the four-byte count
        // before end.
        if (in.getPosition() + vendorLength + 4 > end || ! in.setPosition (in.getPosition() + vendorLength)
            || ! readLittleEndian32 (in, count))
            return false;

        std::vector<char> buffer;
        // count comes from the file; the checks against end stop the loop at the end of the block
        // however large count is.
        for (juce::uint32 i = 0; i < count; ++i)
        {
            juce::uint32 length = 0;
            if (in.getPosition() + 4 > end || ! readLittleEndian32 (in, length))
                break;
            const auto fieldStart = in.getPosition();
            const auto fieldEnd = fieldStart + (juce::int64) length;
            // A field that runs past end stops the reading, but the fields gathered so far are
            // kept.
            if (fieldEnd > end)
                break;

            // At most 64 + 1 + 4100 = 4165 bytes of a field are read. Example: a 100,000-byte
            // field has 4165 bytes read, and its rest is passed over by the seek below.
            const auto prefix = (int) std::min<juce::int64> (length, maxNameBytes + 1 + AudioTagReader::maxTextBytes);
            buffer.resize ((size_t) prefix);
            if (in.read (buffer.data(), prefix) != prefix)
                break;

            const auto nameEnd = buffer.begin() + std::min (prefix, maxNameBytes + 1);
            const auto equals = std::find (buffer.begin(), nameEnd, '=');
            if (equals != nameEnd)
            {
                // Upper-cased so that "title=" and "Title=" both match TITLE.
                const auto name = juce::String::fromUTF8 (buffer.data(), (int) (equals - buffer.begin())).toUpperCase();
                if (isWanted (name))
                {
                    // The value runs from just after '=' to the end of the bytes read, and no more
                    // than maxTextBytes of it is decoded.
                    const auto* value = &*equals + 1;
                    const auto size = (size_t) (buffer.data() + prefix - value);
                    if (auto text = AudioTagReader::decodeUtf8 (value, std::min (size, (size_t) AudioTagReader::maxTextBytes));
                        text.isNotEmpty())
                        fields[name].add (text);
                }
            }

            // Every field is passed over this way, kept or not; a failed seek ends the loop.
            if (! in.setPosition (fieldEnd))
                break;
        }
        // True even when the loop ended early, so a FLAC block cut short counts as read and TagLib
        // is not tried after it.
        return true;
    }

    // The Vorbis comment block of a FLAC file (after an ID3v2 tag in front,
    // if any), read straight from the stream. False when the file has none.
    bool readFlacComment (juce::InputStream& in, Fields& fields)
    {
        const auto total = in.getTotalLength();
        juce::int64 position = 0;
        unsigned char header[10];

        in.setPosition (0);
        if (in.read (header, 10) == 10 && std::memcmp (header, "ID3", 3) == 0)
        {
            // An ID3v2 size holds 7 bits in each of the bytes 6 to 9. Example: 00 00 02 01 gives
            // (2 << 7) | 1 = 257, so FLAC is looked for at byte 267, or at byte 277 when flag 0x10
            // in byte 5 marks a footer.
            const auto size = ((juce::int64) (header[6] & 0x7f) << 21) | ((header[7] & 0x7f) << 14)
                            | ((header[8] & 0x7f) << 7) | (header[9] & 0x7f);
            position = 10 + size + ((header[5] & 0x10) != 0 ? 10 : 0);
        }

        char magic[4];
        // The FLAC marker must follow the tag directly, or begin the file when there is no tag.
        if (! in.setPosition (position) || in.read (magic, 4) != 4 || std::memcmp (magic, "fLaC", 4) != 0)
            return false;
        position += 4;

        // At most 4096 metadata blocks are visited.
        for (int block = 0; block < 4096 && position + 4 <= total; ++block)
        {
            if (! in.setPosition (position) || in.read (header, 4) != 4)
                return false;
            // The first header byte holds the last-block flag in its top bit and the type in its
            // low seven bits; the next three give the length, big-endian.
            const bool last = (header[0] & 0x80) != 0;
            const int type = header[0] & 0x7f;
            const auto length = ((juce::int64) header[1] << 16) | (header[2] << 8) | header[3];
            const auto body = position + 4;
            // A block that would end past the stream, or the reserved type 127, means no comment
            // is read here, and the caller falls back to TagLib.
            if (body + length > total || type == 127)
                return false;
            // Type 4 is FLAC's Vorbis comment block.
            if (type == 4)
                return readVorbisComment (in, body + length, fields);
            if (last)
                return false;
            position = body + length;
        }
        return false;
    }

    // The comment packet of an Ogg Vorbis file, read from TagLib's raw packet
    // (TagLib's own reading gives up a field with a byte that is not UTF-8,
    // and ends one at a NUL).
    bool readOggComment (TagLib::File& file, Fields& fields)
    {
        auto* ogg = dynamic_cast<TagLib::Ogg::Vorbis::File*> (&file);
        if (ogg == nullptr)
            return false;
        const auto packet = ogg->packet (1);
        // After seven header bytes, the packet is laid out as readVorbisComment expects: vendor,
        // count, fields.
        if (packet.size() < 7 || std::memcmp (packet.data(), "\x03vorbis", 7) != 0)
            return false;
        // The false argument makes the stream read packet's bytes without copying them, and packet
        // outlives the call below.
        juce::MemoryInputStream in (packet.data() + 7, packet.size() - 7, false);
        return readVorbisComment (in, in.getTotalLength(), fields);
    }

    // The musical key in the containers whose property map has no name for it.
    TagLib::StringList initialKeyOutsideProperties (TagLib::File& file)
    {
        // The key is read from the MP4 item or the ASF attributes named here.
        if (auto* mp4 = dynamic_cast<TagLib::MP4::File*> (&file); mp4 != nullptr && mp4->tag() != nullptr)
            return mp4->tag()->item ("----:com.apple.iTunes:initialkey").toStringList();

        TagLib::StringList values;
        if (auto* asf = dynamic_cast<TagLib::ASF::File*> (&file); asf != nullptr && asf->tag() != nullptr)
            for (const auto& attribute : asf->tag()->attribute ("WM/InitialKey"))
                values.append (attribute.toString());
        return values;
    }

    void readWithTagLib (AudioTagReader::Container container, juce::InputStream& stream, Fields& fields)
    {
        using Container = AudioTagReader::Container;
        TagLibInputStream io (stream);
        // Only applied for MPEG, MP4/ADTS and FLAC, with maxTextBytes as its bound.
        if (container == Container::mpeg || container == Container::mp4OrAdts || container == Container::flac)
            io.mendLeadingId3v2 (AudioTagReader::maxTextBytes);

        // Rewound before and after opening, because startsWithId3 and TagLib both move the stream.
        stream.setPosition (0);
        const auto file = openTagFile (container, io, stream);
        stream.setPosition (0);
        if (file == nullptr || ! file->isValid())
            return;

        // When the raw packet cannot be read, TagLib's own property map is used instead.
        if (container == Container::oggVorbis && readOggComment (*file, fields))
            return;

        auto properties = file->properties();
        // The property map wins; the MP4 or ASF key is used only when the map has no INITIALKEY.
        if (! properties.contains ("INITIALKEY"))
            if (const auto key = initialKeyOutsideProperties (*file); ! key.isEmpty())
                properties.replace ("INITIALKEY", key);

        for (const auto& [property, key] : tagKeys)
        {
            const auto found = properties.find (property);
            if (found == properties.end())
                continue;
            // Every value of a property is kept; readTags joins them later.
            for (const auto& value : found->second)
                if (auto text = fromTagLib (value); text.isNotEmpty())
                    fields[property].add (text);
        }
    }

    bool isTempo (const juce::String& text)
    {
        const auto value = text.getDoubleValue();
        // The digit test refuses text with no digit, whatever getDoubleValue makes of it. Example:
        // "128" passes, and "300" fails the range.
        return text.containsAnyOf ("0123456789") && std::isfinite (value)
               && value >= AudioTagReader::minTempo && value <= AudioTagReader::maxTempo;
    }

    bool isKey (const juce::String& text)
    {
        int number = 0;
        char letter = 0;
        // Only whether parseCamelotKey accepts the text counts; the number and letter it finds are
        // dropped.
        return parseCamelotKey (text, number, letter);
    }
}

juce::String AudioTagReader::limitText (const juce::String& text)
{
    // Steps at most maxTextLength characters. Example: a text of 1024 characters reaches its end
    // and is returned as it is, while one of 1025 is cut to its first 1024.
    auto end = text.getCharPointer();
    for (int i = 0; i < maxTextLength; ++i)
    {
        if (end.isEmpty())
            return text;
        ++end;
    }
    if (end.isEmpty())
        return text;
    return juce::String (text.getCharPointer(), end);
}

juce::String AudioTagReader::decodeUtf8 (const char* bytes, size_t size)
{
    std::vector<juce::juce_wchar> chars;
    const auto* p = reinterpret_cast<const unsigned char*> (bytes);
    const auto* end = p + size;

    // Decoding stops after maxTextLength characters, even with bytes left over.
    while (p < end && (int) chars.size() < maxTextLength)
    {
        juce::uint32 c = 0;
        // A return of 0 means no valid sequence starts at p; otherwise it is the number of bytes
        // the code point took.
        const int length = TagLibInputStream::utf8SequenceAt (p, end, c);
        if (length == 0)
        {
            // The lead byte alone is dropped for a replacement character; the
            // bytes after it are read again as they are.
            chars.push_back (0xfffd);
            ++p;
            continue;
        }

        chars.push_back (shown ((juce::juce_wchar) c));
        p += length;
    }

    return fromCodePoints (chars);
}

juce::StringPairArray AudioTagReader::readTags (Container container, juce::InputStream& stream)
{
    juce::StringPairArray tags;
    const auto originalPosition = stream.getPosition();

    // A stream whose total length is zero or negative is not read, and the result is empty.
    if (stream.getTotalLength() > 0)
    {
        Fields fields;
        // Only FLAC tries the direct comment first; TagLib reads it when that finds no comment
        // block.
        if (container != Container::flac || ! readFlacComment (stream, fields))
            readWithTagLib (container, stream, fields);

        for (const auto& [property, key] : tagKeys)
        {
            const auto found = fields.find (property);
            if (found == fields.end() || found->second.isEmpty())
                continue;

            // Two ARTIST values "A" and "B" become "A / B", and the joined text is then cut to
            // maxTextLength.
            auto text = limitText (found->second.joinIntoString (" / "));
            const juce::String name (key);
            // A tempo or key that fails validation is left out, so the caller's fallback applies;
            // the other key of the same pair is judged on its own.
            if ((name == "bpm" || name == "tempo") && ! isTempo (text))
                continue;
            if ((name == "initialkey" || name == "key") && ! isKey (text))
                continue;
            tags.set (key, text);
        }
    }

    // Put back even when nothing was read.
    stream.setPosition (originalPosition);
    return tags;
}
