#pragma once

#include "library/LibraryCacheEntry.h"

#include <unordered_map>
#include <utility>
#include <vector>

struct StringHash64
{
    size_t operator() (const juce::String& s) const noexcept { return (size_t) s.hashCode64(); }
};

using LibraryCacheMap = std::unordered_map<juce::String, LibraryCacheEntry, StringHash64>;

// The text of "library_cache.json", written and read in one pass each. The
// framework's JSON objects look properties up by a linear search, which makes
// a 100,000-entry cache take seconds; these do not. The bytes written are
// exactly those of juce::JSON::toString (all on one line) for an object of
// path -> { title, artist, album, duration, bpm, key, modTime, size }.
struct LibraryCacheJson
{
    // Files larger than this, or nested deeper, are not read.
    static constexpr juce::int64 maxFileBytes = juce::int64 (512) << 20;
    static constexpr int maxNesting = 32;

    // Writes the whole object to the stream; false when the stream failed.
    static bool write (juce::OutputStream& out, const std::vector<std::pair<juce::String, LibraryCacheEntry>>& entries);

    static juce::String toText (const std::vector<std::pair<juce::String, LibraryCacheEntry>>& entries);

    enum class ReadResult
    {
        ok,          // an object; its entry objects are in the map
        empty,       // no text at all (or only white space)
        malformed    // not JSON, not an object at the top, or over the limits
    };

    // Entries whose value is not an object are skipped; other properties of
    // an entry are ignored; missing ones give empty text or 0. The map is
    // emptied first; after a malformed text it may hold part of the entries.
    static ReadResult read (const char* data, size_t size, LibraryCacheMap& out);
};
