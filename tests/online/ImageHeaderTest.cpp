#include "online/ImageHeader.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
    juce::MemoryBlock encoded (juce::ImageFileFormat& format, int width, int height)
    {
        juce::Image image (juce::Image::RGB, width, height, true);
        juce::MemoryOutputStream out;
        format.writeImageToStream (image, out);
        return out.getMemoryBlock();
    }

    juce::MemoryBlock bytesOf (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;
        for (auto v : values)
        {
            const auto b = (juce::uint8) v;
            block.append (&b, 1);
        }
        return block;
    }

    juce::MemoryBlock operator+ (juce::MemoryBlock a, const juce::MemoryBlock& b)
    {
        a.append (b.getData(), b.getSize());
        return a;
    }

    juce::MemoryBlock text (const char* s) { return juce::MemoryBlock (s, std::strlen (s)); }
    juce::MemoryBlock zeros (size_t n) { juce::MemoryBlock b (n, true); return b; }
}

TEST (ImageHeader, EncodedImagesGiveTheirSize)
{
    juce::PNGImageFormat png;
    juce::JPEGImageFormat jpeg;
    for (auto [w, h] : { std::pair { 320, 180 }, std::pair { 1, 1 }, std::pair { 1280, 720 } })
    {
        for (juce::ImageFileFormat* format : { (juce::ImageFileFormat*) &png, (juce::ImageFileFormat*) &jpeg })
        {
            const auto bytes = encoded (*format, w, h);
            const auto size = ImageHeader::read (bytes.getData(), bytes.getSize());
            ASSERT_TRUE (size.has_value()) << format->getFormatName();
            EXPECT_EQ (size->width, w) << format->getFormatName();
            EXPECT_EQ (size->height, h) << format->getFormatName();
        }
    }
}

TEST (ImageHeader, EachFormatsHeaderIsRead)
{
    struct Case { const char* name; juce::MemoryBlock bytes; int width, height; };
    const Case cases[] = {
        { "gif", text ("GIF89a") + bytesOf ({ 0x30, 0x75, 0x10, 0x00, 0, 0, 0 }), 30000, 16 },
        { "gif87", text ("GIF87a") + bytesOf ({ 2, 0, 3, 0, 0, 0, 0 }), 2, 3 },
        // Comment and application segments before a progressive frame header.
        { "jpeg progressive", bytesOf ({ 0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xfe, 0, 3, 'x',
                                         0xff, 0xc2, 0, 11, 8, 0x01, 0x00, 0x02, 0x00, 3, 0, 0, 0 }), 512, 256 },
        { "webp lossy", text ("RIFF") + zeros (4) + text ("WEBPVP8 ") + zeros (4)
                        + bytesOf ({ 0, 0, 0, 0x9d, 0x01, 0x2a, 0x40, 0x01, 0xb4, 0x00 }) + zeros (8), 320, 180 },
        { "webp lossless", text ("RIFF") + zeros (4) + text ("WEBPVP8L") + zeros (4)
                           + bytesOf ({ 0x2f, 0xff, 0xc0, 0x2c, 0x00 }) + zeros (10), 256, 180 },
        { "webp extended", text ("RIFF") + zeros (4) + text ("WEBPVP8X") + zeros (4)
                           + bytesOf ({ 0, 0, 0, 0, 0x2f, 0x75, 0x00, 0x2f, 0x75, 0x00 }) + zeros (8), 30000, 30000 },
    };
    for (const auto& c : cases)
    {
        const auto size = ImageHeader::read (c.bytes.getData(), c.bytes.getSize());
        ASSERT_TRUE (size.has_value()) << c.name;
        EXPECT_EQ (size->width, c.width) << c.name;
        EXPECT_EQ (size->height, c.height) << c.name;
    }
}

TEST (ImageHeader, WhatIsNotAKnownHeaderGivesNothing)
{
    juce::PNGImageFormat png;
    const auto good = encoded (png, 16, 16);
    const juce::MemoryBlock cases[] = {
        {},
        text ("<html><body>not found</body></html>"),
        juce::MemoryBlock (good.getData(), 20),                                   // cut inside the header
        bytesOf ({ 0xff, 0xd8, 0xff, 0xda, 0, 2 }),                                // scan data before any frame
        bytesOf ({ 0xff, 0xd8, 0xff, 0xe0, 0, 1 }),                                // a segment length below its own size
        bytesOf ({ 0xff, 0xd8, 0xff, 0xe0, 0x10, 0, 0 }),                          // a segment running off the end
        bytesOf ({ 0xff, 0xd8, 0x00, 0x00, 0, 0 }),                                // no marker where one must be
        text ("GIF89"),
        text ("RIFF") + zeros (4) + text ("WEBPVP9 ") + zeros (30),
    };
    for (size_t i = 0; i < std::size (cases); ++i)
        EXPECT_FALSE (ImageHeader::read (cases[i].getData(), cases[i].getSize()).has_value()) << i;
    EXPECT_FALSE (ImageHeader::read (nullptr, 100).has_value());
}

TEST (ImageHeader, FitsWithinRefusesZeroAndOversizedSides)
{
    const auto gif = [] (int w, int h)
    {
        return text ("GIF89a") + bytesOf ({ w & 0xff, w >> 8, h & 0xff, h >> 8, 0, 0, 0 });
    };
    struct Case { int w, h; bool fits; };
    for (const auto& c : { Case { 2048, 2048, true }, Case { 2049, 10, false }, Case { 10, 2049, false },
                           Case { 0, 10, false }, Case { 10, 0, false }, Case { 1, 1, true }, Case { 60000, 60000, false } })
    {
        const auto bytes = gif (c.w, c.h);
        EXPECT_EQ (ImageHeader::fitsWithin (bytes.getData(), bytes.getSize(), 2048), c.fits) << c.w << "x" << c.h;
    }
}
