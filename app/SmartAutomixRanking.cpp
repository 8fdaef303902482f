/*
 * Scores library tracks against a reference track and matches tracks to recommended titles.
 * affinityScore adds points for closeness in artist, folder, tempo and key; keysCompatible applies
 * Camelot number and letter rules parsed by camelotOf. rankCandidates scores every candidate and
 * orders them best first. matchesRecommendation is a separate, loose text match on title, artist
 * and file name.
 */
#include "app/SmartAutomixRanking.h"

#include <algorithm>
#include <cmath>

namespace
{
    // Trimmed and lower-cased, the form used for every text comparison here.
    juce::String folded (const juce::String& s) { return s.trim().toLowerCase(); }

    struct CamelotCode
    {
        int number = 0;
        juce::juce_wchar letter = 0;
    };

    // The number and letter at the start of a key text ("8A / Am" -> 8, 'A').
    CamelotCode camelotOf (const juce::String& upperKey)
    {
        CamelotCode code;
        auto p = upperKey.getCharPointer();
        juce::String digits;
        // Reads the leading digits only. None, or more than three, leaves number 0, which
        // keysCompatible rejects. The letter is set only when A or B follows the digits directly,
        // so "8A / Am" gives 8 and 'A', while "Am" gives 0.
        while (! p.isEmpty() && juce::CharacterFunctions::isDigit (*p))
            digits << juce::String::charToString (p.getAndAdvance());
        if (digits.isEmpty() || digits.length() > 3)
            return code;
        code.number = digits.getIntValue();
        if (*p == 'A' || *p == 'B')
            code.letter = *p;
        return code;
    }
}

int affinityScore (const TrackItem& candidate, const juce::String& refArtist, double refBpm,
                   const juce::String& refKey, const juce::String& refFolder)
{
    int score = 0;

    const auto a = folded (candidate.artist), r = folded (refArtist);
    // An exact artist match adds 60 and one name containing the other adds 45; an empty name on
    // either side adds nothing.
    if (a.isNotEmpty() && r.isNotEmpty())
    {
        if (a == r)
            score += 60;
        else if (a.contains (r) || r.contains (a))
            score += 45;
    }

    if (refFolder.isNotEmpty() && candidate.source.isNotEmpty() && candidate.source != "Todas las Pistas"
        && candidate.source.equalsIgnoreCase (refFolder))
        score += 35;

    const double b = candidate.bpm;
    if (refBpm > 20.0 && b > 20.0)
    {
        // Half and double tempo count as close. A candidate at 64 against a reference of 128 makes
        // the third term |128-128|/128 = 0, so it earns 25.
        const double d = std::min ({ std::abs (b - refBpm) / refBpm,
                                     std::abs (b - 2.0 * refBpm) / (2.0 * refBpm),
                                     std::abs (2.0 * b - refBpm) / refBpm });
        // The bands are: within 4% adds 25, within 8% adds 18, within 15% adds 8. Both tempos must
        // be above 20.
        if (d <= 0.04)
            score += 25;
        else if (d <= 0.08)
            score += 18;
        else if (d <= 0.15)
            score += 8;
    }

    if (keysCompatible (refKey, candidate.key))
        score += refKey.equalsIgnoreCase (candidate.key) ? 20 : 15;

    return score;
}

bool keysCompatible (const juce::String& a, const juce::String& b)
{
    const auto ta = a.trim(), tb = b.trim();
    // Empty, "--" or "YT" on either side never counts as compatible, even when both sides match.
    for (const auto& k : { ta, tb })
        if (k.isEmpty() || k == "--" || k == "YT")
            return false;

    const auto ua = ta.toUpperCase(), ub = tb.toUpperCase();
    // Identical text after upper-casing matches even when it is not a Camelot code.
    if (ua == ub)
        return true;

    const auto ca = camelotOf (ua), cb = camelotOf (ub);
    if (ca.number < 1 || ca.number > 12 || cb.number < 1 || cb.number > 12 || ca.letter == 0 || cb.letter == 0)
        return false;

    // The same number with the other letter (8A and 8B) is compatible. The same number and letter
    // with different text, such as "8A" against "8A / Am", returns false.
    if (ca.number == cb.number)
        return ca.letter != cb.letter;
    const int gap = std::abs (ca.number - cb.number);
    // Same letter with numbers one apart, where 12 wraps to 1 (gap 11): 12A and 1A match, 3A and
    // 5A do not.
    return ca.letter == cb.letter && (gap == 1 || gap == 11);
}

bool matchesRecommendation (const TrackItem& track, const juce::String& recTitle, const juce::String& recArtist)
{
    const auto rt = folded (recTitle), ra = folded (recArtist);
    if (rt.isEmpty())
        return false;

    const auto title = folded (track.title);
    const auto artist = folded (track.artist);
    const auto fileName = folded (track.file.getFileNameWithoutExtension());

    if (title.isNotEmpty() && (title.contains (rt) || rt.contains (title)))
        return true;
    if (fileName.contains (rt))
        return true;

    if (ra.isNotEmpty() && (artist.contains (ra) || ra.contains (artist) || fileName.contains (ra)))
    {
        // Once the artist matches, the first five folded characters of the recommended title must
        // appear in the title or file name; a shorter title is used whole.
        const auto prefix = rt.substring (0, 5);
        return title.contains (prefix) || fileName.contains (prefix);
    }
    return false;
}

std::vector<ScoredTrack> rankCandidates (const std::vector<TrackItem>& candidates, const juce::String& refArtist,
                                         double refBpm, const juce::String& refKey, const juce::String& refFolder)
{
    std::vector<ScoredTrack> ranked;
    ranked.reserve (candidates.size());
    for (size_t i = 0; i < candidates.size(); ++i)
        ranked.push_back ({ affinityScore (candidates[i], refArtist, refBpm, refKey, refFolder), (int) i, candidates[i] });
    // stable_sort keeps the input order among equal scores, and each entry records its position in
    // candidates.
    std::stable_sort (ranked.begin(), ranked.end(), [] (const ScoredTrack& x, const ScoredTrack& y) { return x.score > y.score; });
    return ranked;
}
