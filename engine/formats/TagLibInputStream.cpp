/*
 * Serves TagLib's reads from a juce::InputStream, never past the stream's clamped length,
 * optionally with a rebuilt byte buffer standing in for the source's first replacedBytes bytes.
 * mendLeadingId3v2 walks the leading ID3v2 tag frame by frame, builds a smaller tag from its plain
 * text frames, and stores it as that buffer. readBlock, seek and tell work in positions of the
 * stream TagLib sees, and readFrom maps each position either into the buffer or into the source
 * past the old tag. mendLeadingId3v2 changes totalLength and that mapping, so it has to run before
 * TagLib reads. It acts at most once and returns early once a buffer exists.
 */
#include "engine/formats/TagLibInputStream.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace
{
    // The ID3v2 header is 10 bytes; the tag's stated size counts from here, and the frames start
    // here.
    constexpr juce::int64 tagBodyStart = 10;

    bool isFrameIdChar (unsigned char c)
    {
        // Frame IDs use only uppercase ASCII letters and digits.
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }

    bool isFrameId (const unsigned char* id)
    {
        return isFrameIdChar (id[0]) && isFrameIdChar (id[1]) && isFrameIdChar (id[2]) && isFrameIdChar (id[3]);
    }

    juce::uint32 bigEndian32 (const unsigned char* b)
    {
        // Four bytes, most significant first: bytes 00 00 01 02 give 258.
        return ((juce::uint32) b[0] << 24) | ((juce::uint32) b[1] << 16) | ((juce::uint32) b[2] << 8) | (juce::uint32) b[3];
    }

    // As TagLib reads a synchsafe size: a byte with its high bit set makes
    // the whole a plain number.
    juce::uint32 synchsafe32 (const unsigned char* b)
    {
        if (((b[0] | b[1] | b[2] | b[3]) & 0x80) != 0)
            return bigEndian32 (b);
        // Seven bits per byte: bytes 00 00 01 7F give (1 << 7) | 127 = 255.
        return ((juce::uint32) b[0] << 21) | ((juce::uint32) b[1] << 14) | ((juce::uint32) b[2] << 7) | (juce::uint32) b[3];
    }

    // Writes four bytes, most significant first; synchsafe form keeps 7 bits per byte, 28 bits in
    // all, so 255 becomes 00 00 01 7F and plain form 00 00 00 FF.
    void appendSize (std::vector<char>& out, juce::uint32 size, bool synchsafe)
    {
        for (int i = 3; i >= 0; --i)
            out.push_back (synchsafe ? (char) ((size >> (7 * i)) & 0x7f) : (char) ((size >> (8 * i)) & 0xff));
    }

    // The text with every byte that is not part of a valid UTF-8 sequence left out.
    void dropInvalidUtf8 (std::vector<char>& text)
    {
        const auto* p = reinterpret_cast<const unsigned char*> (text.data());
        const auto* end = p + text.size();
        std::vector<char> kept;
        kept.reserve (text.size());
        bool changed = false;

        while (p < end)
        {
            juce::uint32 codePoint = 0;
            // A zero length drops only the byte at p, so decoding resumes at the next byte: C3 41
            // loses C3 and keeps the 'A'.
            const int length = TagLibInputStream::utf8SequenceAt (p, end, codePoint);
            if (length == 0)
            {
                changed = true;
                ++p;
                continue;
            }
            kept.insert (kept.end(), p, p + length);
            p += length;
        }

        // The text is replaced only when a byte was dropped; valid text is left as it was.
        if (changed)
            text.swap (kept);
    }
}

int TagLibInputStream::utf8SequenceAt (const unsigned char* p, const unsigned char* end, juce::uint32& codePoint)
{
    if (p >= end)
        return 0;
    const auto lead = *p;
    // Bytes 80 to C1 and F5 to FF leave extra at -1 and so are never a lead; C0 and C1 could only
    // start overlong forms of ASCII.
    int extra = -1;
    juce::uint32 c = 0, minimum = 0;
    if (lead < 0x80)                       { extra = 0; c = lead; }
    else if (lead >= 0xc2 && lead <= 0xdf) { extra = 1; c = lead & 0x1f; minimum = 0x80; }
    else if (lead >= 0xe0 && lead <= 0xef) { extra = 2; c = lead & 0x0f; minimum = 0x800; }
    else if (lead >= 0xf0 && lead <= 0xf4) { extra = 3; c = lead & 0x07; minimum = 0x10000; }

    // All continuation bytes must lie before end: E2 82 with end right after it has 2 bytes left
    // for 3 needed, and fails.
    bool valid = extra >= 0 && end - p > extra;
    for (int i = 1; valid && i <= extra; ++i)
    {
        valid = (p[i] & 0xc0) == 0x80;
        c = (c << 6) | (p[i] & 0x3f);
    }
    if (valid && extra > 0)
        valid = c >= minimum && c <= 0x10ffff && ! (c >= 0xd800 && c < 0xe000);
    if (! valid)
        return 0;
    codePoint = c;
    return extra + 1;
}

// The length is kept between 0 and the largest long because tell and length report it as long; an
// unknown negative length becomes 0, so every read returns nothing.
TagLibInputStream::TagLibInputStream (juce::InputStream& s)
    : source (s), totalLength (std::min<juce::int64> (std::max<juce::int64> (0, s.getTotalLength()),
                                                      std::numeric_limits<long>::max()))
{
}

TagLib::FileName TagLibInputStream::name() const
{
    // There is no file behind the stream, so the name is empty.
    return "";
}

// Positions below the buffer's size come from the buffer, the rest from the source shifted by
// replacedBytes minus the buffer's size. With 100 bytes standing in for 5000, reading 20 at 90
// takes 10 from the buffer, then 10 from source offset 90 + 10 - 100 + 5000 = 5000. A failed seek
// or short read returns the bytes copied so far.
int TagLibInputStream::readFrom (juce::int64 at, char* destination, int count)
{
    int done = 0;
    const auto replacementSize = (juce::int64) replacement.size();
    if (at < replacementSize)
    {
        done = (int) std::min<juce::int64> (count, replacementSize - at);
        std::memcpy (destination, replacement.data() + at, (size_t) done);
    }
    if (done < count)
    {
        const auto sourceAt = at + done - replacementSize + replacedBytes;
        if (! source.setPosition (sourceAt))
            return done;
        done += std::max (0, source.read (destination + done, count - done));
    }
    return done;
}

TagLib::ByteVector TagLibInputStream::readBlock (unsigned long length)
{
    // The block is limited to the bytes left before totalLength and to the largest int, so a huge
    // requested length never allocates beyond the stream.
    const juce::int64 available = std::max<juce::int64> (0, totalLength - position);
    const auto count = (unsigned int) std::min<juce::uint64> ({ (juce::uint64) length, (juce::uint64) available,
                                                                (juce::uint64) std::numeric_limits<int>::max() });
    if (count == 0)
        return {};

    TagLib::ByteVector block (count, 0);
    const int read = readFrom (position, block.data(), (int) count);
    // A short read shrinks the block, and the position moves only by the bytes actually delivered.
    block.resize ((unsigned int) std::max (0, read));
    position += block.size();
    return block;
}

void TagLibInputStream::seek (long offset, Position from)
{
    juce::int64 base = 0;
    if (from == Current)
        base = position;
    else if (from == End)
        base = totalLength;

    // Seeks past either end land on that end rather than failing; Beginning counts from 0.
    position = std::clamp<juce::int64> (base + offset, 0, totalLength);
}

long TagLibInputStream::tell() const
{
    return (long) position;
}

long TagLibInputStream::length()
{
    return (long) totalLength;
}

void TagLibInputStream::mendLeadingId3v2 (int maxTextBytes)
{
    // Every exit puts the source back at this position.
    const auto restore = source.getPosition();
    unsigned char header[10];
    source.setPosition (0);

    // Versions 2.3 and 2.4 only, without unsynchronisation of the whole tag or
    // an extended header (which move where TagLib finds the frames).
    if (! replacement.empty() || source.read (header, 10) != 10 || std::memcmp (header, "ID3", 3) != 0
        || (header[3] != 3 && header[3] != 4) || (header[5] & 0xc0) != 0
        || ((header[6] | header[7] | header[8] | header[9]) & 0x80) != 0)
    {
        source.setPosition (restore);
        return;
    }

    const int major = header[3];
    // A synchsafe size whose bytes were checked above to be below 0x80; it excludes the 10-byte
    // header and any footer.
    const auto tagSize = (juce::int64) (((juce::uint32) header[6] << 21) | ((juce::uint32) header[7] << 14)
                                        | ((juce::uint32) header[8] << 7) | header[9]);
    const auto tagEnd = tagBodyStart + tagSize;
    // A version 2.4 tag with flag 0x10 ends in a 10-byte footer, which is replaced along with the
    // tag.
    const auto footer = major >= 4 && (header[5] & 0x10) != 0 ? 10 : 0;
    // The whole stated tag must lie within the stream; otherwise nothing is changed.
    if (tagEnd + footer > totalLength)
    {
        source.setPosition (restore);
        return;
    }

    // The ID of the frame that would start at a position, as TagLib checks it.
    const auto frameIdAt = [&] (juce::int64 at) {
        unsigned char id[4];
        // The four ID bytes must lie inside the tag.
        return at + 4 <= tagEnd && source.setPosition (at) && source.read (id, 4) == 4 && isFrameId (id);
    };

    // The frames as TagLib walks them (ID3v2::Tag::parse and Frame::Header);
    // the text frames go into the tag TagLib will see, in their order.
    std::vector<char> frames;
    juce::int64 at = tagBodyStart;
    // Stops after 100000 frames, or when no full 10-byte header fits before the tag's end.
    for (int count = 0; count < 100000 && at < tagEnd - 10; ++count)
    {
        unsigned char frame[10];
        // A zero first byte marks padding and ends the frames.
        if (! source.setPosition (at) || source.read (frame, 10) != 10 || frame[0] == 0 || ! isFrameId (frame))
            break;

        auto size = major >= 4 ? synchsafe32 (frame + 4) : bigEndian32 (frame + 4);
        // A version 2.4 size above 127 that does not land on another frame ID is read again as a
        // plain number, and that reading is kept only if it does land on one.
        if (major >= 4 && size > 127 && ! frameIdAt (at + 10 + size))
            if (const auto plain = bigEndian32 (frame + 4); frameIdAt (at + 10 + plain))
                size = plain;
        // A zero size or a frame running past the tag ends the walk, and the frames gathered so
        // far are kept.
        if (size == 0 || at + 10 + (juce::int64) size > tagEnd)
            break;

        // Text frames stored plainly (no compression, encryption, grouping,
        // unsynchronisation or length indicator) are cut and mended; others
        // are left out, as are all frames that hold no text.
        const bool plain = major >= 4 ? (frame[9] & 0x4f) == 0 : (frame[9] & 0xe0) == 0;
        // A text frame is plain when no flag bits in its second flag byte are set, in version 2.4
        // grouping, compression, encryption, unsynchronisation or data length, and in version 2.3
        // compression, encryption or grouping.
        if (frame[0] == 'T' && plain)
        {
            // Reads the encoding byte plus at most maxTextBytes of text: with 1000, a 5000-byte
            // frame yields 1001 bytes.
            std::vector<char> payload ((size_t) std::min<juce::uint32> (size, (juce::uint32) maxTextBytes + 1));
            if (source.setPosition (at + 10) && source.read (payload.data(), (int) payload.size()) == (int) payload.size())
            {
                const auto encoding = payload[0];
                // For UTF-16 an even total leaves an odd count of text bytes: 1000 bytes hold 999,
                // and dropping one leaves 998.
                if ((encoding == 1 || encoding == 2) && payload.size() % 2 == 0)
                    payload.pop_back();   // whole UTF-16 units after the encoding byte
                // Cutting can split a UTF-8 sequence; dropInvalidUtf8 removes its remains together
                // with any other bad bytes.
                if (encoding == 3)
                {
                    std::vector<char> text (payload.begin() + 1, payload.end());
                    dropInvalidUtf8 (text);
                    payload.resize (1);
                    payload.insert (payload.end(), text.begin(), text.end());
                }
                // A frame left with only its encoding byte is not kept.
                if (payload.size() > 1)
                {
                    // The new header keeps the ID, states the cut payload's size and clears both
                    // flag bytes.
                    frames.insert (frames.end(), frame, frame + 4);
                    appendSize (frames, (juce::uint32) payload.size(), major >= 4);
                    frames.push_back (0);
                    frames.push_back (0);
                    frames.insert (frames.end(), payload.begin(), payload.end());
                }
            }
        }

        // The walk advances by the stated size, not by the cut one.
        at += 10 + (juce::int64) size;
    }

    // Revision and flags are zero, so the new tag has no footer, extended header or
    // unsynchronisation; its size is synchsafe.
    std::vector<char> tag { 'I', 'D', '3', (char) major, 0, 0 };
    appendSize (tag, (juce::uint32) frames.size(), true);
    tag.insert (tag.end(), frames.begin(), frames.end());

    replacedBytes = tagEnd + footer;
    replacement = std::move (tag);
    // The length shifts by the difference: a 5000-byte tag replaced by a 300-byte one shortens the
    // stream by 4700.
    totalLength = totalLength - replacedBytes + (juce::int64) replacement.size();
    source.setPosition (restore);
}
