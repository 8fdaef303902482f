#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <vector>

// Two short synthesised dance loops (drums, bass and chords, 44100 Hz 16-bit
// stereo WAV) for exercising a deck on a machine without music. The files are
// deterministic and are reused when they already exist.

// Empties out, then appends "Dravik_Latin_Tech_Groove.wav" and
// "Sunset_Beach_House_Mix.wav" in folder, synthesising each one that is missing.
void createDemoTracks (const juce::File& folder, std::vector<juce::File>& out);

// Writes folder/fileName unless it already exists as a file of more than 1000
// bytes; style "latin" picks the latin bass line, anything else the house one.
// Returns the file (which may be missing when it could not be written).
juce::File synthesiseDemoTrack (const juce::File& folder, const juce::String& fileName,
                                const juce::String& title, const juce::String& artist,
                                double bpm, int bars, const juce::String& style);
