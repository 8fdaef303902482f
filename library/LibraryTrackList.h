#pragma once

#include "common/TrackItem.h"
#include "common/TrackSources.h"

#include <cstring>
#include <array>
#include <deque>
#include <limits>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The library's local tracks (in order of arrival, each path once) and the
// rows the table shows: the tracks of the selected source that match the
// search text, in the chosen sort order (stable: equal tracks keep their
// arrival order). Message thread only.
//
// Built for 100,000 tracks: every track's lower-cased search text and its
// sort keys (sort forms, TextCollation, packed into comparable bytes) are made once
// when it arrives, so a sort change is one sort of plain records that hold
// the sort column's key; tracks that arrive are sorted on their own and
// merged into the kept order by binary search (a block copy of the rest);
// the filter of the tracks already seen is kept while the search text and
// the source stay the same.
class LibraryTrackList
{
public:
    LibraryTrackList();

    // Appends the track unless its full path is already known (exact, case-
    // sensitive); its id becomes its 1-based position. False when known.
    bool add (TrackItem track);
    bool contains (const juce::File& file) const;
    int indexOf (const juce::File& file) const;   // -1 when unknown
    int size() const noexcept { return (int) tracks.size(); }
    const TrackItem& operator[] (int index) const { return tracks[(size_t) index]; }
    std::vector<TrackItem> getAll() const { return { tracks.begin(), tracks.end() }; }

    // Each source label that holds tracks, with how many (kept up to date as
    // tracks arrive: the cost is in the number of labels, not of tracks).
    std::vector<std::pair<juce::String, int>> getSourceCounts() const;
    // The labels whose counts changed since the last call, with their counts
    // now (what a folder tree that follows the list needs while tracks arrive).
    std::vector<std::pair<juce::String, int>> takeSourceCountChanges();
    // Raised whenever the labels are counted anew (a removal): the changes
    // above then start over, and a follower takes getSourceCounts() whole.
    int getSourceGeneration() const noexcept { return sourceGeneration; }

    // Removes every track of the label and of its sub-folder labels; their
    // paths may be added again. Returns how many went. The tracks taken out
    // are freed later, a slice at a time (releaseRemoved), so that taking a
    // folder of a hundred thousand tracks out is no long step.
    int removeSource (const juce::String& label);

    // Frees up to maxItems of what removeSource took out (tracks, then their
    // sort keys and labels); true while some are left.
    bool releaseRemoved (size_t maxItems);

    // Takes a tempo above 0 and a key other than "" and "--" into the track of
    // that file (moving it in the sort order when the sort is by that value;
    // the rows follow at the next refresh). False when no track holds the file.
    bool updateAnalysis (const juce::File& file, double bpm, const juce::String& key);

    // Selection: which tracks show and in which order. Call refresh() after.
    void setSource (const juce::String& source);
    const juce::String& getSource() const noexcept { return currentSource; }
    void setSearchText (const juce::String& text);
    void setSort (int columnId, bool forwards);
    int getSortColumn() const noexcept { return sortColumnId; }
    bool isSortForwards() const noexcept { return sortForwards; }

    // Recomputes the visible rows. Tracks that arrived since the last refresh
    // join the sort order, at most maxArrivals of them (in order of arrival):
    // the others wait for a later refresh and are not shown until then. A
    // change of sort, or a removal, sorts every track whatever the limit.
    void refresh (size_t maxArrivals = std::numeric_limits<size_t>::max());
    // Tracks that the next refresh has to take into the sort order.
    size_t getUnorderedCount() const noexcept { return tracks.size() - (orderValid ? juce::jmin (order.size(), tracks.size()) : 0); }
    int getNumRows() const noexcept { return (int) rows.size(); }
    // The track shown in a row; nullptr outside the rows.
    const TrackItem* getRow (int row) const;
    int getTrackIndexOfRow (int row) const;

    // The sort rules: 3 title, 4 artist, 5 album (compareTexts), 6 duration,
    // 7 tempo (numeric), 8 key (Camelot order, then compareTexts).
    static int compareTracks (const TrackItem& a, const TrackItem& b, int columnId);
    // Natural order (numbers by value, case ignored) of the texts' sort forms
    // (TextCollation: accented letters beside their base letter, Ñ after N),
    // then their accents.
    static int compareTexts (const juce::String& a, const juce::String& b);
    static int camelotSortKey (const juce::String& keyText);

    // "--:--", "mm:ss" or "h:mm:ss" of the rounded seconds; tempo with one decimal or "--".
    static juce::String formatDuration (double seconds);
    static juce::String formatBpm (double bpm);
    static constexpr double maxShownBpm = 1000.0;   // a figure beyond it shows as unknown

    // juce::String::compareNatural (case ignored) over texts upper-cased
    // beforehand; over sort forms (TextCollation) in general, where letters
    // above ASCII are letters.
    static int compareNaturalUpper (const char32_t* a, const char32_t* b) noexcept;

private:
    struct Span
    {
        juce::uint32 offset = 0, length = 0;
    };

    // Texts stored end to end in fixed blocks that never move: growing never
    // copies what is stored (large copies cost the message thread dearly).
    template <typename T>
    struct TextPool
    {
        static constexpr juce::uint32 blockBits = 20, blockSize = 1u << blockBits;
        std::vector<std::unique_ptr<T[]>> blocks;
        juce::uint32 used = blockSize;   // in the last block

        // Copies n items plus a terminating 0; texts longer than a block are cut.
        Span append (const T* text, size_t n)
        {
            n = std::min<size_t> (n, blockSize - 1);
            if (used + n + 1 > blockSize)
            {
                blocks.emplace_back (new T[blockSize]);
                used = 0;
            }
            Span span;
            span.offset = (juce::uint32) ((blocks.size() - 1) << blockBits) + used;
            span.length = (juce::uint32) n;
            auto* out = blocks.back().get() + used;
            std::copy (text, text + n, out);
            out[n] = 0;
            used += (juce::uint32) n + 1;
            return span;
        }

        const T* at (juce::uint32 offset) const noexcept { return blocks[offset >> blockBits].get() + (offset & (blockSize - 1)); }
        void clear() { blocks.clear(); used = blockSize; }
    };

    // The first tokens of an upper-cased text in an order that memcmp compares
    // as the natural comparison does (see packTokens); count says how many.
    struct SortKey
    {
        unsigned char tokens[23];
        unsigned char count;
    };

    struct Keys
    {
        Span title, artist, album, key;   // sort forms (upper-cased), in textPool, null-terminated
        Span search;                      // lower-cased title \0 artist \0 album, in searchPool
        SortKey titleKey, artistKey, albumKey, keyKey;
        int camelot = 999;
        int sourceId = 0;
        // Which of title (1), artist (2), album (4) and key (8) have accents,
        // stored in textPool after their primary units and a 0.
        unsigned char accented = 0;
    };

    // One track in sort order: the sort column's key beside the track's index,
    // so that most comparisons touch no other memory.
    // Plain bytes: an array of them is not written when it is allocated.
    struct SortRecord
    {
        SortKey text;
        juce::uint64 value;   // duration, tempo (order-preserving bits) or Camelot position
        int index;
    };

    // Room for the records of a full sort, its pages written a little at
    // every refresh while tracks arrive: the first touch of fresh memory is
    // what a sort change of 100,000 tracks would otherwise spend most on.
    struct RecordSpace
    {
        std::unique_ptr<SortRecord[]> data;
        size_t capacity = 0, touched = 0;

        void reserveAhead (size_t n)
        {
            if (capacity >= n)
                return;
            capacity = juce::jmax ((size_t) 4096, n * 2);
            data.reset (new SortRecord[capacity]);
            touched = 0;
        }

        void touch (size_t count)
        {
            const auto upTo = juce::jmin (capacity, touched + count);
            if (upTo > touched)
                std::memset (static_cast<void*> (data.get() + touched), 0, (upTo - touched) * sizeof (SortRecord));
            touched = upTo;
        }
    };

    // The path index: open addressing over (hash, track index); equal hashes
    // compare the paths. Split by the hash's top byte into 256 tables that
    // grow on their own, so that no growth rewrites megabytes at once, and
    // never hashes a path again.
    struct PathSlot
    {
        juce::uint64 hash = 0;
        int index = -1;
    };

    struct PathTable
    {
        std::vector<PathSlot> slots;
        size_t count = 0;
    };

    Span addUpperText (const juce::String& text, bool& hasAccents);
    void appendLowerText (const juce::String& text);

    void prepareSortSpace (size_t arrived);
    // Up to capacity tokens of the same kind into out (digit runs without a
    // leading zero included, as length then digits); returns how many.
    static int packTokens (const char32_t* upperCased, unsigned char* out, int capacity) noexcept;
    static SortKey makeSortKey (const char32_t* upperCased) noexcept;
    static juce::uint64 hashPath (const juce::String& path) noexcept;
    int findPath (const juce::String& path, juce::uint64 hash) const noexcept;
    void insertPath (juce::uint64 hash, int index);
    int sourceIdOf (const juce::String& source);
    void countSource (int sourceId);

    Keys makeKeys (const TrackItem& track);
    void rebuildIndex();

    SortRecord makeRecord (int index) const noexcept;
    int compareRecords (const SortRecord& a, const SortRecord& b) const noexcept;
    bool precedes (const SortRecord& a, const SortRecord& b) const noexcept;
    void sortRecords (SortRecord* first, size_t n);
    void sortAll();
    void mergeArrivals (size_t maxArrivals);
    void placeAgain (int index);
    void updatePasses();

    std::deque<TrackItem> tracks;
    // Lists removeSource took the tracks out of, not freed yet: the removed
    // tracks whole, the kept ones as moved-from husks.
    std::vector<std::deque<TrackItem>> removedLists;
    std::vector<std::deque<Keys>> removedKeys;
    std::vector<std::unordered_map<juce::String, int>> removedSourceIds;
    std::vector<std::vector<juce::String>> removedSourceNames;
    std::deque<Keys> keys;
    TextPool<char32_t> textPool;
    TextPool<char> searchPool;
    std::u32string scratchText, scratchAccents;
    std::string scratchSearch;
    std::array<PathTable, 256> pathTables;
    std::unordered_map<juce::String, int> sourceIds;
    std::vector<juce::String> sourceNames;
    std::vector<int> sourceCounts;   // tracks per source id
    std::vector<int> changedSourceIds;
    std::vector<char> sourceCountChanged;   // per source id: in changedSourceIds
    int sourceGeneration = 0;
    int lastSourceId = -1;

    juce::String currentSource { TrackSources::allTracks };
    std::string needle;
    int sortColumnId = 0;
    bool sortForwards = true;

    // Which tracks pass the source and the search text: valid for the first
    // passesCount tracks while passesValid.
    std::vector<char> passes;
    size_t passesCount = 0;
    bool passesValid = false;
    std::vector<char> sourceShown;

    // All track indices in sort order (valid while orderValid; tracks that
    // arrived since are merged by the next refresh), and the space a sort or
    // merge works in (kept, so that a sort change allocates nothing).
    std::vector<int> order, mergeSpace;
    RecordSpace recordSpace, workSpace;
    std::vector<SortRecord> arrivalSpace;
    bool orderValid = false;
    std::vector<int> rows;
};
