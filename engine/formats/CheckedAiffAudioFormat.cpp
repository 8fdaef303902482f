/*
 * Checks AIFF and AIFC files before reading them. It walks the chunks once to find the COMM and
 * SSND chunks, and sends fl32 or fl64 float data to FloatPcmAudioReader. It refuses integer sample
 * sizes other than 8, 16, 24 and 32 bits, and gives the remaining files to juce::AiffAudioFormat's
 * reader. That reader's length is then capped to the frames the stream holds after the start of
 * the samples. The stream is put back after the scan, so each reader starts where the caller left
 * it.
 */
#include "engine/formats/CheckedAiffAudioFormat.h"

#include "engine/formats/FloatPcmAudioReader.h"

#include <cmath>
#include <cstring>

namespace
{
    // A bound on how many chunks the scan visits.
    constexpr int maximumChunks = 4096;

    struct AiffLayout
    {
        bool hasCommon = false, hasData = false;
        int channels = 0, bits = 0;
        double sampleRate = 0.0;
        // Plain AIFF has no compression field, so it keeps this default.
        char compression[4] { 'N', 'O', 'N', 'E' };
        juce::int64 dataStart = 0, dataLength = 0;

        bool compressionIs (const char* a, const char* b) const
        {
            return std::memcmp (compression, a, 4) == 0 || std::memcmp (compression, b, 4) == 0;
        }
    };

    // An 80-bit IEEE extended number, as the common chunk gives the rate.
    double readExtended (juce::InputStream& in)
    {
        unsigned char bytes[10] {};
        if (in.read (bytes, 10) != 10)
            return 0.0;

        // The first bit is the sign, the next 15 the exponent, and the last 64 the mantissa with
        // its integer bit. Example: exponent 0x400E with mantissa 0xAC44 << 48 gives 0xAC44 × 2^48
        // × 2^(16398 − 16446) = 44100.
        const int exponent = ((bytes[0] & 0x7f) << 8) | bytes[1];
        juce::uint64 mantissa = 0;
        for (int i = 2; i < 10; ++i)
            mantissa = (mantissa << 8) | bytes[i];

        // A negative, infinite or NaN rate comes back as 0.0.
        if ((bytes[0] & 0x80) != 0 || exponent == 0x7fff)
            return 0.0;
        return std::ldexp ((double) mantissa, exponent - 16383 - 63);
    }

    AiffLayout readLayout (juce::InputStream& in)
    {
        AiffLayout h;
        const auto start = in.getPosition();
        const auto total = in.getTotalLength();

        char form[12] {};
        // The first 12 bytes are the FORM id, the form size and the form type.
        if (in.read (form, 12) != 12 || std::memcmp (form, "FORM", 4) != 0)
            return h;

        const bool isAifc = std::memcmp (form + 8, "AIFC", 4) == 0;
        if (! isAifc && std::memcmp (form + 8, "AIFF", 4) != 0)
            return h;

        juce::int64 position = start + 12;

        // An unknown total length (negative) leaves only maximumChunks to bound the walk.
        for (int i = 0; i < maximumChunks && (total < 0 || total - position >= 8); ++i)
        {
            char type[4] {};
            if (! in.setPosition (position) || in.read (type, 4) != 4)
                break;
            // The size is read as unsigned 32 bits, so it is never negative.
            const auto size = (juce::int64) (juce::uint32) in.readIntBigEndian();

            // 18 bytes cover channels (2), frames (4), bits (2) and the 10-byte rate; AIFC adds
            // the 4-byte compression type, within 22 bytes.
            if (std::memcmp (type, "COMM", 4) == 0 && size >= 18)
            {
                h.hasCommon = true;
                h.channels = (juce::uint16) in.readShortBigEndian();
                in.readIntBigEndian(); // frames
                h.bits = (juce::uint16) in.readShortBigEndian();
                h.sampleRate = readExtended (in);
                if (isAifc && size >= 22)
                    in.read (h.compression, 4);
            }
            else if (std::memcmp (type, "SSND", 4) == 0 && size >= 8)
            {
                // SSND holds an offset and a block size before the samples, so the data starts 16
                // bytes after the chunk header's start, plus the offset; a negative length is
                // clamped to 0.
                const auto offset = (juce::int64) (juce::uint32) in.readIntBigEndian();
                h.hasData = true;
                h.dataStart = position + 16 + offset;
                h.dataLength = juce::jmax ((juce::int64) 0, size - 8 - offset);
            }

            if (h.hasCommon && h.hasData)
                break;
            // Chunks are padded to an even size. Example: a chunk of size 17 is followed by the
            // next one at position + 8 + 18.
            position += 8 + size + (size & 1);
        }

        return h;
    }
}

juce::AudioFormatReader* CheckedAiffAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;

    const auto start = in->getPosition();
    const auto layout = readLayout (*in);
    in->setPosition (start);

    // Deletes the stream only when the caller gave it up for a failed open.
    auto refuse = [&]() -> juce::AudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    };

    const bool fl32 = layout.compressionIs ("fl32", "FL32");
    const bool fl64 = layout.compressionIs ("fl64", "FL64");

    // Without a COMM chunk, the float path is not taken and the framework reader decides.
    if (layout.hasCommon && (fl32 || fl64))
    {
        // The sample size must be the one the compression type names.
        if (! layout.hasData || layout.bits != (fl32 ? 32 : 64))
            return refuse();

        FloatPcmAudioReader::Layout l;
        l.dataStart = layout.dataStart;
        l.dataLength = layout.dataLength;
        l.channels = (unsigned int) layout.channels;
        l.sampleRate = layout.sampleRate;
        l.bytesPerSample = fl32 ? 4 : 8;
        // AIFF samples are big-endian.
        l.littleEndian = false;
        return FloatPcmAudioReader::open (in, "AIFF file", l, deleteStreamIfOpeningFails);
    }

    // Integer samples of a size the framework cannot convert would be handed
    // out as whatever the destination held before.
    if (layout.hasCommon && layout.bits != 8 && layout.bits != 16 && layout.bits != 24 && layout.bits != 32)
        return refuse();

    auto* reader = juce::AiffAudioFormat::createReaderFor (in, deleteStreamIfOpeningFails);

    // The frames the file holds after the start of its samples, at most.
    if (reader != nullptr && layout.hasData)
    {
        // Example: 2 channels of 24 bits give 6 bytes a frame; with a total of 1,000,016 bytes and
        // samples starting at byte 54, at most (1,000,016 − 54) / 6 = 166,660 frames remain.
        const auto bytesPerFrame = (juce::int64) reader->numChannels * (juce::int64) (reader->bitsPerSample / 8);
        const auto total = in->getTotalLength();
        // The length only shrinks: the frames that remain are clamped between 0 and the length the
        // reader gave. An unknown total, or a sample size under 8 bits, leaves the length as it
        // is.
        if (total >= 0 && bytesPerFrame > 0)
            reader->lengthInSamples = juce::jlimit ((juce::int64) 0, reader->lengthInSamples,
                                                    (total - layout.dataStart) / bytesPerFrame);
    }

    return reader;
}
