#pragma once

#include <juce_core/juce_core.h>

#include <taglib/tiostream.h>

#include <vector>

// Lets TagLib read tags from a juce::InputStream (read-only). Reads never
// reach past the stream's real length, whatever sizes the file states.
//
// TagLib reads an ID3v2 text frame whole (a 10 MB frame becomes tens of MB
// of strings) and gives up a UTF-8 frame with one bad byte. mendLeadingId3v2
// makes TagLib see, in the ID3v2 tag at the start of the stream, every text
// frame longer than maxTextBytes cut there (the rest of it as a frame of an
// unknown kind, which TagLib keeps as raw bytes without decoding them), and
// the bytes of UTF-8 text frames that are not UTF-8 dropped. The file is not
// changed: the mended bytes are laid over what reads return.
class TagLibInputStream : public TagLib::IOStream
{
public:
    explicit TagLibInputStream (juce::InputStream& source);

    void mendLeadingId3v2 (int maxTextBytes);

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
    struct Patch
    {
        juce::int64 offset;
        std::vector<char> bytes;
    };

    void mendTextFrame (juce::int64 frameStart, juce::uint32 frameSize, int majorVersion, int maxTextBytes);
    void addPatch (juce::int64 offset, std::vector<char> bytes);

    juce::InputStream& source;
    juce::int64 totalLength;
    std::vector<Patch> patches;
};
