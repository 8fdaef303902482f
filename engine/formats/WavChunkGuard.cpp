#include "engine/formats/WavChunkGuard.h"

namespace
{
    bool isAllocatingChunk (const char* type)
    {
        for (auto* name : { "bext", "smpl", "inst", "INST", "cue " })
            if (std::memcmp (type, name, 4) == 0)
                return true;
        return false;
    }
}

bool WavChunkGuard::isSafeToOpen (juce::InputStream& stream)
{
    const auto start = stream.getPosition();
    const auto total = stream.getTotalLength();
    bool safe = true;

    if (total > start)
    {
        juce::BufferedInputStream in (stream, 4096);
        char header[12] {};

        if (in.read (header, 12) == 12 && std::memcmp (header + 8, "WAVE", 4) == 0)
        {
            juce::int64 position = start + 12;

            // RF64 keeps the real sizes of the file and of the sample data in
            // a "ds64" chunk first; its "data" chunk says 0xFFFFFFFF, and the
            // reader takes the ds64 size instead and walks on after the
            // samples, to whatever chunks follow them.
            const bool isRF64 = std::memcmp (header, "RF64", 4) == 0;
            juce::int64 rf64DataSize = 0;

            if (isRF64)
            {
                char type[4] {};
                if (in.setPosition (position) && in.read (type, 4) == 4 && std::memcmp (type, "ds64", 4) == 0)
                {
                    const auto size = (juce::uint32) in.readInt();
                    if (size < 28)
                        safe = false; // the reader gives up on such a file anyway
                    else
                    {
                        in.readInt64(); // RIFF size
                        rf64DataSize = in.readInt64();
                        position += 8 + (juce::int64) size + (size & 1);
                    }
                }
            }

            while (safe && total - position >= 8)
            {
                char type[4] {};
                if (! in.setPosition (position) || in.read (type, 4) != 4)
                    break;

                const auto size32 = (juce::uint32) in.readInt();
                const juce::int64 remaining = total - position - 8;
                const bool isData = std::memcmp (type, "data", 4) == 0;
                const juce::int64 size = (isRF64 && isData && rf64DataSize > 0) ? rf64DataSize : (juce::int64) size32;

                if (isAllocatingChunk (type) && size > remaining)
                {
                    safe = false;
                    break;
                }

                // The reader stops at sample data that runs past the end.
                if (isData && size > remaining)
                    break;

                position += 8 + size + (size & 1);
            }
        }
    }

    stream.setPosition (start);
    return safe;
}
