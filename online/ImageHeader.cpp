/*
 * Reads the pixel size an image header claims by trying each known layout on the raw bytes,
 * without touching pixel data. read tries the PNG, JPEG, GIF and WebP parsers in that order; each
 * checks its own signature and that enough bytes are present, and the first size found is
 * returned. fitsWithin compares that size with a bound on each side.
 */
#include "online/ImageHeader.h"

namespace
{
    using Bytes = const juce::uint8*;

    // These helpers read from p without a length check, so every caller checks n first.
    int be16 (Bytes p) { return (p[0] << 8) | p[1]; }
    int le16 (Bytes p) { return p[0] | (p[1] << 8); }
    juce::uint32 be32 (Bytes p) { return ((juce::uint32) p[0] << 24) | ((juce::uint32) p[1] << 16) | ((juce::uint32) p[2] << 8) | p[3]; }
    int le24 (Bytes p) { return p[0] | (p[1] << 8) | (p[2] << 16); }

    std::optional<ImageHeader::Size> png (Bytes p, size_t n)
    {
        // Signature, then the first chunk must be IHDR: length 13, width, height.
        static const juce::uint8 signature[] = { 0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n' };
        // 24 bytes reach the end of the IHDR height: 8 signature bytes, 4 length bytes and 4 type
        // bytes, then a big-endian width at 16 and height at 20.
        if (n < 24 || std::memcmp (p, signature, 8) != 0 || std::memcmp (p + 12, "IHDR", 4) != 0)
            return std::nullopt;
        const auto w = be32 (p + 16), h = be32 (p + 20);
        // Values above the int range would turn negative when cast.
        if (w > 0x7fffffffu || h > 0x7fffffffu)
            return std::nullopt;
        return ImageHeader::Size { (int) w, (int) h };
    }

    std::optional<ImageHeader::Size> gif (Bytes p, size_t n)
    {
        // Ten bytes cover the 16-bit little-endian screen width at 6 and height at 8, so a GIF
        // side is at most 65535.
        if (n < 10 || (std::memcmp (p, "GIF87a", 6) != 0 && std::memcmp (p, "GIF89a", 6) != 0))
            return std::nullopt;
        // The logical screen; a frame larger than it is clipped by decoders
        // that follow the format, but the frames are checked by the decoder
        // only, so the screen is what counts here.
        return ImageHeader::Size { le16 (p + 6), le16 (p + 8) };
    }

    std::optional<ImageHeader::Size> jpeg (Bytes p, size_t n)
    {
        if (n < 4 || p[0] != 0xff || p[1] != 0xd8)
            return std::nullopt;

        // Walk the marker segments up to the first start of frame.
        size_t i = 2;
        // Each pass needs the marker and its two length bytes; a file cut short before any frame
        // header gives nothing.
        while (i + 4 <= n)
        {
            if (p[i] != 0xff)
                return std::nullopt;
            const int marker = p[i + 1];
            if (marker == 0xff) { ++i; continue; }   // fill byte
            // Standalone markers carry no length field and take just two bytes.
            if (marker == 0xd8 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7)) { i += 2; continue; }
            if (marker == 0xd9 || marker == 0xda)
                return std::nullopt;   // end of image or scan data before any frame header

            // The big-endian length counts itself but not the marker, so the next segment starts
            // at i + 2 + length: an APP0 segment at 2 with length 16 leads to 20.
            const size_t length = (size_t) be16 (p + i + 2);
            if (length < 2)
                return std::nullopt;

            // C4, C8 and CC lie in this range but are not frame headers.
            const bool startOfFrame = marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc;
            if (startOfFrame)
            {
                if (length < 7 || i + 9 > n)
                    return std::nullopt;
                // The frame header holds precision at i + 4, height at i + 5 and width at i + 7,
                // so i + 9 bytes are needed.
                return ImageHeader::Size { be16 (p + i + 7), be16 (p + i + 5) };
            }
            i += 2 + length;
        }
        return std::nullopt;
    }

    std::optional<ImageHeader::Size> webp (Bytes p, size_t n)
    {
        // 30 bytes cover every field read below; the furthest ends at byte 29.
        if (n < 30 || std::memcmp (p, "RIFF", 4) != 0 || std::memcmp (p + 8, "WEBP", 4) != 0)
            return std::nullopt;
        const auto* chunk = p + 12;
        // Extended header: canvas width and height minus one, 24 bits each, after the 8-byte chunk
        // header and four flag bytes.
        if (std::memcmp (chunk, "VP8X", 4) == 0)
            return ImageHeader::Size { le24 (chunk + 12) + 1, le24 (chunk + 15) + 1 };
        if (std::memcmp (chunk, "VP8L", 4) == 0)
        {
            // Lossless: a signature byte, then 14 bits of width minus one and 14 bits of height
            // minus one, little-endian.
            if (chunk[8] != 0x2f)
                return std::nullopt;
            const juce::uint32 bits = (juce::uint32) chunk[9] | ((juce::uint32) chunk[10] << 8)
                                      | ((juce::uint32) chunk[11] << 16) | ((juce::uint32) chunk[12] << 24);
            return ImageHeader::Size { (int) (bits & 0x3fff) + 1, (int) ((bits >> 14) & 0x3fff) + 1 };
        }
        if (std::memcmp (chunk, "VP8 ", 4) == 0)
        {
            // Lossy: a start code after the three-byte frame tag, then width and height with their
            // top two bits masked off, which can leave a side of 0.
            if (chunk[11] != 0x9d || chunk[12] != 0x01 || chunk[13] != 0x2a)
                return std::nullopt;
            return ImageHeader::Size { le16 (chunk + 14) & 0x3fff, le16 (chunk + 16) & 0x3fff };
        }
        return std::nullopt;
    }
}

std::optional<ImageHeader::Size> ImageHeader::read (const void* data, size_t numBytes)
{
    if (data == nullptr)
        return std::nullopt;
    const auto* p = static_cast<Bytes> (data);
    // The first parser whose signature and layout match decides.
    if (auto s = png (p, numBytes)) return s;
    if (auto s = jpeg (p, numBytes)) return s;
    if (auto s = gif (p, numBytes)) return s;
    return webp (p, numBytes);
}

bool ImageHeader::fitsWithin (const void* data, size_t numBytes, int maxSide)
{
    const auto size = read (data, numBytes);
    // A side of 0, which the lossy WebP case can give, fails here, and so does a side above
    // maxSide: with maxSide 4096, a header claiming 5000 by 100 fails.
    return size && size->width > 0 && size->height > 0 && size->width <= maxSide && size->height <= maxSide;
}
