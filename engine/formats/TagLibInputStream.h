#pragma once

#include <juce_core/juce_core.h>

#include <taglib/tiostream.h>

// Lets TagLib read tags from a juce::InputStream (read-only). Reads never
// reach past the stream's real length, whatever sizes the file states.
class TagLibInputStream : public TagLib::IOStream
{
public:
    explicit TagLibInputStream (juce::InputStream& source);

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
    juce::InputStream& source;
    juce::int64 totalLength;
};
