#include "engine/formats/TagLibInputStream.h"

#include <algorithm>
#include <limits>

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
    const juce::int64 available = std::max<juce::int64> (0, totalLength - source.getPosition());
    const auto count = (unsigned int) std::min<juce::uint64> ({ (juce::uint64) length, (juce::uint64) available,
                                                                (juce::uint64) std::numeric_limits<int>::max() });
    if (count == 0)
        return {};

    TagLib::ByteVector block (count, 0);
    const int read = source.read (block.data(), (int) count);
    block.resize ((unsigned int) std::max (0, read));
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
