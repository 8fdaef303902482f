#pragma once

#include <juce_core/juce_core.h>

#include <taglib/tiostream.h>

#include <vector>

// Lets TagLib read tags from a juce::InputStream (read-only). Reads never
// reach past the stream's real length, whatever sizes the file states.
//
// TagLib reads an ID3v2 tag whole (a 10 MB frame, a cover picture of
// megabytes), decodes every text frame whole into strings of several times
// its size, and gives up a UTF-8 frame with one bad byte. mendLeadingId3v2
// has TagLib see, in place of the ID3v2 tag at the start of the stream, a
// tag of its text frames alone: each cut at maxTextBytes, the bytes of UTF-8
// ones that are not UTF-8 left out. Reads beyond the tag come from the file
// as it is (shifted by the difference), which is never changed.
class TagLibInputStream : public TagLib::IOStream
{
public:
    explicit TagLibInputStream (juce::InputStream& source);

    void mendLeadingId3v2 (int maxTextBytes);

    // The length (1 to 4) of the well-formed UTF-8 sequence at p (before
    // end), its code point set; 0 when the bytes there are none: a stray or
    // overlong lead, a missing or bad continuation, a surrogate, or beyond
    // U+10FFFF.
    static int utf8SequenceAt (const unsigned char* p, const unsigned char* end, juce::uint32& codePoint);

    TagLib::FileName name() const override;
    TagLib::ByteVector readBlock (unsigned long length) override;
    void writeBlock (const TagLib::ByteVector&) override {}
    void insert (const TagLib::ByteVector&, unsigned long, unsigned long) override {}
    void removeBlock (unsigned long, unsigned long) override {}
    bool readOnly() const override { return true; }
    bool isOpen() const override { return true; }
    void seek (long offset, Position from) override;
    long tell() const override;
    long length() override;
    void truncate (long) override {}

private:
    // Reads from the source at a position of the stream TagLib sees.
    int readFrom (juce::int64 position, char* destination, int count);

    juce::InputStream& source;
    juce::int64 totalLength;
    juce::int64 position = 0;
    // What TagLib sees at the start in place of the source's first
    // replacedBytes (empty: the source unchanged).
    std::vector<char> replacement;
    juce::int64 replacedBytes = 0;
};
