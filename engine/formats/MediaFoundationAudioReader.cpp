/*
 * Decodes audio through a MediaSourceReader behind the framework's reader interface. The
 * constructor asks for 16-bit output and takes the rate, channels and bits, with fallbacks. It
 * takes the length from the reported duration or, failing that, from an estimate based on the
 * file's MP4 mdat sizes. readSamples tracks currentPosition so that sequential reads need no seek,
 * and keeps the unused tail of a decoded block in pendingFrames for the next call. writeFrames
 * converts the 16-bit samples to the framework's 32-bit integer scale.
 */
#include "engine/formats/MediaFoundationAudioReader.h"

#include <algorithm>
#include <limits>

namespace
{
    // Source reader times and durations are in 100-nanosecond units, 10^7 per second.
    constexpr juce::int64 hundredNanosecondsPerSecond = 10000000;

    // Longest length we accept, so that frame × 10^7 never overflows.
    constexpr juce::int64 maxLengthInSamples = std::numeric_limits<juce::int64>::max() / hundredNanosecondsPerSecond;

    // For example, a rate of 44,100 and a duration of 20,000,000 (two seconds) give 88,200 frames;
    // the 128-bit product cannot overflow before the division.
    juce::int64 lengthFromDuration (juce::int64 rate, juce::int64 duration)
    {
        if (duration <= 0)
            return 0;

        const auto frames = (__int128) rate * duration / hundredNanosecondsPerSecond;
        return (juce::int64) std::min<__int128> (frames, maxLengthInSamples);
    }

    // Reads most-significant byte first: 00 00 01 08 gives 264.
    juce::uint64 readBigEndian (const uint8_t* bytes, int count)
    {
        juce::uint64 value = 0;
        for (int i = 0; i < count; ++i)
            value = (value << 8) | bytes[i];
        return value;
    }
}

//==============================================================================
juce::int64 sumMp4MediaDataBytes (juce::InputStream& stream)
{
    const juce::int64 total = stream.getTotalLength();
    if (total <= 0)
        return 0;

    juce::int64 position = 0;
    juce::int64 sum = 0;

    // Walks only the top-level atoms, one header at a time, while a full 8-byte header remains.
    while (total - position >= 8)
    {
        uint8_t header[8];
        if (! stream.setPosition (position) || stream.read (header, 8) != 8)
            break;

        const juce::int64 remaining = total - position;
        juce::uint64 size = readBigEndian (header, 4);

        // A size of 1 means a 64-bit size follows the header, which needs 16 bytes left.
        if (size == 1)
        {
            uint8_t largeSize[8];
            if (remaining < 16 || stream.read (largeSize, 8) != 8)
                break;
            size = readBigEndian (largeSize, 8);
        }
        else if (size == 0)
        {
            // A size of 0 means the atom runs to the end of the stream.
            size = (juce::uint64) remaining;
        }

        // A size smaller than its header, or one past the end, stops the walk and keeps the sum
        // found so far.
        if (size < 8 || size > (juce::uint64) remaining)
            break;

        // An mdat atom of size 1,008 adds 1,000 payload bytes.
        if (std::memcmp (header + 4, "mdat", 4) == 0)
            sum += (juce::int64) size - 8;

        position += (juce::int64) size;
    }

    return sum;
}

juce::int64 estimateMp4LengthInSamples (const juce::File& file, MediaSourceReader* sourceReader, double sampleRate)
{
    if (sourceReader == nullptr || sampleRate <= 0 || ! file.existsAsFile())
        return 0;

    juce::uint32 bytesPerSecond = sourceReader->getAverageBytesPerSecond();
    // A fixed fallback rate gives the division below a nonzero divisor.
    if (bytesPerSecond == 0)
        bytesPerSecond = 20000;

    juce::FileInputStream fileStream (file);
    if (! fileStream.openedOk())
        return 0;

    // Buffering keeps the many small atom header reads from each going to the file.
    juce::BufferedInputStream stream (fileStream, 65536);
    const juce::int64 mediaData = sumMp4MediaDataBytes (stream);
    // With no mdat found, the whole file length stands in.
    const juce::int64 bytes = mediaData > 0 ? mediaData : fileStream.getTotalLength();
    // For example, 2,000,000 bytes at 16,000 bytes per second and 44,100 Hz give 125 s, or
    // 5,512,500 frames.
    const double frames = (double) bytes / (double) bytesPerSecond * sampleRate;

    return (juce::int64) std::clamp (frames, 0.0, (double) maxLengthInSamples);
}

//==============================================================================
MediaFoundationAudioReader::MediaFoundationAudioReader (juce::InputStream* in, const juce::File& file)
    : MediaFoundationAudioReader (in, file, MediaSourceReader::openFile (file))
{
}

MediaFoundationAudioReader::MediaFoundationAudioReader (juce::InputStream* in, const juce::File& file,
                                                        std::unique_ptr<MediaSourceReader> reader,
                                                        const juce::String& name)
    : juce::AudioFormatReader (in, name), sourceReader (std::move (reader))
{
    // Zeroing first means each early return leaves sampleRate 0, the mark of a failed open.
    sampleRate = 0;
    numChannels = 0;
    bitsPerSample = 0;
    lengthInSamples = 0;
    usesFloatingPointData = false;

    if (sourceReader == nullptr || ! sourceReader->selectPcm16Output())
        return;

    const int rate = sourceReader->getSampleRate();
    const int channels = sourceReader->getNumChannels();
    const int bits = sourceReader->getBitsPerSample();

    // A value the source reports as 0 or less falls back to 44,100 Hz, 2 channels or 16 bits.
    sampleRate = rate > 0 ? rate : 44100;
    numChannels = (unsigned int) (channels > 0 ? channels : 2);
    bitsPerSample = (unsigned int) (bits > 0 ? bits : 16);

    if (const auto duration = sourceReader->getDuration())
        lengthInSamples = lengthFromDuration ((juce::int64) sampleRate, *duration);

    // This also covers a duration that is missing or not positive.
    if (lengthInSamples < 1)
        lengthInSamples = estimateMp4LengthInSamples (file, sourceReader.get(), sampleRate);

    currentPosition = 0;
}

bool MediaFoundationAudioReader::isOpen() const
{
    return sourceReader != nullptr && sampleRate > 0 && numChannels > 0;
}

// Frames are interleaved: sample i of channel k is at i × channels + k. Multiplying by 65536 maps
// 16384 to 1,073,741,824 and -32768 to the lowest int.
void MediaFoundationAudioReader::writeFrames (int* const* destChannels, int numDestChannels, int destOffset,
                                              const int16_t* frames, int numFrames) const
{
    const int channels = (int) numChannels;

    for (int j = 0; j < numDestChannels; ++j)
    {
        int* dest = destChannels[j];
        if (dest == nullptr)
            continue;

        // Destination channels past the source's count repeat its last channel, so mono fills both
        // sides of a stereo buffer.
        const int16_t* source = frames + std::min (j, channels - 1);
        dest += destOffset;

        // The framework's 32-bit integer scale.
        for (int i = 0; i < numFrames; ++i)
            dest[i] = (int) source[(size_t) i * (size_t) channels] * 65536;
    }
}

bool MediaFoundationAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                              juce::int64 startSampleInFile, int numSamples)
{
    if (! isOpen() || numSamples <= 0 || startSampleInFile < 0)
        return false;

    auto clearDestination = [&] (int from, int count)
    {
        for (int j = 0; j < numDestChannels; ++j)
            if (destChannels[j] != nullptr && count > 0)
                std::fill_n (destChannels[j] + startOffsetInDestBuffer + from, count, 0);
    };

    juce::int64 wanted = numSamples;

    // A read that runs past the length is cut to the frames left, and the whole destination is
    // cleared first: a length of 1000, a start of 900 and 200 samples give 100 frames followed by
    // silence.
    if (startSampleInFile > lengthInSamples - numSamples)
    {
        wanted = std::max<juce::int64> (0, lengthInSamples - startSampleInFile);
        clearDestination (0, numSamples);
    }

    if (wanted <= 0)
        return false;

    // Jumps go to a time: frame 88,200 at 44,100 Hz is 20,000,000. Pending frames belong to the
    // old position and are dropped.
    if (startSampleInFile != currentPosition)
    {
        sourceReader->setPosition (startSampleInFile * hundredNanosecondsPerSecond / (juce::int64) sampleRate);
        currentPosition = startSampleInFile;
        pendingFrames.clear();
        pendingOffset = 0;
    }

    const int channels = (int) numChannels;
    const int target = (int) wanted;
    int delivered = 0;

    // The whole frames left over from the previous block come first.
    const int pending = (int) ((pendingFrames.size() - pendingOffset) / (size_t) channels);
    if (pending > 0)
    {
        const int take = std::min (pending, target);
        writeFrames (destChannels, numDestChannels, startOffsetInDestBuffer, pendingFrames.data() + pendingOffset, take);
        pendingOffset += (size_t) take * (size_t) channels;
        delivered += take;
        currentPosition += take;
    }

    if (pendingOffset >= pendingFrames.size())
    {
        pendingFrames.clear();
        pendingOffset = 0;
    }

    // Gives up after 1024 empty blocks in a row; any block with data resets the count.
    for (int emptyBlocks = 0; delivered < target && emptyBlocks < 1024;)
    {
        MediaSourceReader::Block block;
        // Any status other than ok, such as the end of the stream or a decode error, ends the
        // loop.
        if (sourceReader->readSample (block) != MediaSourceReader::ReadStatus::ok)
            break;

        if (block.data == nullptr || block.numFrames <= 0)
        {
            ++emptyBlocks;
            continue;
        }

        emptyBlocks = 0;

        const int take = std::min (block.numFrames, target - delivered);
        writeFrames (destChannels, numDestChannels, startOffsetInDestBuffer + delivered, block.data, take);
        delivered += take;
        currentPosition += take;

        // Happens only when the target is reached; the rest of the block waits for the next call.
        if (take < block.numFrames)
            pendingFrames.assign (block.data + (size_t) take * (size_t) channels,
                                  block.data + (size_t) block.numFrames * (size_t) channels);
    }

    // A read that ends early (end of the decodable data, a decode error)
    // leaves silence, not whatever the caller's buffer held.
    if (delivered < target && wanted == numSamples)
        clearDestination (delivered, target - delivered);

    // Reports success when at least one frame was written.
    return delivered > 0;
}
