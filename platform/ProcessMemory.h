#pragma once

#include <juce_core/juce_core.h>
#include <optional>

// The resident set of this process (what the operating system counts as
// the program's memory in use).
class ProcessMemory
{
public:
    // Bytes resident now, or nothing when the query fails.
    static std::optional<juce::int64> residentBytes();

    // Parses the text of /proc/<pid>/statm (sizes in pages) into bytes.
    static std::optional<juce::int64> parseStatm (const juce::String& statmText, juce::int64 pageSize);
};
