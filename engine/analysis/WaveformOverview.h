#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <vector>

// Three statistics of the rectified signal over 8000 equal slices of a track,
// each curve normalised to a largest point of 1 (unless it is all zero):
// peak = maximum x 0.95, body = mean x 1.5, transient = (maximum - mean) x 1.25.
struct WaveformOverview
{
    static constexpr int numPoints = 8000;

    std::vector<float> peak = std::vector<float> (numPoints, 0.0f);
    std::vector<float> body = std::vector<float> (numPoints, 0.0f);
    std::vector<float> transient = std::vector<float> (numPoints, 0.0f);
};

// Reads the whole file once (the first two channels) and builds the three curves;
// a missing reader, empty file or read error gives zero (or partly filled) curves.
WaveformOverview buildWaveformOverview (juce::AudioFormatReader* reader);
