/*
 * Reports this process's resident memory by taking the second field of /proc/self/statm, a count
 * of pages, times the page size.
 */
#include "platform/ProcessMemory.h"

#include <unistd.h>

std::optional<juce::int64> ProcessMemory::parseStatm (const juce::String& statmText, juce::int64 pageSize)
{
    // Fields: size resident shared text lib data dt (all in pages).
    const auto fields = juce::StringArray::fromTokens (statmText.trim(), " \t", "");
    if (fields.size() < 2 || pageSize <= 0)
        return std::nullopt;

    const auto& resident = fields[1];
    if (resident.isEmpty() || ! resident.containsOnly ("0123456789"))
        return std::nullopt;

    // For example, "5000 1200 300 ..." with 4096-byte pages gives 1200 × 4096 = 4915200 bytes.
    return resident.getLargeIntValue() * pageSize;
}

std::optional<juce::int64> ProcessMemory::residentBytes()
{
    const juce::File statm ("/proc/self/statm");
    if (! statm.existsAsFile())
        return std::nullopt;

    // A failed sysconf becomes 0, which parseStatm refuses.
    const long pageSize = ::sysconf (_SC_PAGESIZE);
    return parseStatm (statm.loadFileAsString(), pageSize > 0 ? (juce::int64) pageSize : 0);
}
