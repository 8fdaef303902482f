// libFuzzer target: JsonReader on arbitrary bytes, with the limits the
// settings file uses and a smaller depth so that the limit itself is hit.
// Whatever it accepts must survive a round trip through the framework's
// writer: writing the value and reading that text again gives the same text.
// Built only with -DDRAVIK_BUILD_FUZZ=ON (clang). Any JSON files make a seed
// corpus (a settings file, a MIDI mapping, a nested array); the first byte's
// lowest bit picks the small depth limit. Run it with -max_len=20000 so that
// the depth limit is reached.
#include "common/JsonReader.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    JsonReader::Limits limits;
    limits.maxBytes = 1u << 20;
    limits.maxDepth = size > 0 && (data[0] & 1) != 0 ? 8 : 64;

    const auto first = JsonReader::parse (data, size, limits);

    if (! first.ok())
    {
        if (first.value != juce::var())
            std::abort();   // a refusal must not hand out a partial value
        return 0;
    }

    for (const bool oneLine : { false, true })
    {
        const auto text = juce::JSON::toString (first.value, oneLine, 15);
        const auto second = JsonReader::parse (text, limits);

        // A top-level string or number is written as such and read back; the
        // writer never nests deeper than what was read.
        if (! second.ok())
            std::abort();

        if (juce::JSON::toString (second.value, oneLine, 15) != text)
            std::abort();
    }

    return 0;
}
