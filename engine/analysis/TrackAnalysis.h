#pragma once

#include "engine/analysis/BeatAnalysis.h"
#include "engine/analysis/KeyAnalysis.h"
#include "engine/analysis/WaveformOverview.h"

#include <functional>

// Tempo, key and waveform overview of one track from a single decode pass: the
// file is read once, in order, and each block feeds every analysis that wants
// it. Results are exactly those of detectBpm, detectKey and buildWaveformOverview.
// The calling thread decodes and builds the overview and the tempo envelope;
// the key's spectra are worked out meanwhile on a short-lived helper thread fed
// in order (during a deck load, with the overview asked for, a second helper
// takes every other group of frames), and analyse() returns once all are done.
struct TrackAnalysis
{
    enum Parts { tempo = 1, key = 2, overview = 4, all = 7 };

    // A file that claims more samples than this (a broken or hostile header,
    // about 6 hours at 48 kHz) is analysed over this many only, so that a load
    // never spends minutes decoding silence.
    static constexpr juce::int64 maxAnalysedSamples = juce::int64 (1) << 30;

    BeatAnalysis beat;
    KeyAnalysis keyResult;
    WaveformOverview waveform;
    // shouldStop said so: the analysis ended at a block boundary and every
    // result keeps its default.
    bool stopped = false;

    // keyWindowSeconds: 60 on a deck, 45 in the library's background analysis.
    // Parts not asked for keep their defaults (and cost nothing). shouldStop,
    // when given, is asked before each decoded block (from this thread).
    static TrackAnalysis analyse (juce::AudioFormatReader& reader, double keyWindowSeconds = 60.0, int parts = all,
                                  const std::function<bool()>& shouldStop = {});

    // Samples per decoded block for a file of this many channels: 65536, fewer
    // for files with many channels so that the block stays about 1 MB.
    static int blockSizeFor (int numChannels) noexcept;
};
