#include "support/WavHeader.h"

namespace
{
    // The RIFF and WAVE marks, the block size and where the data chunk lies.
    WavHeader readChunks (const juce::File& file)
    {
        WavHeader h;
        juce::FileInputStream in (file);
        if (in.failedToOpen() || in.readInt() != (int) juce::ByteOrder::littleEndianInt ("RIFF"))
            return h;
        h.riffSize = (juce::int64) (juce::uint32) in.readInt();
        if (in.readInt() != (int) juce::ByteOrder::littleEndianInt ("WAVE"))
            return h;

        while (! in.isExhausted())
        {
            const auto id = in.readInt();
            const auto size = (juce::int64) (juce::uint32) in.readInt();
            const auto bodyStart = in.getPosition();

            if (id == (int) juce::ByteOrder::littleEndianInt ("fmt "))
            {
                in.skipNextBytes (12);
                h.blockAlign = (int) (juce::uint16) in.readShort();
            }
            else if (id == (int) juce::ByteOrder::littleEndianInt ("data"))
            {
                h.dataStart = bodyStart;
                h.dataBytes = size;
                h.valid = h.blockAlign > 0;
                return h;
            }

            in.setPosition (bodyStart + size + (size & 1));
        }
        return h;
    }
}

WavHeader WavHeader::read (const juce::File& file)
{
    // The size is taken after the header is read: a writer that brings its
    // header up to date puts the frames it counts on the disk first, so a
    // size read before the header could miss frames the header rightly counts.
    auto h = readChunks (file);
    h.fileSize = file.getSize();
    return h;
}
