/*
 * Wraps the framework's WAV reader with a scan of the RIFF or RF64 chunk list. readLayout walks
 * the chunks from the stream's current position and collects the ds64 data size, the fmt fields
 * and where the data chunk starts; createReaderFor then puts the stream back where it found it. A
 * format chunk that contradicts itself is refused, and 64-bit float goes to FloatPcmAudioReader.
 * Everything else goes to the framework, whose length is then capped by the bytes the stream
 * really holds after the data start.
 */
#include "engine/formats/CheckedWavAudioFormat.h"

#include "engine/formats/FloatPcmAudioReader.h"

#include <cstring>

namespace
{
    // Caps the walk at 4096 chunk headers, so a file made of many tiny chunks cannot make the scan
    // run on.
    constexpr int maximumChunks = 4096;

    // Values stay 0, and the flags stay false, for any chunk the scan never reached.
    struct WavLayout
    {
        bool hasFormat = false, hasData = false;
        int tag = 0, subFormat = 0, channels = 0, blockAlign = 0, bits = 0;
        double sampleRate = 0.0;
        juce::int64 dataStart = 0, dataLength = 0;

        // Tag 3 is float, and 0xfffe is extensible, whose sub-format field of 3 also means float.
        bool isFloat() const { return tag == 3 || (tag == 0xfffe && subFormat == 3); }
        bool isPcm() const   { return tag == 1 || (tag == 0xfffe && subFormat == 1); }
    };

    WavLayout readLayout (juce::InputStream& in)
    {
        WavLayout h;
        const auto start = in.getPosition();
        const auto total = in.getTotalLength();

        char riff[12] {};
        if (in.read (riff, 12) != 12 || std::memcmp (riff + 8, "WAVE", 4) != 0)
            return h;

        const bool isRF64 = std::memcmp (riff, "RF64", 4) == 0;
        if (! isRF64 && std::memcmp (riff, "RIFF", 4) != 0)
            return h;

        juce::int64 rf64DataSize = -1;
        // Positions are absolute stream offsets, and the first chunk follows the 12-byte RIFF or
        // RF64 header.
        juce::int64 position = start + 12;

        // With a known length, the walk stops once fewer than 8 bytes (one chunk header) remain;
        // with an unknown length (-1), only a failed seek or read stops it.
        for (int i = 0; i < maximumChunks && (total < 0 || total - position >= 8); ++i)
        {
            char type[4] {};
            if (! in.setPosition (position) || in.read (type, 4) != 4)
                break;
            // The size is taken as unsigned 32-bit, so 0xffffffff becomes 4294967295 and not -1,
            // which the RF64 test below relies on.
            const auto size = (juce::int64) (juce::uint32) in.readInt();

            // The second 64-bit field of ds64 is the data size. It is only used if ds64 comes
            // before the data chunk, because the walk stops at data.
            if (std::memcmp (type, "ds64", 4) == 0 && size >= 28)
            {
                in.readInt64(); // RIFF size
                rf64DataSize = in.readInt64();
            }
            else if (std::memcmp (type, "fmt ", 4) == 0 && size >= 16)
            {
                h.hasFormat = true;
                h.tag = (juce::uint16) in.readShort();
                h.channels = (juce::uint16) in.readShort();
                h.sampleRate = (double) (juce::uint32) in.readInt();
                in.readInt(); // bytes per second
                h.blockAlign = (juce::uint16) in.readShort();
                h.bits = (juce::uint16) in.readShort();

                if (h.tag == 0xfffe && size >= 40)
                {
                    in.readShort(); // extension size
                    in.readShort(); // valid bits
                    in.readInt();   // channel mask
                    h.subFormat = (int) (juce::uint32) in.readInt(); // the GUID's first field: 1 PCM, 3 float
                }
            }
            else if (std::memcmp (type, "data", 4) == 0)
            {
                h.hasData = true;
                h.dataStart = position + 8;
                // An RF64 data chunk whose 32-bit size is all ones takes its real size from ds64.
                h.dataLength = (isRF64 && size == 0xffffffff && rf64DataSize >= 0) ? rf64DataSize : size;
                break;
            }

            // Chunks are padded to even length: a chunk of size 17 puts the next header 8 + 17 + 1
            // = 26 bytes further on.
            position += 8 + size + (size & 1);
        }

        return h;
    }

    // Whether the format chunk says something no file of its kind can be.
    bool contradictsItself (const WavLayout& h)
    {
        if (! h.isFloat() && ! h.isPcm())
            return false; // other codecs: the framework's own judgement

        if (h.isFloat() && h.bits != 32 && h.bits != 64)
            return true;
        if (h.isPcm() && h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
            return true;
        // The block align must be whole bytes per sample times channels: 2 channels of 24 bits
        // need 6.
        return h.channels < 1 || h.blockAlign != h.channels * (h.bits / 8);
    }
}

juce::AudioFormatReader* CheckedWavAudioFormat::createReaderFor (juce::InputStream* in, bool deleteStreamIfOpeningFails)
{
    if (in == nullptr)
        return nullptr;

    const auto start = in->getPosition();
    const auto layout = readLayout (*in);
    // Rewinding lets the framework's reader parse from the same start that the scan used.
    in->setPosition (start);

    // Honours the createReaderFor contract: the stream is deleted on failure only when the caller
    // asked for that.
    auto refuse = [&]() -> juce::AudioFormatReader*
    {
        if (deleteStreamIfOpeningFails)
            delete in;
        return nullptr;
    };

    // Without a format chunk, the framework's reader makes its own decision.
    if (layout.hasFormat && contradictsItself (layout))
        return refuse();

    if (layout.hasFormat && layout.isFloat() && layout.bits == 64)
    {
        if (! layout.hasData)
            return refuse();

        FloatPcmAudioReader::Layout l;
        l.dataStart = layout.dataStart;
        l.dataLength = layout.dataLength;
        l.channels = (unsigned int) layout.channels;
        l.sampleRate = layout.sampleRate;
        l.bytesPerSample = 8;
        l.littleEndian = true;
        return FloatPcmAudioReader::open (in, "WAV file", l, deleteStreamIfOpeningFails);
    }

    // On failure, the framework's reader handles the stream according to the same flag.
    auto* reader = juce::WavAudioFormat::createReaderFor (in, deleteStreamIfOpeningFails);

    // The frames the file holds after the start of its samples, at most.
    if (reader != nullptr && layout.hasData && layout.blockAlign > 0)
    {
        const auto total = in->getTotalLength();
        if (total >= 0)
            reader->lengthInSamples = juce::jlimit ((juce::int64) 0, reader->lengthInSamples,
                                                    (total - layout.dataStart) / layout.blockAlign);
    }

    return reader;
}
