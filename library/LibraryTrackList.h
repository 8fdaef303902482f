#pragma once

#include "common/TrackItem.h"
#include "common/TrackSources.h"

#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

// The library's local tracks (in order of arrival, each path once) and the
// rows the table shows: the tracks of the selected source that match the
// search text, in the chosen sort order (stable: equal tracks keep their
// arrival order). Message thread only.
//
// Built for 100,000 tracks: every track's lower-cased search text and
// upper-cased sort texts are computed once when it arrives, the order of all
// tracks by the sort column is kept and extended by a merge as tracks arrive,
// so a search keystroke is one pass over that order and a sort change one
// sort of plain keys.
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

    // Removes every track of the label and of its sub-folder labels; their
    // paths may be added again. Returns how many went.
    int removeSource (const juce::String& label);

    // Takes a tempo above 0 and a key other than "" and "--" into the track of
    // that file. False when no track holds the file.
    bool updateAnalysis (const juce::File& file, double bpm, const juce::String& key);

    // Selection: which tracks show and in which order. Call refresh() after.
    void setSource (const juce::String& source) { currentSource = source; }
    const juce::String& getSource() const noexcept { return currentSource; }
    void setSearchText (const juce::String& text);
    void setSort (int columnId, bool forwards);
    int getSortColumn() const noexcept { return sortColumnId; }
    bool isSortForwards() const noexcept { return sortForwards; }

    // Recomputes the visible rows.
    void refresh();
    int getNumRows() const noexcept { return (int) rows.size(); }
    // The track shown in a row; nullptr outside the rows.
    const TrackItem* getRow (int row) const;
    int getTrackIndexOfRow (int row) const;

    // The sort rules: 3 title, 4 artist, 5 album (natural, case ignored),
    // 6 duration, 7 tempo (numeric), 8 key (Camelot order, then the text).
    static int compareTracks (const TrackItem& a, const TrackItem& b, int columnId);
    static int camelotSortKey (const juce::String& keyText);

    // "--:--", "mm:ss" or "h:mm:ss" of the rounded seconds; tempo with one decimal or "--".
    static juce::String formatDuration (double seconds);
    static juce::String formatBpm (double bpm);

    // juce::String::compareNatural (case ignored) over texts upper-cased beforehand.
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

    struct Keys
    {
        Span title, artist, album, key;   // upper-cased, in textPool, null-terminated
        Span search;                      // lower-cased title \0 artist \0 album, in searchPool
        int camelot = 999;
        int sourceId = 0;
        // The first characters of title, artist and album packed so that most
        // comparisons are decided by one integer comparison (see packPrefix).
        juce::uint64 titlePrefix = 0, artistPrefix = 0, albumPrefix = 0, keyPrefix = 0;
    };

    Span addUpperText (const juce::String& text);
    void appendLowerText (const juce::String& text);

    static juce::uint64 packPrefix (const char32_t* upperCased) noexcept;
    // Up to 24 tokens of the same kind into out (digit runs without a leading
    // zero included, as length then digits); returns how many.
    static int packTokens (const char32_t* upperCased, unsigned char* out, int capacity) noexcept;
    static int compareText (juce::uint64 prefixA, const char32_t* a, juce::uint64 prefixB, const char32_t* b) noexcept;
    int sourceIdOf (const juce::String& source);

    Span addText (const juce::String& upperCased);
    Keys makeKeys (const TrackItem& track);
    void rebuildIndex();
    int compareByKeys (int a, int b) const noexcept;
    bool before (int a, int b) const noexcept;
    void sortAll();

    std::deque<TrackItem> tracks;
    std::deque<Keys> keys;
    TextPool<char32_t> textPool;
    TextPool<char> searchPool;
    std::u32string scratchText;
    std::string scratchSearch;
    std::unordered_map<juce::String, int> pathIndex;
    std::unordered_map<juce::String, int> sourceIds;
    std::vector<juce::String> sourceNames;
    std::vector<char> passes;

    juce::String currentSource { TrackSources::allTracks };
    std::string needle;
    int sortColumnId = 0;
    bool sortForwards = true;

    // All track indices in sort order, valid while orderValid.
    std::vector<int> order;
    bool orderValid = false;
    std::vector<int> rows;
};
