#include "library/LibraryTrackList.h"

#include "library/LibraryCacheEntry.h"
#include "library/TextCollation.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace
{
    // The framework's character classes for ASCII, answered inline (the
    // framework asks the C library for every character). Above ASCII the
    // sort forms hold no blanks or digits (TextCollation makes other blanks
    // plain ones), and letters are told from symbols by TextCollation: the C
    // library knows no letter there in the "C" locale.
    struct CF
    {
        static bool isWhitespace (juce::juce_wchar c) noexcept
        {
            return c == ' ' || (c >= 9 && c <= 13);
        }

        static bool isDigit (juce::juce_wchar c) noexcept
        {
            return c >= '0' && c <= '9';
        }

        static bool isLetterOrDigit (juce::juce_wchar c) noexcept
        {
            if (c < 128)
                return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            return TextCollation::isLetter (c);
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
// end 0, a run of white space 1, other ASCII characters 2 + code, a number
// 130 + '0' + its length then its digits, letters 130 + code. Leading white
// space is skipped (the comparison ignores it). Packing stops at a number
// with a leading zero or longer than 9 digits (those compare otherwise) and
// at a non-ASCII character.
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

LibraryTrackList::SortKey LibraryTrackList::makeSortKey (const char32_t* upperCased) noexcept
{
    SortKey key;
    std::fill (std::begin (key.tokens), std::end (key.tokens), (unsigned char) 0);
    key.count = (unsigned char) packTokens (upperCased, key.tokens, (int) sizeof (key.tokens));
    return key;
}

int LibraryTrackList::sourceIdOf (const juce::String& source)
{
    // The tracks of one folder arrive together.
    if (lastSourceId >= 0 && sourceNames[(size_t) lastSourceId] == source)
        return lastSourceId;

    const auto it = sourceIds.find (source);
    if (it != sourceIds.end())
        return lastSourceId = it->second;
    const int id = (int) sourceNames.size();
    sourceIds.emplace (source, id);
    sourceNames.push_back (source);
    return lastSourceId = id;
}

LibraryTrackList::LibraryTrackList() = default;

void LibraryTrackList::countSource (int sourceId)
{
    if ((size_t) sourceId >= sourceCounts.size())
    {
        sourceCounts.resize ((size_t) sourceId + 1, 0);
        sourceCountChanged.resize ((size_t) sourceId + 1, 0);
    }
    ++sourceCounts[(size_t) sourceId];
    if (sourceCountChanged[(size_t) sourceId] == 0)
    {
        sourceCountChanged[(size_t) sourceId] = 1;
        changedSourceIds.push_back (sourceId);
    }
}

std::vector<std::pair<juce::String, int>> LibraryTrackList::takeSourceCountChanges()
{
    std::vector<std::pair<juce::String, int>> changes;
    changes.reserve (changedSourceIds.size());
    for (const auto id : changedSourceIds)
    {
        changes.emplace_back (sourceNames[(size_t) id], sourceCounts[(size_t) id]);
        sourceCountChanged[(size_t) id] = 0;
    }
    changedSourceIds.clear();
    return changes;
}

std::vector<std::pair<juce::String, int>> LibraryTrackList::getSourceCounts() const
{
    std::vector<std::pair<juce::String, int>> counts;
    for (size_t id = 0; id < sourceCounts.size(); ++id)
        if (sourceCounts[id] > 0)
            counts.emplace_back (sourceNames[id], sourceCounts[id]);
    return counts;
}

juce::uint64 LibraryTrackList::hashPath (const juce::String& path) noexcept
{
    const auto* bytes = path.toRawUTF8();
    return (juce::uint64) std::hash<std::string_view>() (std::string_view (bytes, std::strlen (bytes)));
}

int LibraryTrackList::findPath (const juce::String& path, juce::uint64 hash) const noexcept
{
    const auto& table = pathTables[(size_t) (hash >> 56)];
    if (table.slots.empty())
        return -1;
    const auto mask = table.slots.size() - 1;
    for (auto i = (size_t) hash & mask;; i = (i + 1) & mask)
    {
        const auto& slot = table.slots[i];
        if (slot.index < 0)
            return -1;
        if (slot.hash == hash && tracks[(size_t) slot.index].file.getFullPathName() == path)
            return slot.index;
    }
}

void LibraryTrackList::insertPath (juce::uint64 hash, int index)
{
    auto& table = pathTables[(size_t) (hash >> 56)];

    // At most half full, so that a probe stays short.
    if ((table.count + 1) * 2 > table.slots.size())
    {
        std::vector<PathSlot> grown (juce::jmax ((size_t) 64, table.slots.size() * 2));
        const auto mask = grown.size() - 1;
        for (const auto& slot : table.slots)
        {
            if (slot.index < 0)
                continue;
            auto i = (size_t) slot.hash & mask;
            while (grown[i].index >= 0)
                i = (i + 1) & mask;
            grown[i] = slot;
        }
        table.slots.swap (grown);
    }

    const auto mask = table.slots.size() - 1;
    auto i = (size_t) hash & mask;
    while (table.slots[i].index >= 0)
        i = (i + 1) & mask;
    table.slots[i] = { hash, index };
    ++table.count;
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

// Most tags are plain ASCII, whose sort form is the upper-cased text, made
// here directly. Others go through the collation: their primary units, then,
// when they have accents, a 0 and the accent units (the span's length counts
// the primary units only).
LibraryTrackList::Span LibraryTrackList::addUpperText (const juce::String& text, bool& hasAccents)
{
    hasAccents = false;
    const auto* utf8 = text.toRawUTF8();
    if (! isAscii (utf8))
    {
        scratchText.clear();
        scratchAccents.clear();
        const bool accented = TextCollation::makeSortForm (text, scratchText, scratchAccents);
        const auto primaryLength = scratchText.size();
        if (accented && primaryLength + 1 + scratchAccents.size() < decltype (textPool)::blockSize)
        {
            hasAccents = true;
            scratchText.push_back (0);
            scratchText.append (scratchAccents);
        }
        auto span = textPool.append (scratchText.data(), scratchText.size());
        span.length = (juce::uint32) juce::jmin (primaryLength, (size_t) span.length);
        return span;
    }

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
        // The framework's case mapping knows only ASCII in the "C" locale.
        TextCollation::appendLowerCaseUtf8 (text, scratchSearch);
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
    bool accented[4] {};
    k.title = addUpperText (track.title, accented[0]);
    k.artist = addUpperText (track.artist, accented[1]);
    k.album = addUpperText (track.album, accented[2]);
    k.key = addUpperText (track.key, accented[3]);
    for (int i = 0; i < 4; ++i)
        if (accented[i])
            k.accented |= (unsigned char) (1 << i);
    k.camelot = camelotSortKey (track.key);
    k.titleKey = makeSortKey (textPool.at (k.title.offset));
    k.artistKey = makeSortKey (textPool.at (k.artist.offset));
    k.albumKey = makeSortKey (textPool.at (k.album.offset));
    k.keyKey = makeSortKey (textPool.at (k.key.offset));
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
    const auto& path = track.file.getFullPathName();
    const auto hash = hashPath (path);
    if (findPath (path, hash) >= 0)
        return false;

    const int index = (int) tracks.size();
    track.id = juce::String (index + 1);
    keys.push_back (makeKeys (track));
    countSource (keys.back().sourceId);
    tracks.push_back (std::move (track));
    insertPath (hash, index);
    return true;
}

bool LibraryTrackList::contains (const juce::File& file) const
{
    return indexOf (file) >= 0;
}

int LibraryTrackList::indexOf (const juce::File& file) const
{
    const auto& path = file.getFullPathName();
    return findPath (path, hashPath (path));
}

void LibraryTrackList::rebuildIndex()
{
    for (auto& table : pathTables)
        table = {};
    // The old keys and labels are freed later with the removed tracks.
    removedKeys.push_back (std::move (keys));
    keys = {};
    removedSourceIds.push_back (std::move (sourceIds));
    sourceIds = {};
    removedSourceNames.push_back (std::move (sourceNames));
    sourceNames = {};
    sourceCounts.clear();
    sourceCountChanged.clear();
    changedSourceIds.clear();
    ++sourceGeneration;
    lastSourceId = -1;
    textPool.clear();
    searchPool.clear();
    keys.clear();
    for (int i = 0; i < (int) tracks.size(); ++i)
    {
        insertPath (hashPath (tracks[(size_t) i].file.getFullPathName()), i);
        keys.push_back (makeKeys (tracks[(size_t) i]));
        countSource (keys.back().sourceId);
    }
    orderValid = false;
    passesValid = false;
}

int LibraryTrackList::removeSource (const juce::String& label)
{
    if (label == TrackSources::downloads || label == TrackSources::allTracks)
        return 0;

    const auto before = tracks.size();
    std::deque<TrackItem> kept;
    for (auto& t : tracks)
        if (! TrackSources::isWithin (t.source, label))
            kept.push_back (std::move (t));
    const int removed = (int) (before - kept.size());
    if (removed == 0)
        return 0;

    // The removed tracks stay where they were (moving them would cost about
    // as much as freeing them): the old list waits to be freed in slices.
    removedLists.push_back (std::move (tracks));
    tracks = std::move (kept);
    rebuildIndex();
    return removed;
}

namespace
{
    // Frees up to budget items from the back of the lists (each a container
    // that can give up one item at a time); what is left of the budget.
    template <typename Lists, typename PopOne>
    size_t releaseFrom (Lists& lists, size_t budget, PopOne popOne)
    {
        while (budget > 0 && ! lists.empty())
        {
            auto& list = lists.back();
            for (; budget > 0 && ! list.empty(); --budget)
                popOne (list);
            if (list.empty())
                lists.pop_back();
        }
        return budget;
    }
}

bool LibraryTrackList::releaseRemoved (size_t maxItems)
{
    auto budget = releaseFrom (removedLists, maxItems, [] (auto& list) { list.pop_back(); });
    budget = releaseFrom (removedKeys, budget, [] (auto& list) { list.pop_back(); });
    budget = releaseFrom (removedSourceIds, budget, [] (auto& map) { map.erase (map.begin()); });
    releaseFrom (removedSourceNames, budget, [] (auto& names) { names.pop_back(); });
    return ! (removedLists.empty() && removedKeys.empty() && removedSourceIds.empty() && removedSourceNames.empty());
}

bool LibraryTrackList::updateAnalysis (const juce::File& file, double bpm, const juce::String& key)
{
    const int index = indexOf (file);
    if (index < 0)
        return false;

    auto& track = tracks[(size_t) index];
    bool moves = false;
    if (bpm > 0.0)
    {
        track.bpm = bpm;
        moves = sortColumnId == 7;
    }
    if (key.isNotEmpty() && key != "--")
    {
        track.key = key;
        auto& k = keys[(size_t) index];
        bool accented = false;
        k.key = addUpperText (key, accented);
        k.accented = (unsigned char) ((k.accented & ~8) | (accented ? 8 : 0));
        k.keyKey = makeSortKey (textPool.at (k.key.offset));
        k.camelot = camelotSortKey (key);
        moves = moves || sortColumnId == 8;
    }
    if (moves)
        placeAgain (index);
    return true;
}

// A track whose sort value changed is moved to where a full sort would put
// it, after every track it equals that arrived before it and before those
// that arrived after it (the order of a stable sort): the rest of the order
// stays valid, so a result of the background analysis under a tempo or key
// sort costs a search and a move, not a sort of every track.
void LibraryTrackList::placeAgain (int index)
{
    if (! orderValid)
        return;
    const auto found = std::find (order.begin(), order.end(), index);
    if (found == order.end())
        return;   // not in the order yet: it joins it with the other arrivals
    order.erase (found);

    const auto moved = makeRecord (index);
    const auto at = std::partition_point (order.begin(), order.end(), [&] (int other) {
        const int c = compareRecords (makeRecord (other), moved);
        const int placed = sortForwards ? c : -c;
        return placed < 0 || (placed == 0 && other < index);
    });
    order.insert (at, index);
}

void LibraryTrackList::setSource (const juce::String& source)
{
    if (source != currentSource)
        passesValid = false;
    currentSource = source;
}

void LibraryTrackList::setSearchText (const juce::String& text)
{
    std::string lowered;
    TextCollation::appendLowerCaseUtf8 (text.trim(), lowered);
    if (lowered != needle)
        passesValid = false;
    needle = std::move (lowered);
}

void LibraryTrackList::setSort (int columnId, bool forwards)
{
    if (columnId != sortColumnId || forwards != sortForwards)
        orderValid = false;
    sortColumnId = columnId;
    sortForwards = forwards;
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

LibraryTrackList::SortRecord LibraryTrackList::makeRecord (int index) const noexcept
{
    SortRecord r {};
    r.index = index;
    const auto& k = keys[(size_t) index];
    switch (sortColumnId)
    {
        case 3: r.text = k.titleKey; break;
        case 4: r.text = k.artistKey; break;
        case 5: r.text = k.albumKey; break;
        case 6: r.value = orderedBits (tracks[(size_t) index].durationSeconds); break;
        case 7: r.value = orderedBits (tracks[(size_t) index].bpm); break;
        case 8: r.text = k.keyKey; r.value = (juce::uint64) k.camelot; break;
        default: break;
    }
    return r;
}

int LibraryTrackList::compareRecords (const SortRecord& a, const SortRecord& b) const noexcept
{
    if (a.value != b.value)
        return a.value < b.value ? -1 : 1;
    if (sortColumnId < 3 || sortColumnId == 6 || sortColumnId == 7 || sortColumnId > 8)
        return 0;

    const auto& ka = keys[(size_t) a.index];
    const auto& kb = keys[(size_t) b.index];
    const auto span = [this] (const Keys& k) {
        return sortColumnId == 3 ? k.title : (sortColumnId == 4 ? k.artist : (sortColumnId == 5 ? k.album : k.key));
    };
    // Texts whose primary units are equal are ordered by their accents.
    const auto accentsOf = [this, &span] (const Keys& k) -> const char32_t* {
        const int bit = sortColumnId == 3 ? 1 : (sortColumnId == 4 ? 2 : (sortColumnId == 5 ? 4 : 8));
        if ((k.accented & bit) == 0)
            return nullptr;
        const auto s = span (k);
        return textPool.at (s.offset) + s.length + 1;
    };

    const int m = juce::jmin (a.text.count, b.text.count);
    if (m > 0)
    {
        const int c = std::memcmp (a.text.tokens, b.text.tokens, (size_t) m);
        if (c != 0)
            return c < 0 ? -1 : 1;
        if (a.text.tokens[m - 1] == 0)   // both ended: equal primary units
            return (ka.accented | kb.accented) == 0 ? 0 : TextCollation::compareAccents (accentsOf (ka), accentsOf (kb));
    }

    const int c = compareNaturalUpper (textPool.at (span (ka).offset), textPool.at (span (kb).offset));
    if (c != 0 || (ka.accented | kb.accented) == 0)
        return c;
    return TextCollation::compareAccents (accentsOf (ka), accentsOf (kb));
}

bool LibraryTrackList::precedes (const SortRecord& a, const SortRecord& b) const noexcept
{
    const int c = compareRecords (a, b);
    return sortForwards ? c < 0 : c > 0;
}

// A stable merge sort in the kept work space: runs of 16 sorted by insertion,
// then merged pairwise back and forth.
void LibraryTrackList::sortRecords (SortRecord* first, size_t n)
{
    if (n < 2)
        return;

    constexpr size_t run = 16;
    for (size_t start = 0; start < n; start += run)
    {
        const auto stop = juce::jmin (start + run, n);
        for (size_t i = start + 1; i < stop; ++i)
        {
            if (! precedes (first[i], first[i - 1]))
                continue;
            const auto moving = first[i];
            auto j = i;
            do
            {
                first[j] = first[j - 1];
                --j;
            } while (j > start && precedes (moving, first[j - 1]));
            first[j] = moving;
        }
    }
    if (n <= run)
        return;

    workSpace.reserveAhead (n);
    auto* from = first;
    auto* to = workSpace.data.get();
    for (size_t width = run; width < n; width *= 2)
    {
        for (size_t lo = 0; lo < n; lo += 2 * width)
        {
            const auto mid = juce::jmin (lo + width, n), hi = juce::jmin (lo + 2 * width, n);
            if (mid >= hi || ! precedes (from[mid], from[mid - 1]))
            {
                std::copy (from + lo, from + hi, to + lo);
                continue;
            }
            auto l = lo, r = mid, out = lo;
            while (l < mid && r < hi)
                to[out++] = precedes (from[r], from[l]) ? from[r++] : from[l++];
            std::copy (from + l, from + mid, to + out);
            std::copy (from + r, from + hi, to + out + (mid - l));
        }
        std::swap (from, to);
    }
    if (from != first)
        std::copy (from, from + n, first);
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

    // The records and the merge space are kept for the next sort change: the
    // first touch of megabytes of fresh memory is what costs most here.
    recordSpace.reserveAhead (n);
    auto* records = recordSpace.data.get();
    for (size_t i = 0; i < n; ++i)
        records[i] = makeRecord ((int) i);
    sortRecords (records, n);
    for (size_t i = 0; i < n; ++i)
        order[i] = records[i].index;
    orderValid = true;
}

// Tracks that arrived since the order was made, the first maxArrivals of
// them: sorted on their own, then each placed after every earlier track it
// equals (the newcomers come last in arrival order, so this keeps the sort
// stable, and taking them in over several refreshes gives the order of one).
// Costs a binary search per newcomer and one copy of the order.
void LibraryTrackList::mergeArrivals (size_t maxArrivals)
{
    const size_t have = order.size();
    const size_t added = juce::jmin (tracks.size() - have, maxArrivals);
    const size_t n = have + added;

    if (sortColumnId <= 0)
    {
        for (size_t i = have; i < n; ++i)
            order.push_back ((int) i);
        return;
    }

    auto& arrivals = arrivalSpace;
    arrivals.resize (added);
    for (size_t i = 0; i < added; ++i)
        arrivals[i] = makeRecord ((int) (have + i));
    sortRecords (arrivals.data(), added);

    auto& merged = mergeSpace;
    merged.resize (n);
    size_t from = 0, out = 0;
    for (const auto& r : arrivals)
    {
        // The first track that r precedes, searched from the last place.
        auto lo = from, hi = have;
        while (lo < hi)
        {
            const auto mid = lo + (hi - lo) / 2;
            if (precedes (r, makeRecord (order[mid])))
                hi = mid;
            else
                lo = mid + 1;
        }
        std::copy (order.begin() + (std::ptrdiff_t) from, order.begin() + (std::ptrdiff_t) lo, merged.begin() + (std::ptrdiff_t) out);
        out += lo - from;
        from = lo;
        merged[out++] = r.index;
    }
    std::copy (order.begin() + (std::ptrdiff_t) from, order.begin() + (std::ptrdiff_t) have, merged.begin() + (std::ptrdiff_t) out);
    order.swap (mergeSpace);
}

void LibraryTrackList::updatePasses()
{
    const size_t n = tracks.size();
    if (! passesValid || passesCount > n)
    {
        passesCount = 0;
        sourceShown.clear();
    }

    for (auto id = sourceShown.size(); id < sourceNames.size(); ++id)
        sourceShown.push_back (TrackSources::isShownUnder (currentSource, sourceNames[id]) ? 1 : 0);

    passes.resize (n);
    for (auto i = passesCount; i < n; ++i)
    {
        const auto& k = keys[i];
        passes[i] = sourceShown[(size_t) k.sourceId] != 0
                 && (needle.empty()
                     || std::string_view (searchPool.at (k.search.offset), k.search.length).find (needle) != std::string_view::npos);
    }
    passesCount = n;
    passesValid = true;
}

// Keeps both spaces of a full sort ahead of the number of tracks: a space
// that grows is made twice as large and its pages written at eight records
// per arrival (and at least 4096 records per refresh), so it is ready long
// before the tracks fill it.
void LibraryTrackList::prepareSortSpace (size_t arrived)
{
    const auto n = tracks.size();
    for (auto* space : { &recordSpace, &workSpace })
    {
        space->reserveAhead (n);
        space->touch (arrived * 8 + 4096);
    }
}

void LibraryTrackList::refresh (size_t maxArrivals)
{
    updatePasses();
    prepareSortSpace (tracks.size() > order.size() ? juce::jmin (tracks.size() - order.size(), maxArrivals) : 0);

    if (! orderValid || order.size() > tracks.size())
        sortAll();
    else if (order.size() < tracks.size() && maxArrivals > 0)
        mergeArrivals (maxArrivals);

    rows.clear();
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

// The number, doubled, plus one for a major key ("B" at the end); no key
// last. Read without making an upper-cased copy: it runs for every track.
int LibraryTrackList::camelotSortKey (const juce::String& keyText)
{
    auto p = keyText.getCharPointer().findEndOfWhitespace();
    int length = 0, trimmedLength = 0;
    bool dashes = true;
    juce::juce_wchar last = 0;
    for (auto q = p; ! q.isEmpty(); ++length)
    {
        const auto c = q.getAndAdvance();
        if (length < 2 && c != '-')
            dashes = false;
        if (! juce::CharacterFunctions::isWhitespace (c))
        {
            last = c;
            trimmedLength = length + 1;
        }
    }
    if (trimmedLength == 0 || (trimmedLength == 2 && dashes))
        return 999;
    return p.getIntValue32() * 2 + (last == 'B' || last == 'b' ? 1 : 0);
}

int LibraryTrackList::compareTexts (const juce::String& a, const juce::String& b)
{
    std::u32string primaryA, primaryB, accentsA, accentsB;
    const bool accentedA = TextCollation::makeSortForm (a, primaryA, accentsA);
    const bool accentedB = TextCollation::makeSortForm (b, primaryB, accentsB);
    const int c = compareNaturalUpper (primaryA.c_str(), primaryB.c_str());
    if (c != 0)
        return c;
    return TextCollation::compareAccents (accentedA ? accentsA.c_str() : nullptr, accentedB ? accentsB.c_str() : nullptr);
}

int LibraryTrackList::compareTracks (const TrackItem& a, const TrackItem& b, int columnId)
{
    const auto numeric = [] (double x, double y) { return x < y ? -1 : (x > y ? 1 : 0); };
    switch (columnId)
    {
        case 3: return compareTexts (a.title, b.title);
        case 4: return compareTexts (a.artist, b.artist);
        case 5: return compareTexts (a.album, b.album);
        case 6: return numeric (a.durationSeconds, b.durationSeconds);
        case 7: return numeric (a.bpm, b.bpm);
        case 8:
        {
            const auto ka = camelotSortKey (a.key), kb = camelotSortKey (b.key);
            if (ka != kb)
                return ka < kb ? -1 : 1;
            return compareTexts (a.key, b.key);
        }
        default:
            return 0;
    }
}

juce::String LibraryTrackList::formatDuration (double seconds)
{
    // Unknown, or beyond any track's length (not a number, a lying header).
    if (! (seconds > 0.0) || LibraryCacheEntry::checkedDuration (seconds) < 0.0)
        return "--:--";
    const auto s = (juce::int64) std::llround (seconds);
    const auto hours = s / 3600, minutes = (s % 3600) / 60, secs = s % 60;
    if (hours == 0)
        return juce::String::formatted ("%02d:%02d", (int) minutes, (int) secs);
    return juce::String::formatted ("%d:%02d:%02d", (int) hours, (int) minutes, (int) secs);
}

juce::String LibraryTrackList::formatBpm (double bpm)
{
    return bpm > 0.0 && bpm < maxShownBpm ? juce::String (bpm, 1) : juce::String ("--");
}
