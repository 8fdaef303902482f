#include "library/LibraryTrackList.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
    // The framework's character classes, with the common ASCII cases answered
    // inline (the framework asks the C library for every character).
    struct CF
    {
        static bool isWhitespace (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return c == ' ' || (c >= 9 && c <= 13);
            return juce::CharacterFunctions::isWhitespace (c);
        }

        static bool isDigit (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return c >= '0' && c <= '9';
            return juce::CharacterFunctions::isDigit (c);
        }

        static bool isLetterOrDigit (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            return juce::CharacterFunctions::isLetterOrDigit (c);
        }
    };

    // The two digit-run comparisons of juce::String::compareNatural.
    int compareDigitsRight (const char32_t* s1, const char32_t* s2) noexcept
    {
        for (int bias = 0;;)
        {
            const auto c1 = (juce::juce_wchar) *s1++;
            const auto c2 = (juce::juce_wchar) *s2++;
            const bool d1 = CF::isDigit (c1), d2 = CF::isDigit (c2);
            if (! (d1 || d2)) return bias;
            if (! d1) return -1;
            if (! d2) return 1;
            if (c1 != c2 && bias == 0)
                bias = c1 < c2 ? -1 : 1;
        }
    }

    int compareDigitsLeft (const char32_t* s1, const char32_t* s2) noexcept
    {
        for (;;)
        {
            const auto c1 = (juce::juce_wchar) *s1++;
            const auto c2 = (juce::juce_wchar) *s2++;
            const bool d1 = CF::isDigit (c1), d2 = CF::isDigit (c2);
            if (! (d1 || d2)) return 0;
            if (! d1) return -1;
            if (! d2) return 1;
            if (c1 < c2) return -1;
            if (c1 > c2) return 1;
        }
    }

    const char32_t* skipWhitespace (const char32_t* s) noexcept
    {
        while (CF::isWhitespace ((juce::juce_wchar) *s))
            ++s;
        return s;
    }
}

int LibraryTrackList::compareNaturalUpper (const char32_t* s1, const char32_t* s2) noexcept
{
    bool firstLoop = true;
    for (;;)
    {
        const bool space1 = CF::isWhitespace ((juce::juce_wchar) *s1);
        const bool space2 = CF::isWhitespace ((juce::juce_wchar) *s2);

        if (! firstLoop && (space1 ^ space2))
        {
            if (*s1 == 0) return -1;
            if (*s2 == 0) return 1;
            return space2 ? 1 : -1;
        }
        firstLoop = false;

        if (space1) s1 = skipWhitespace (s1);
        if (space2) s2 = skipWhitespace (s2);

        if (CF::isDigit ((juce::juce_wchar) *s1) && CF::isDigit ((juce::juce_wchar) *s2))
        {
            const auto result = (*s1 == '0' || *s2 == '0') ? compareDigitsLeft (s1, s2) : compareDigitsRight (s1, s2);
            if (result != 0)
                return result;
        }

        const auto c1 = (juce::juce_wchar) *s1;
        const auto c2 = (juce::juce_wchar) *s2;
        if (c1 != 0) ++s1;
        if (c2 != 0) ++s2;

        if (c1 == c2)
        {
            if (c1 == 0)
                return 0;
        }
        else
        {
            const bool alnum1 = CF::isLetterOrDigit (c1);
            const bool alnum2 = CF::isLetterOrDigit (c2);
            if (alnum2 && ! alnum1) return -1;
            if (alnum1 && ! alnum2) return 1;
            return c1 < c2 ? -1 : 1;
        }
    }
}

// Tokens, one byte each, in the order the natural comparison gives them:
// end 0, a run of white space 1, other ASCII characters 2 + code, letters 130 +
// code. Leading white space is skipped (the comparison ignores it). Packing
// stops at a digit (numbers compare by value) and at a non-ASCII character;
// the low byte holds the number of tokens packed.
juce::uint64 LibraryTrackList::packPrefix (const char32_t* s) noexcept
{
    while (CF::isWhitespace ((juce::juce_wchar) *s))
        ++s;

    juce::uint64 packed = 0;
    int n = 0;
    while (n < 7)
    {
        const auto c = (juce::juce_wchar) *s;
        juce::uint64 token;
        if (c == 0)
            token = 0;
        else if (c >= 128 || CF::isDigit (c))
            break;
        else if (CF::isWhitespace (c))
            token = 1;
        else if (CF::isLetterOrDigit (c))
            token = 130u + (juce::uint64) c;
        else
            token = 2u + (juce::uint64) c;

        packed |= token << (56 - 8 * n);
        ++n;
        if (c == 0)
            break;
        if (token == 1)
            while (CF::isWhitespace ((juce::juce_wchar) *s))
                ++s;
        else
            ++s;
    }
    return packed | (juce::uint64) n;
}

int LibraryTrackList::packTokens (const char32_t* s, unsigned char* out, int capacity) noexcept
{
    while (CF::isWhitespace ((juce::juce_wchar) *s))
        ++s;

    int n = 0;
    while (n < capacity)
    {
        const auto c = (juce::juce_wchar) *s;
        if (c == 0)
        {
            out[n++] = 0;
            break;
        }
        if (c >= 128)
            break;

        if (CF::isDigit (c))
        {
            // A number compares by its length, then digit by digit; one with a
            // leading zero compares otherwise and ends the packing.
            if (c == '0')
                break;
            int len = 0;
            while (CF::isDigit ((juce::juce_wchar) s[len]))
                ++len;
            if (len > 9 || n + 1 + len > capacity)
                break;
            out[n++] = (unsigned char) (130 + '0' + len);   // between other characters and letters
            for (int i = 0; i < len; ++i)
                out[n++] = (unsigned char) (130 + s[i]);
            s += len;
            continue;
        }

        if (CF::isWhitespace (c))
        {
            out[n++] = 1;
            while (CF::isWhitespace ((juce::juce_wchar) *s))
                ++s;
            continue;
        }

        out[n++] = (unsigned char) (CF::isLetterOrDigit (c) ? 130 + c : 2 + c);
        ++s;
    }
    return n;
}

int LibraryTrackList::compareText (juce::uint64 pa, const char32_t* a, juce::uint64 pb, const char32_t* b) noexcept
{
    const int n = (int) juce::jmin (pa & 0xff, pb & 0xff);
    if (n > 0)
    {
        const auto mask = ~juce::uint64 (0) << (64 - 8 * n);
        const auto ta = pa & mask, tb = pb & mask;
        if (ta != tb)
            return ta < tb ? -1 : 1;
        // Both ended inside the packed part, with equal tokens: equal texts.
        if (((pa >> (64 - 8 * n)) & 0xff) == 0)
            return 0;
    }
    return compareNaturalUpper (a, b);
}

int LibraryTrackList::sourceIdOf (const juce::String& source)
{
    const auto it = sourceIds.find (source);
    if (it != sourceIds.end())
        return it->second;
    const int id = (int) sourceNames.size();
    sourceIds.emplace (source, id);
    sourceNames.push_back (source);
    return id;
}

LibraryTrackList::LibraryTrackList()
{
    pathIndex.max_load_factor (1.0f);
}

LibraryTrackList::Span LibraryTrackList::addText (const juce::String& upperCased)
{
    scratchText.clear();
    for (auto p = upperCased.getCharPointer(); ! p.isEmpty();)
        scratchText.push_back ((char32_t) p.getAndAdvance());
    return textPool.append (scratchText.data(), scratchText.size());
}

namespace
{
    bool isAscii (const char* utf8) noexcept
    {
        for (; *utf8 != 0; ++utf8)
            if ((unsigned char) *utf8 >= 128)
                return false;
        return true;
    }
}

// Case mapping through the framework asks the C library per character; most
// tags are plain ASCII, mapped here directly (the same result).
LibraryTrackList::Span LibraryTrackList::addUpperText (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    if (! isAscii (utf8))
        return addText (text.toUpperCase());

    scratchText.clear();
    for (; *utf8 != 0; ++utf8)
    {
        auto c = (char32_t) (unsigned char) *utf8;
        scratchText.push_back (c >= 'a' && c <= 'z' ? c - 32 : c);
    }
    return textPool.append (scratchText.data(), scratchText.size());
}

void LibraryTrackList::appendLowerText (const juce::String& text)
{
    const auto* utf8 = text.toRawUTF8();
    if (! isAscii (utf8))
    {
        const auto lower = text.toLowerCase();
        const auto* bytes = lower.toRawUTF8();
        scratchSearch.append (bytes);
    }
    else
    {
        for (; *utf8 != 0; ++utf8)
        {
            const auto c = *utf8;
            scratchSearch.push_back (c >= 'A' && c <= 'Z' ? (char) (c + 32) : c);
        }
    }
    scratchSearch.push_back (0);
}

LibraryTrackList::Keys LibraryTrackList::makeKeys (const TrackItem& track)
{
    Keys k;
    k.title = addUpperText (track.title);
    k.artist = addUpperText (track.artist);
    k.album = addUpperText (track.album);
    k.key = addUpperText (track.key);
    k.camelot = camelotSortKey (track.key);
    k.titlePrefix = packPrefix (textPool.at (k.title.offset));
    k.artistPrefix = packPrefix (textPool.at (k.artist.offset));
    k.albumPrefix = packPrefix (textPool.at (k.album.offset));
    k.keyPrefix = packPrefix (textPool.at (k.key.offset));
    k.sourceId = sourceIdOf (track.source);

    scratchSearch.clear();
    appendLowerText (track.title);
    appendLowerText (track.artist);
    appendLowerText (track.album);
    k.search = searchPool.append (scratchSearch.data(), scratchSearch.size());
    return k;
}

bool LibraryTrackList::add (TrackItem track)
{
    const auto path = track.file.getFullPathName();
    if (pathIndex.find (path) != pathIndex.end())
        return false;

    const int index = (int) tracks.size();
    track.id = juce::String (index + 1);
    pathIndex.emplace (path, index);
    keys.push_back (makeKeys (track));
    tracks.push_back (std::move (track));

    return true;
}

bool LibraryTrackList::contains (const juce::File& file) const
{
    return pathIndex.find (file.getFullPathName()) != pathIndex.end();
}

int LibraryTrackList::indexOf (const juce::File& file) const
{
    const auto it = pathIndex.find (file.getFullPathName());
    return it == pathIndex.end() ? -1 : it->second;
}

void LibraryTrackList::rebuildIndex()
{
    pathIndex.clear();
    sourceIds.clear();
    sourceNames.clear();
    textPool.clear();
    searchPool.clear();
    keys.clear();
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        pathIndex.emplace (tracks[(size_t) i].file.getFullPathName(), i);
        keys.push_back (makeKeys (tracks[(size_t) i]));
    }
    orderValid = false;
}

int LibraryTrackList::removeSource (const juce::String& label)
{
    if (label == TrackSources::downloads || label == TrackSources::allTracks)
        return 0;

    const auto before = tracks.size();
    tracks.erase (std::remove_if (tracks.begin(), tracks.end(),
                                  [&label] (const TrackItem& t) { return TrackSources::isWithin (t.source, label); }),
                  tracks.end());
    const int removed = (int) (before - tracks.size());
    if (removed > 0)
        rebuildIndex();
    return removed;
}

bool LibraryTrackList::updateAnalysis (const juce::File& file, double bpm, const juce::String& key)
{
    const int index = indexOf (file);
    if (index < 0)
        return false;

    auto& track = tracks[(size_t) index];
    if (bpm > 0.0)
    {
        track.bpm = bpm;
        if (sortColumnId == 7)
            orderValid = false;
    }
    if (key.isNotEmpty() && key != "--")
    {
        track.key = key;
        auto& k = keys[(size_t) index];
        k.key = addUpperText (key);
        k.keyPrefix = packPrefix (textPool.at (k.key.offset));
        k.camelot = camelotSortKey (key);
        if (sortColumnId == 8)
            orderValid = false;
    }
    return true;
}

void LibraryTrackList::setSearchText (const juce::String& text)
{
    needle = text.trim().toLowerCase().toStdString();
}

void LibraryTrackList::setSort (int columnId, bool forwards)
{
    if (columnId != sortColumnId || forwards != sortForwards)
        orderValid = false;
    sortColumnId = columnId;
    sortForwards = forwards;
}

int LibraryTrackList::compareByKeys (int a, int b) const noexcept
{
    const auto& ka = keys[(size_t) a];
    const auto& kb = keys[(size_t) b];
    const auto text = [this] (Span s) { return textPool.at (s.offset); };

    switch (sortColumnId)
    {
        case 3: return compareText (ka.titlePrefix, text (ka.title), kb.titlePrefix, text (kb.title));
        case 4: return compareText (ka.artistPrefix, text (ka.artist), kb.artistPrefix, text (kb.artist));
        case 5: return compareText (ka.albumPrefix, text (ka.album), kb.albumPrefix, text (kb.album));
        case 6:
        {
            const auto x = tracks[(size_t) a].durationSeconds, y = tracks[(size_t) b].durationSeconds;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case 7:
        {
            const auto x = tracks[(size_t) a].bpm, y = tracks[(size_t) b].bpm;
            return x < y ? -1 : (x > y ? 1 : 0);
        }
        case 8:
            if (ka.camelot != kb.camelot)
                return ka.camelot < kb.camelot ? -1 : 1;
            return compareText (ka.keyPrefix, text (ka.key), kb.keyPrefix, text (kb.key));
        default:
            return 0;
    }
}

bool LibraryTrackList::before (int a, int b) const noexcept
{
    const int c = compareByKeys (a, b);
    return sortForwards ? c < 0 : c > 0;
}

namespace
{
    // A double's bits as an unsigned number in the same order (no NaNs here).
    juce::uint64 orderedBits (double value) noexcept
    {
        if (value == 0.0)
            value = 0.0;   // -0 sorts with 0
        juce::uint64 bits;
        std::memcpy (&bits, &value, sizeof (bits));
        return (bits >> 63) != 0 ? ~bits : bits | (juce::uint64 (1) << 63);
    }
}

void LibraryTrackList::sortAll()
{
    const size_t n = tracks.size();
    order.resize (n);

    if (sortColumnId <= 0)
    {
        for (size_t i = 0; i < n; ++i)
            order[i] = (int) i;
        orderValid = true;
        return;
    }

    // Sorted as (leading tokens or value, index) records held side by side,
    // so that most comparisons touch no other memory; ties of the leading
    // part go to the full comparison.
    struct Item
    {
        unsigned char tokens[23];
        unsigned char count;
        juce::uint64 value;
        int index;
    };
    const bool isText = sortColumnId >= 3 && sortColumnId <= 5;
    const bool isNumber = sortColumnId == 6 || sortColumnId == 7;
    const auto textOf = [this] (const Keys& k) -> const char32_t* {
        const auto& span = sortColumnId == 3 ? k.title : (sortColumnId == 4 ? k.artist : (sortColumnId == 5 ? k.album : k.key));
        return textPool.at (span.offset);
    };

    std::vector<Item> items (n);
    for (size_t i = 0; i < n; ++i)
    {
        auto& item = items[i];
        const auto& k = keys[i];
        item.index = (int) i;
        item.value = 0;
        item.count = 0;
        if (isText || sortColumnId == 8)
            item.count = (unsigned char) packTokens (textOf (k), item.tokens, (int) sizeof (item.tokens));
        if (sortColumnId == 6)
            item.value = orderedBits (tracks[i].durationSeconds);
        else if (sortColumnId == 7)
            item.value = orderedBits (tracks[i].bpm);
        else if (sortColumnId == 8)
            item.value = (juce::uint64) k.camelot;
    }

    const auto compare = [&] (const Item& a, const Item& b) -> int {
        if (a.value != b.value)
            return a.value < b.value ? -1 : 1;
        if (isNumber || ! (isText || sortColumnId == 8))
            return 0;

        const int m = juce::jmin (a.count, b.count);
        if (m > 0)
        {
            const int c = std::memcmp (a.tokens, b.tokens, (size_t) m);
            if (c != 0)
                return c < 0 ? -1 : 1;
            if (a.tokens[m - 1] == 0)
                return 0;   // both ended: equal texts
        }
        return compareNaturalUpper (textOf (keys[(size_t) a.index]), textOf (keys[(size_t) b.index]));
    };
    const bool forwards = sortForwards;
    std::stable_sort (items.begin(), items.end(), [&] (const Item& a, const Item& b) {
        const int c = compare (a, b);
        return forwards ? c < 0 : c > 0;
    });

    for (size_t i = 0; i < n; ++i)
        order[i] = items[i].index;
    orderValid = true;
}

void LibraryTrackList::refresh()
{
    // Which tracks pass, in one pass over the tracks in memory order.
    std::vector<char> sourceShown (sourceNames.size());
    for (size_t id = 0; id < sourceNames.size(); ++id)
        sourceShown[id] = TrackSources::isShownUnder (currentSource, sourceNames[id]) ? 1 : 0;

    const int n = (int) tracks.size();
    passes.assign ((size_t) n, 0);
    for (int i = 0; i < n; ++i)
    {
        const auto& k = keys[(size_t) i];
        passes[(size_t) i] = sourceShown[(size_t) k.sourceId] != 0
                          && (needle.empty()
                              || std::string_view (searchPool.at (k.search.offset), k.search.length).find (needle) != std::string_view::npos);
    }

    rows.clear();
    if (sortColumnId <= 0)
    {
        for (int i = 0; i < n; ++i)
            if (passes[(size_t) i] != 0)
                rows.push_back (i);
        return;
    }

    if (! orderValid || order.size() > tracks.size())
    {
        sortAll();
    }
    else if (order.size() < tracks.size())
    {
        // Tracks arrived since the order was made: sort only them and merge
        // (stable: a newcomer goes after every earlier track it equals).
        const auto middle = (std::ptrdiff_t) order.size();
        for (int i = (int) order.size(); i < (int) tracks.size(); ++i)
            order.push_back (i);
        const auto cmp = [this] (int a, int b) { return before (a, b); };
        std::stable_sort (order.begin() + middle, order.end(), cmp);
        std::inplace_merge (order.begin(), order.begin() + middle, order.end(), cmp);
    }

    for (const int i : order)
        if (passes[(size_t) i] != 0)
            rows.push_back (i);
}

const TrackItem* LibraryTrackList::getRow (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return nullptr;
    return &tracks[(size_t) rows[(size_t) row]];
}

int LibraryTrackList::getTrackIndexOfRow (int row) const
{
    if (row < 0 || row >= (int) rows.size())
        return -1;
    return rows[(size_t) row];
}

int LibraryTrackList::camelotSortKey (const juce::String& keyText)
{
    const auto t = keyText.trim().toUpperCase();
    if (t.isEmpty() || t == "--")
        return 999;
    return t.getIntValue() * 2 + (t.endsWithChar ('B') ? 1 : 0);
}

int LibraryTrackList::compareTracks (const TrackItem& a, const TrackItem& b, int columnId)
{
    const auto numeric = [] (double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (columnId)
    {
        case 3: return a.title.compareNatural (b.title, false);
        case 4: return a.artist.compareNatural (b.artist, false);
        case 5: return a.album.compareNatural (b.album, false);
        case 6: return numeric (a.durationSeconds, b.durationSeconds);
        case 7: return numeric (a.bpm, b.bpm);
        case 8:
        {
            const auto ka = camelotSortKey (a.key), kb = camelotSortKey (b.key);
            if (ka != kb)
                return ka < kb ? -1 : 1;
            return a.key.compareNatural (b.key, false);
        }
        default:
            return 0;
    }
}

juce::String LibraryTrackList::formatDuration (double seconds)
{
    if (! (seconds > 0.0))
        return "--:--";
    const auto s = (juce::int64) std::llround (seconds);
    const auto hours = s / 3600, minutes = (s % 3600) / 60, secs = s % 60;
    if (hours == 0)
        return juce::String::formatted ("%02d:%02d", (int) minutes, (int) secs);
    return juce::String::formatted ("%d:%02d:%02d", (int) hours, (int) minutes, (int) secs);
}

juce::String LibraryTrackList::formatBpm (double bpm)
{
    return bpm > 0.0 ? juce::String (bpm, 1) : juce::String ("--");
}
