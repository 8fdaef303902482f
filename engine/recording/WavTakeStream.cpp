#include "engine/recording/WavTakeStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace
{
    void putLE32 (juce::uint8* p, juce::uint32 v)
    {
        for (int i = 0; i < 4; ++i)
            p[i] = (juce::uint8) (v >> (8 * i));
    }

    void putLE64 (juce::uint8* p, juce::uint64 v)
    {
        for (int i = 0; i < 8; ++i)
            p[i] = (juce::uint8) (v >> (8 * i));
    }
}

std::unique_ptr<WavTakeStream> WavTakeStream::create (const juce::File& file, Outcome& outcome, int& errorOut)
{
    outcome = {};
    int fd;
    do
        fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    while (fd < 0 && errno == EINTR);

    if (fd < 0)
    {
        errorOut = errno;
        return {};
    }

    errorOut = 0;
    return std::unique_ptr<WavTakeStream> (new WavTakeStream (fd, outcome));
}

WavTakeStream::WavTakeStream (int fileDescriptor, Outcome& o) : fd (fileDescriptor), outcome (o) {}

WavTakeStream::~WavTakeStream()
{
    finish();
}

bool WavTakeStream::isOutOfRoom (int error) noexcept
{
    return error == ENOSPC || error == EDQUOT || error == EFBIG;
}

bool WavTakeStream::writeAt (const void* data, size_t numBytes, juce::int64 offset)
{
    auto* bytes = static_cast<const char*> (data);
    while (numBytes > 0)
    {
        const auto written = ::pwrite (fd, bytes, numBytes, (off_t) offset);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
        {
            if (outcome.error == 0)
                outcome.error = written < 0 ? errno : ENOSPC;
            return false;
        }
        bytes += written;
        numBytes -= (size_t) written;
        offset += written;
        if (headerCommitted && offset > dataEnd)
            dataEnd = offset;
    }
    return true;
}

bool WavTakeStream::setPosition (juce::int64 newPosition)
{
    if (newPosition < 0)
        return false;
    position = newPosition;
    return true;
}

bool WavTakeStream::write (const void* data, size_t numBytes)
{
    if (numBytes == 0)
        return true;

    if (! headerCommitted)
    {
        // The writer's first header: kept until commitHeader() writes it whole.
        const auto end = (size_t) position + numBytes;
        if (end > header.getSize())
            header.setSize (end, true);
        header.copyFrom (data, (int) position, numBytes);
        position += (juce::int64) numBytes;
        return true;
    }

    if (position < dataStart)
    {
        // A header rewrite: only the copy in memory changes; the sizes come
        // from what is on the disk (updateSizes). Bytes past the header,
        // which a writer with a longer header would mean, are refused.
        if (position + (juce::int64) numBytes > dataStart)
            return false;
        header.copyFrom (data, (int) position, numBytes);
        position += (juce::int64) numBytes;
        return true;
    }

    if (outcome.failed)
        return false;

    // Audio is only ever appended: a write that would leave a gap (a hole
    // the disk never took) is refused.
    if (position > dataEnd)
        return false;

    const auto start = position;
    position += (juce::int64) numBytes;
    if (! writeAt (data, numBytes, start))
    {
        outcome.failed = true;
        return false;
    }
    return true;
}

bool WavTakeStream::commitHeader (int& errorOut)
{
    errorOut = 0;
    if (headerCommitted)
        return true;

    dataStart = (juce::int64) header.getSize();
    const auto layout = parseHeader();
    if (! layout.valid || layout.dataSizeField + 4 != dataStart)
    {
        errorOut = EINVAL;
        return false;
    }

    // Written whole (fmt and data chunk heads included) before any audio.
    if (! writeAt (header.getData(), header.getSize(), 0))
    {
        errorOut = outcome.error != 0 ? outcome.error : EIO;
        outcome.error = 0;
        return false;
    }

    headerOnDisk = header;
    headerCommitted = true;
    dataEnd = dataStart;
    position = juce::jmax (position, dataStart);
    return true;
}

WavTakeStream::Layout WavTakeStream::parseHeader() const
{
    Layout layout;
    const auto* h = static_cast<const juce::uint8*> (header.getData());
    const auto size = (juce::int64) header.getSize();
    if (size < 12 || std::memcmp (h + 8, "WAVE", 4) != 0)
        return layout;

    layout.rf64 = std::memcmp (h, "RF64", 4) == 0;
    if (! layout.rf64 && std::memcmp (h, "RIFF", 4) != 0)
        return layout;
    if (layout.rf64 && (size < 44 || std::memcmp (h + 12, "ds64", 4) != 0))
        return layout;

    for (juce::int64 pos = 12; pos + 8 <= size;)
    {
        const auto chunkBytes = (juce::int64) juce::ByteOrder::littleEndianInt (h + pos + 4);

        if (std::memcmp (h + pos, "fmt ", 4) == 0 && pos + 8 + 14 <= size)
            layout.blockAlign = juce::ByteOrder::littleEndianShort (h + pos + 8 + 12);

        if (std::memcmp (h + pos, "data", 4) == 0)
        {
            layout.dataSizeField = pos + 4;
            layout.valid = layout.blockAlign > 0;
            return layout;
        }

        pos += 8 + chunkBytes + (chunkBytes & 1);
    }
    return layout;
}

juce::int64 WavTakeStream::framesOnDisk() const noexcept
{
    const auto layout = parseHeader();
    if (! headerCommitted || ! layout.valid)
        return 0;
    return (dataEnd - dataStart) / layout.blockAlign;
}

bool WavTakeStream::updateSizes()
{
    if (! headerCommitted)
        return false;

    // The writer may have switched its header to RF64 (past 4 GiB) or
    // written anything: the sizes in it are replaced by the disk's.
    auto image = header;
    const auto layout = parseHeader();
    if (! layout.valid)
        return false;

    auto* h = static_cast<juce::uint8*> (image.getData());
    const auto frames = (dataEnd - dataStart) / layout.blockAlign;
    const auto dataBytes = frames * layout.blockAlign;
    const auto riffBytes = dataStart + dataBytes - 8;

    if (layout.rf64)
    {
        putLE32 (h + 4, 0xffffffffu);
        putLE64 (h + 20, (juce::uint64) riffBytes);
        putLE64 (h + 28, (juce::uint64) dataBytes);
        putLE64 (h + 36, (juce::uint64) frames);
        putLE32 (h + layout.dataSizeField, 0xffffffffu);
    }
    else
    {
        // Until the writer's header turns RF64 a size past 32 bits is held at
        // the largest a RIFF header can say.
        putLE32 (h + 4, (juce::uint32) juce::jmin (riffBytes, (juce::int64) 0xffffffff));
        putLE32 (h + layout.dataSizeField, (juce::uint32) juce::jmin (dataBytes, (juce::int64) 0xffffffff));
    }

    // Only the bytes that differ from the disk's header, in one write over
    // bytes that exist already.
    const auto* old = static_cast<const juce::uint8*> (headerOnDisk.getData());
    size_t first = 0, last = image.getSize();
    while (first < last && h[first] == old[first])
        ++first;
    while (last > first && h[last - 1] == old[last - 1])
        --last;
    if (first == last)
        return true;

    const auto savedError = outcome.error;
    if (! writeAt (h + first, last - first, (juce::int64) first))
    {
        // Whatever part landed, the rest of the old header is there: the
        // next rewrite tries again (and tells the disk the same sizes).
        outcome.error = savedError;
        return false;
    }
    headerOnDisk = image;
    return true;
}

void WavTakeStream::finish()
{
    if (fd < 0)
        return;

    if (headerCommitted)
    {
        updateSizes();
        const auto layout = parseHeader();
        if (layout.valid)
        {
            // A frame the disk took only in part is cut off: a shrink, which
            // needs no room.
            const auto wholeEnd = dataStart + (dataEnd - dataStart) / layout.blockAlign * layout.blockAlign;
            if (wholeEnd < dataEnd)
            {
                while (::ftruncate (fd, (off_t) wholeEnd) != 0 && errno == EINTR) {}
                dataEnd = wholeEnd;
            }
        }
        outcome.framesOnDisk = framesOnDisk();
    }

    ::close (fd);
    fd = -1;
}
