#pragma once

// Checksums of Ogg pages and FLAC frames, and routines that rewrite them in a
// buffer after its bytes were changed, so that a mutated file gets past the
// container's integrity check and reaches the decoder. Header-only: the fuzz
// targets use it without the test kit.
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace media_checksums
{
    // Ogg: CRC-32, polynomial 0x04c11db7, not reflected, start 0, no final xor.
    inline uint32_t oggCrc (const uint8_t* data, size_t size)
    {
        static const auto table = [] {
            struct Table { uint32_t entries[256]; } t {};
            for (uint32_t i = 0; i < 256; ++i)
            {
                uint32_t r = i << 24;
                for (int b = 0; b < 8; ++b)
                    r = (r & 0x80000000u) ? (r << 1) ^ 0x04c11db7u : (r << 1);
                t.entries[i] = r;
            }
            return t;
        }();

        uint32_t crc = 0;
        for (size_t i = 0; i < size; ++i)
            crc = (crc << 8) ^ table.entries[((crc >> 24) ^ data[i]) & 0xff];
        return crc;
    }

    // The size of the Ogg page at data (header, segment table and body), or 0
    // when no whole page starts there.
    inline size_t oggPageSize (const uint8_t* data, size_t available)
    {
        if (available < 27 || std::memcmp (data, "OggS", 4) != 0)
            return 0;

        const size_t segments = data[26];
        if (available < 27 + segments)
            return 0;

        size_t body = 0;
        for (size_t i = 0; i < segments; ++i)
            body += data[27 + i];

        const size_t total = 27 + segments + body;
        return total <= available ? total : 0;
    }

    // Rewrites the checksum of every whole Ogg page; returns how many.
    inline int fixOggPages (uint8_t* data, size_t size)
    {
        int fixed = 0;
        for (size_t at = 0; at + 27 <= size;)
        {
            const size_t page = oggPageSize (data + at, size - at);
            if (page == 0)
            {
                ++at;
                continue;
            }

            std::memset (data + at + 22, 0, 4);
            const uint32_t crc = oggCrc (data + at, page);
            for (int i = 0; i < 4; ++i)
                data[at + 22 + (size_t) i] = (uint8_t) (crc >> (8 * i)); // stored little-endian
            ++fixed;
            at += page;
        }
        return fixed;
    }

    // FLAC frame header checksum: CRC-8, polynomial 0x07, start 0.
    inline uint8_t flacCrc8 (const uint8_t* data, size_t size)
    {
        uint8_t crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= data[i];
            for (int b = 0; b < 8; ++b)
                crc = (uint8_t) ((crc & 0x80) ? (crc << 1) ^ 0x07 : (crc << 1));
        }
        return crc;
    }

    // FLAC whole-frame checksum: CRC-16, polynomial 0x8005, start 0.
    inline uint16_t flacCrc16 (const uint8_t* data, size_t size)
    {
        uint16_t crc = 0;
        for (size_t i = 0; i < size; ++i)
        {
            crc ^= (uint16_t) (data[i] << 8);
            for (int b = 0; b < 8; ++b)
                crc = (uint16_t) ((crc & 0x8000) ? (crc << 1) ^ 0x8005 : (crc << 1));
        }
        return crc;
    }

    // Length of a FLAC frame header up to (not including) its CRC-8, or 0
    // when the bytes at data do not start a frame header.
    inline size_t flacFrameHeaderLength (const uint8_t* data, size_t available)
    {
        if (available < 6 || data[0] != 0xff || (data[1] & 0xfe) != 0xf8)
            return 0;

        const int blockSizeCode = data[2] >> 4;
        const int rateCode = data[2] & 0x0f;
        if (blockSizeCode == 0 || rateCode == 15 || (data[3] >> 4) > 10 || (data[3] & 1) != 0)
            return 0;

        // The frame or sample number, UTF-8 style: 1 to 7 bytes.
        size_t length = 4;
        const uint8_t lead = data[4];
        size_t numberBytes = 1;
        if (lead >= 0x80)
        {
            numberBytes = 0;
            for (uint8_t mask = 0x80; (lead & mask) != 0 && numberBytes < 8; mask >>= 1)
                ++numberBytes;
            if (numberBytes < 2 || numberBytes > 7)
                return 0;
        }
        length += numberBytes;

        if (blockSizeCode == 6) length += 1;
        if (blockSizeCode == 7) length += 2;
        if (rateCode == 12) length += 1;
        if (rateCode == 13 || rateCode == 14) length += 2;

        return length < available ? length : 0;
    }

    // Offset of the first FLAC frame (after the "fLaC" marker and the
    // metadata blocks), or 0 when the buffer is not a FLAC stream.
    inline size_t flacFirstFrame (const uint8_t* data, size_t size)
    {
        if (size < 8 || std::memcmp (data, "fLaC", 4) != 0)
            return 0;

        size_t at = 4;
        while (at + 4 <= size)
        {
            const bool last = (data[at] & 0x80) != 0;
            const size_t length = ((size_t) data[at + 1] << 16) | ((size_t) data[at + 2] << 8) | data[at + 3];
            at += 4 + length;
            if (last)
                break;
        }
        return at < size ? at : 0;
    }

    // The frame or sample number a FLAC frame header carries (UTF-8 style).
    inline uint64_t flacFrameNumber (const uint8_t* header)
    {
        const uint8_t lead = header[4];
        if (lead < 0x80)
            return lead;

        int extra = 0;
        for (uint8_t mask = 0x40; (lead & mask) != 0 && extra < 6; mask >>= 1)
            ++extra;

        uint64_t value = lead & (0x3f >> extra);
        for (int i = 1; i <= extra; ++i)
            value = (value << 6) | (header[4 + i] & 0x3f);
        return value;
    }

    // Rewrites the header CRC-8 and the closing CRC-16 of every FLAC frame,
    // a frame running up to the next frame header (or the end of the data).
    // A frame header is a sync code with a valid layout whose CRC-8 is right
    // or whose number follows the previous frame's: so changed bytes inside
    // a header or inside a frame are both repaired, while the sync-like bytes
    // that occur inside compressed audio are left alone. Returns how many
    // frames were fixed.
    inline int fixFlacFrames (uint8_t* data, size_t size)
    {
        const size_t first = flacFirstFrame (data, size);
        if (first == 0)
            return 0;

        bool havePrevious = false;
        uint64_t previousNumber = 0;

        auto isFrameHeader = [&] (size_t at)
        {
            const size_t length = flacFrameHeaderLength (data + at, size - at);
            if (length == 0)
                return false;
            const uint64_t number = flacFrameNumber (data + at);
            const bool follows = havePrevious && (data[at + 1] & 1) == 0 && number == previousNumber + 1;
            return at == first || follows || flacCrc8 (data + at, length) == data[at + length];
        };

        auto findHeader = [&] (size_t from) -> size_t {
            for (size_t at = from; at + 6 <= size; ++at)
                if (isFrameHeader (at))
                    return at;
            return size;
        };

        int fixed = 0;
        for (size_t start = findHeader (first); start < size;)
        {
            const size_t headerLength = flacFrameHeaderLength (data + start, size - start);
            data[start + headerLength] = flacCrc8 (data + start, headerLength);
            havePrevious = true;
            previousNumber = flacFrameNumber (data + start);

            const size_t next = findHeader (start + headerLength + 1);
            if (next - start >= headerLength + 3)
            {
                const uint16_t crc = flacCrc16 (data + start, next - start - 2);
                data[next - 2] = (uint8_t) (crc >> 8);
                data[next - 1] = (uint8_t) crc;
                ++fixed;
            }
            start = next;
        }
        return fixed;
    }

    // Both of the above: a no-op for bytes that are neither Ogg nor FLAC.
    inline void fixChecksums (uint8_t* data, size_t size)
    {
        fixOggPages (data, size);
        fixFlacFrames (data, size);
    }
}
