/*
 * Reads a region of interleaved IEEE float samples. The constructor checks the Layout, clamps the
 * region to the bytes the stream has, and derives the length and the size of a block buffer; a
 * failed check leaves opened false and the stream with the caller. open adds createReaderFor's
 * failure semantics on top of that. readSamples reads up to 4096 frames per stream read and turns
 * each sample into a float through sampleAt.
 */
#include "engine/formats/FloatPcmAudioReader.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace
{
    // Frames per stream read; block is sized to this many frames times bytesPerFrame.
    constexpr int framesPerBlock = 4096;
}

FloatPcmAudioReader::FloatPcmAudioReader (juce::InputStream* stream, const juce::String& name, const Layout& l)
    : juce::AudioFormatReader (stream, name), layout (l)
{
    // Accepts 1 to 64 channels, a positive rate, 4 or 8 bytes per sample, and non-negative offsets
    // and lengths.
    const bool usable = stream != nullptr && l.channels >= 1 && l.channels <= 64 && l.sampleRate > 0.0
                        && (l.bytesPerSample == 4 || l.bytesPerSample == 8) && l.dataStart >= 0 && l.dataLength >= 0;
    if (! usable)
    {
        // The base reader deletes input when it is destroyed, so clearing it here leaves ownership
        // with the caller.
        input = nullptr; // the caller keeps the stream
        return;
    }

    bytesPerFrame = (int) l.channels * l.bytesPerSample;

    // The samples end where the header says, or where the file does.
    const auto total = stream->getTotalLength();
    // For example, a dataLength of 10,000 with only 6,000 bytes after dataStart gives 6,000; a
    // dataStart past the end gives 0.
    auto available = l.dataLength;
    if (total >= 0)
        available = juce::jmin (available, juce::jmax ((juce::int64) 0, total - l.dataStart));

    sampleRate = l.sampleRate;
    numChannels = l.channels;
    bitsPerSample = (unsigned int) l.bytesPerSample * 8;
    usesFloatingPointData = true;
    // Integer division drops a trailing partial frame: 6,000 bytes at 16 bytes per frame (2
    // channels × 8) give 375 frames.
    lengthInSamples = available / bytesPerFrame;
    block.resize ((size_t) (bytesPerFrame * framesPerBlock));
    opened = true;
}

juce::AudioFormatReader* FloatPcmAudioReader::open (juce::InputStream* stream, const juce::String& formatName, const Layout& layout,
                                                    bool deleteStreamIfOpeningFails)
{
    // A failed reader has already cleared input, so destroying it here never touches the stream;
    // the flag alone decides its deletion.
    auto reader = std::make_unique<FloatPcmAudioReader> (stream, formatName, layout);
    if (reader->isOpen())
        return reader.release();
    if (deleteStreamIfOpeningFails)
        delete stream;
    return nullptr;
}

float FloatPcmAudioReader::sampleAt (const char* bytes) const noexcept
{
    if (layout.bytesPerSample == 4)
    {
        // Takes the bit pattern in the layout's byte order and copies it into a float, with no
        // numeric conversion.
        auto bits = layout.littleEndian ? juce::ByteOrder::littleEndianInt (bytes) : juce::ByteOrder::bigEndianInt (bytes);
        float value;
        std::memcpy (&value, &bits, sizeof (value));
        return value;
    }

    auto bits = layout.littleEndian ? juce::ByteOrder::littleEndianInt64 (bytes) : juce::ByteOrder::bigEndianInt64 (bytes);
    double value;
    std::memcpy (&value, &bits, sizeof (value));

    // A finite double beyond the float range stays the largest float, so
    // that it is judged as the value far beyond full scale that it is
    // (not-a-number and infinity stay what they are).
    if (std::isfinite (value) && std::abs (value) > (double) std::numeric_limits<float>::max())
        return value > 0.0 ? std::numeric_limits<float>::max() : -std::numeric_limits<float>::max();
    return (float) value;
}

bool FloatPcmAudioReader::readSamples (int* const* destChannels, int numDestChannels, int startOffsetInDestBuffer,
                                       juce::int64 startSampleInFile, int numSamples)
{
    // Zeroes destination frames past lengthInSamples and trims numSamples to the frames inside the
    // region.
    clearSamplesBeyondAvailableLength (destChannels, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                       numSamples, lengthInSamples);
    if (numSamples <= 0)
        return true;
    if (! opened || input == nullptr)
        return false;

    // The byte offset of a frame is dataStart + frame × bytesPerFrame: frame 100 of 16-byte frames
    // after a dataStart of 44 is at 1,644.
    if (! input->setPosition (layout.dataStart + startSampleInFile * bytesPerFrame))
        return false;

    int done = 0;
    while (done < numSamples)
    {
        const int frames = juce::jmin (framesPerBlock, numSamples - done);
        const int wanted = frames * bytesPerFrame;
        // A short read zero-fills the rest of the block, so missing samples decode as 0.0.
        const int got = juce::jmax (0, input->read (block.data(), wanted));
        if (got < wanted)
            std::memset (block.data() + got, 0, (size_t) (wanted - got));

        for (int c = 0; c < numDestChannels; ++c)
        {
            if (destChannels[c] == nullptr)
                continue;

            // The int buffers hold floats, as usesFloatingPointData is set.
            auto* out = reinterpret_cast<float*> (destChannels[c] + startOffsetInDestBuffer + done);
            // Destination channels beyond the file's channels get silence, not a copy of another
            // channel.
            if (c >= (int) numChannels)
            {
                std::memset (out, 0, sizeof (float) * (size_t) frames);
                continue;
            }

            // Sample c of a frame lies c × bytesPerSample bytes into it, and the next frame is
            // bytesPerFrame further on.
            const char* in = block.data() + c * layout.bytesPerSample;
            for (int i = 0; i < frames; ++i, in += bytesPerFrame)
                out[i] = sampleAt (in);
        }

        done += frames;
        if (got < wanted)
        {
            // The file ended before the frames it was asked for: the rest is silence.
            for (int c = 0; c < numDestChannels; ++c)
                if (destChannels[c] != nullptr)
                    std::memset (destChannels[c] + startOffsetInDestBuffer + done, 0,
                                 sizeof (int) * (size_t) (numSamples - done));
            return true;
        }
    }

    return true;
}
