#pragma once

#include <juce_graphics/juce_graphics.h>

// The three band colours of every waveform view, loaded once from the
// settings file ("waveLow", "waveMid", "waveHigh", each a signed 32-bit
// ARGB number) and saved whenever the Design tab changes them.
struct WaveformColours
{
    juce::Colour low  { 230, 57, 70 };
    juce::Colour mid  { 255, 159, 28 };
    juce::Colour high { 0, 229, 255 };
};

// The one instance of the program, filled from the settings file on the
// first call. Message thread.
WaveformColours& getWaveformColours();

// The colours as the settings file holds them now (defaults for missing
// keys); what the first getWaveformColours() call keeps.
WaveformColours readWaveformColours();

// Writes the three colours into the settings file, keeping every other key.
void saveWaveformColours (const WaveformColours& colours);

// The three schemes of the Design tab: 0 "RGB Multicolor" (the defaults),
// 1 "Neon Blue", 2 "Mono Silver"; any other index gives scheme 0.
WaveformColours waveformColourPreset (int preset);

// Replaces the program's colours with a scheme and saves them.
void applyWaveformColourPreset (int preset);
