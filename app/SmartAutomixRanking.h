#pragma once

#include "common/TrackItem.h"

#include <vector>

// How smart automix ranks the local library against the playing track.

// One ranked candidate: its score, its index in the candidate list (library
// order) and the track.
struct ScoredTrack
{
    int score = 0;
    int index = 0;
    TrackItem track;
};

// 0..140: artist (60 same, 45 one credit inside the other), folder (35),
// tempo at same, double or half speed (25 / 18 / 8) and key (20 same, 15
// neighbour on the Camelot wheel).
int affinityScore (const TrackItem& candidate, const juce::String& refArtist, double refBpm,
                   const juce::String& refKey, const juce::String& refFolder);

// Same key, relative major/minor, or a neighbour on the Camelot wheel (12
// next to 1). Unknown keys ("", "--", "YT") are compatible with nothing.
bool keysCompatible (const juce::String& a, const juce::String& b);

// Whether a library track is the track an AI recommendation names.
bool matchesRecommendation (const TrackItem& track, const juce::String& recTitle, const juce::String& recArtist);

// Candidates scored and sorted, highest first; equal scores keep library order.
std::vector<ScoredTrack> rankCandidates (const std::vector<TrackItem>& candidates, const juce::String& refArtist,
                                         double refBpm, const juce::String& refKey, const juce::String& refFolder);
