#include "engine/formats/TagLibInputStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    constexpr juce::int64 tagBodyStart = 10;
    // The kind given to the part of a cut text frame beyond the cut: four
    // letters TagLib's frame check takes, of no frame it knows.
    constexpr const char* restOfCutFrame = "XDRV";

    bool isFrameIdChar (unsigned char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    bool isFrameId (const unsigned char* id)
    {
        return isFrameIdChar (id[0]) && isFrameIdChar (id[1]) && isFrameIdChar (id[2]) && isFrameIdChar (id[3]);
    }

    juce::uint32 bigEndian32 (const unsigned char* b)
    {
        return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | (juce::uint32) b[3];
    }

    // As TagLib reads a synchsafe size: a byte with its high bit set makes
    // the whole a plain number.
    juce::uint32 synchsafe32 (const unsigned char* b)
    {
        if (((b[0] | b[1] | b[2] | b[3]) & 0x80) != 0)
            return bigEndian32 (b);
        return ((juce::uint32) b[0] << 21) | ((juce::uint32) b[1] << 14) | ((juce::uint32) b[2] << 7) | (juce::uint32) b[3];
    }

    void writeSize (char* out, juce::uint32 size, int majorVersion)
    {
        if (majorVersion >= 4)
        {
            out[0] = (char) ((size >> 21) & 0x7f);
            out[1] = (char) ((size >> 14) & 0x7f);
            out[2] = (char) ((size >> 7) & 0x7f);
            out[3] = (char) (size & 0x7f);
        }
        else
        {
            out[0] = (char) (size >> 24);
            out[1] = (char) (size >> 16);
            out[2] = (char) (size >> 8);
            out[3] = (char) size;
        }
    }

    // The text with every byte that is not part of a valid UTF-8 sequence
    // left out; the same length, NUL bytes (an empty value to TagLib) after it.
    bool dropInvalidUtf8 (std::vector<char>& text)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text.data());
        const auto* end = p + text.size();
        std::vector<char> kept;
        kept.reserve (text.size());
        bool changed = false;

        while (p < end)
        {
            const auto lead = *p;
            int extra = -1;
            juce::uint32 c = 0, minimum = 0;
            if (lead < 0x80)                       { extra = 0; c = lead; }
            else if (lead >= 0xc2 && lead <= 0xdf) { extra = 1; c = lead & 0x1f; minimum = 0x80; }
            else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; c = lead & 0x0f; minimum = 0x800; }
            else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; c = lead & 0x07; minimum = 0x10000; }

            bool valid = extra >= 0 && end - p > extra;
            for (int i = 1; valid && i <= extra; ++i)
            {
                valid = (p[i] & 0xc0) == 0x80;
                c = (c << 6) | (p[i] & 0x3f);
            }
            if (valid && extra > 0)
                valid = c >= minimum && c <= 0x10ffff && ! (c >= 0xd800 && c < 0xe000);

            if (! valid)
            {
                changed = true;
                ++p;
                continue;
            }
            kept.insert (kept.end(), p, p + extra + 1);
            p += extra + 1;
        }

        if (! changed)
            return false;
        kept.resize (text.size(), 0);
        text.swap (kept);
        return true;
    }
}

TagLibInputStream::TagLibInputStream (juce::InputStream& s)
    : source (s), totalLength (std::min<juce::int64> (std::max<juce::int64> (0, s.getTotalLength()),
                                                      std::numeric_limits<long>::max()))
{
}

TagLib::FileName TagLibInputStream::name() const
{
    return "";
}

TagLib::ByteVector TagLibInputStream::readBlock (unsigned long length)
{
    const auto start = source.getPosition();
    const juce::int64 available = std::max<juce::int64> (0, totalLength - start);
    const auto count = (unsigned int) std::min<juce::uint64> ({ (juce::uint64) length, (juce::uint64) available,
                                                                (juce::uint64) std::numeric_limits<int>::max() });
    if (count == 0)
        return {};

    TagLib::ByteVector block (count, 0);
    const int read = source.read (block.data(), (int) count);
    block.resize ((unsigned int) std::max (0, read));

    const auto blockEnd = start + (juce::int64) block.size();
    for (const auto& patch : patches)
    {
        const auto from = std::max (start, patch.offset);
        const auto to = std::min (blockEnd, patch.offset + (juce::int64) patch.bytes.size());
        if (from < to)
            std::memcpy (block.data() + (from - start), patch.bytes.data() + (from - patch.offset), (size_t) (to - from));
    }
    return block;
}

void TagLibInputStream::seek (long offset, Position from)
{
    juce::int64 base = 0;
    if (from == Current)
        base = source.getPosition();
    else if (from == End)
        base = totalLength;

    source.setPosition (std::clamp<juce::int64> (base + offset, 0, totalLength));
}

long TagLibInputStream::tell() const
{
    return (long) source.getPosition();
}

long TagLibInputStream::length()
{
    return (long) totalLength;
}

void TagLibInputStream::addPatch (juce::int64 offset, std::vector<char> bytes)
{
    patches.push_back ({ offset, std::move (bytes) });
}

void TagLibInputStream::mendLeadingId3v2 (int maxTextBytes)
{
    const auto restore = source.getPosition();
    unsigned char header[10];
    source.setPosition (0);

    // Versions 2.3 and 2.4 only, without unsynchronisation of the whole tag or
    // an extended header (which move where TagLib finds the frames).
    if (source.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0 || (header[3] != 3 && header[3] != 4)
        || (header[5] & 0xc0) != 0 || ((header[6] | header[7] | header[8] | header[9]) & 0x80) != 0)
    {
        source.setPosition (restore);
        return;
    }

    const int major = header[3];
    const auto tagSize = (juce::int64) (((juce::uint32) header[6] << 21) | ((juce::uint32) header[7] << 14)
                                        | ((juce::uint32) header[8] << 7) | header[9]);
    const auto tagEnd = std::min (totalLength, tagBodyStart + tagSize);

    // The ID of the frame that would start at a position, as TagLib checks it.
    const auto frameIdAt = [&] (juce::int64 position) {
        unsigned char id[4];
        return position + 4 <= tagEnd && source.setPosition (position) && source.read (id, 4) == 4 && isFrameId (id);
    };

    // The frames as TagLib walks them (ID3v2::Tag::parse and Frame::Header).
    juce::int64 position = tagBodyStart;
    for (int frames = 0; frames < 100000 && position < tagEnd - 10; ++frames)
    {
        unsigned char frame[10];
        if (! source.setPosition (position) || source.read (frame, 10) != 10 || frame[0] == 0 || ! isFrameId (frame))
            break;

        auto size = major >= 4 ? synchsafe32 (frame + 4) : bigEndian32 (frame + 4);
        if (major >= 4 && size > 127 && ! frameIdAt (position + 10 + size))
            if (const auto plain = bigEndian32 (frame + 4); frameIdAt (position + 10 + plain))
                size = plain;
        if (size == 0 || position + 10 + (juce::int64) size > tagEnd)
            break;

        // Text frames stored plainly (no compression, encryption, grouping,
        // unsynchronisation or length indicator).
        const bool plain = major >= 4 ? (frame[9] & 0x4f) == 0 : (frame[9] & 0xe0) == 0;
        if (frame[0] == 'T' && plain)
            mendTextFrame (position, size, major, maxTextBytes);

        position += 10 + (juce::int64) size;
    }

    source.setPosition (restore);
}

void TagLibInputStream::mendTextFrame (juce::int64 frameStart, juce::uint32 frameSize, int majorVersion, int maxTextBytes)
{
    const auto payload = frameStart + 10;
    unsigned char encoding = 0;
    if (! source.setPosition (payload) || source.read (&encoding, 1) != 1)
        return;

    // Cut: the frame keeps its encoding byte and maxTextBytes of text (even for
    // UTF-16); the rest becomes a frame of its own (at least one byte long, as
    // TagLib takes no empty frame) that TagLib does not decode.
    auto kept = frameSize;
    const auto textBytes = (juce::uint32) ((encoding == 1 || encoding == 2) ? (maxTextBytes & ~1) : maxTextBytes);
    if (frameSize > 1 + textBytes + 10 && (majorVersion < 4 || frameSize < (1u << 28)))
    {
        kept = 1 + textBytes;
        std::vector<char> size (4);
        writeSize (size.data(), kept, majorVersion);
        addPatch (frameStart + 4, std::move (size));

        std::vector<char> rest (10, 0);
        std::memcpy (rest.data(), restOfCutFrame, 4);
        writeSize (rest.data() + 4, frameSize - kept - 10, majorVersion);
        addPatch (payload + kept, std::move (rest));
    }

    if (encoding != 3 || kept <= 1)
        return;

    std::vector<char> text (kept - 1);
    if (source.read (text.data(), (int) text.size()) != (int) text.size())
        return;
    if (dropInvalidUtf8 (text))
        addPatch (payload + 1, std::move (text));
}
