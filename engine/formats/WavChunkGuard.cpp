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

            while (total - position >= 8)
            {
                char type[4] {};
                if (! in.setPosition (position) || in.read (type, 4) != 4)
                    break;

                const auto size = (juce::uint32) in.readInt();
                const juce::int64 remaining = total - position - 8;

                if (isAllocatingChunk (type) && (juce::int64) size > remaining)
                {
                    safe = false;
                    break;
                }

                // The reader stops at sample data that runs past the end (or RF64's).
                if (std::memcmp (type, "data", 4) == 0 && (juce::int64) size > remaining)
                    break;

                position += 8 + (juce::int64) size + (size & 1);
            }
        }
    }

    stream.setPosition (start);
    return safe;
}
