#pragma once

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_graphics/juce_graphics.h>

// The musical key of a track. Keys travel through the program as text in
// Camelot notation with the key name, such as "8A / Am".
struct KeyAnalysis
{
    juce::String camelot { "--" };   // "8A"
    juce::String keyName { "--" };   // "Am", "F#"
    juce::String display { "--" };   // "8A / Am"
    int keyIndex = -1;               // tonic pitch class, 0 = C ... 11 = B
    bool isMinor = true;
    float confidence = 0.0f;         // 0 ... 1
    float tuningCents = 0.0f;        // offset from A = 440 Hz, about -50 ... +50

    // The key tables: Camelot code and name of a tonic pitch class 0..11.
    static juce::String camelotOf (int pitchClass, bool minor);
    static juce::String nameOf (int pitchClass, bool minor);
};

// Key of a window of windowSeconds in the middle of the track (the whole track
// when the window is 0 or less or longer than the track): a tuning estimate,
// then bass and treble chroma from whitened spectra correlated with 24 key
// profiles. No key gives "--". The reader is only read.
KeyAnalysis detectKey (juce::AudioFormatReader* reader, double windowSeconds);

// True, with number 1..12 and letter 'A' (minor) or 'B' (major), when the text
// names a key: a Camelot code ("8a", "8A / Am"), a key name in any common
// spelling, sharps and flats alike ("Am", "G#m" = "Abm", "D#" = "Eb", "F# maj",
// "Bb minor"), or an Open Key code ("1m" = 8A, "1d" = 8B).
bool parseCamelotKey (const juce::String& text, int& number, char& letter);

// "8A / Am" for any text that names a key; other text unchanged; "--" for empty text.
juce::String formatKeyDisplay (const juce::String& text);

// The colour of the text's Camelot number, or grey when it names no key.
juce::Colour keyToColour (const juce::String& text);

// One colour per Camelot number 1..12 (index number - 1), whatever the letter.
extern const juce::Colour camelotKeyColours[12];
