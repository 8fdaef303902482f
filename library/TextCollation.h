#pragma once

#include <juce_core/juce_core.h>

#include <string>

// The order of the library's text columns for readers of Spanish, Portuguese
// and the other languages written in Latin letters, without asking the C
// library (its classes and case mapping know only ASCII in the "C" locale the
// program runs in).
//
// A text becomes a sort form made once per track: its primary units, upper
// case, where an accented letter is its base letter (É, È, Ê, Ë as E; Ç as C;
// Ö, Ø as O; ß as SS; Æ as AE) and Ñ is a letter of its own between N and O
// (N followed by afterLetters, which sorts above every other letter). Texts
// whose primary units compare equal are then ordered by their accents: one
// accent unit per primary unit that is not a blank, 1 for a plain letter,
// higher for an accent, trailing 1s left out; a text without accents has
// none. Greek and Cyrillic letters are upper-cased too; other letters keep
// their code.
class TextCollation
{
public:
    // A primary unit that compares above every letter (Ñ is N, afterLetters).
    static constexpr char32_t afterLetters = 0x7ffffff0;

    // Appends text's primary units to primary and its accent units to
    // accents. Returns false (and appends nothing to accents) when it has no
    // accents.
    static bool makeSortForm (const juce::String& text, std::u32string& primary, std::u32string& accents);

    // Whether a primary unit at or above 128 is a letter (or a digit of
    // another script): not a symbol, a punctuation mark or a control.
    static bool isLetter (juce::juce_wchar c) noexcept;

    // Orders two accent sequences (each ending in 0; nullptr for none).
    static int compareAccents (const char32_t* a, const char32_t* b) noexcept;

    // The search's case folding: the lower case of an upper-case letter of
    // ASCII, Latin-1, Latin Extended-A, Greek or Cyrillic; final sigma as
    // sigma (so that either finds the other's capital); every other
    // character as it is. Accents are kept: "o" does not find "Ö".
    static juce::juce_wchar toLowerCase (juce::juce_wchar c) noexcept;

    // Appends text folded by toLowerCase to out, as UTF-8.
    static void appendLowerCaseUtf8 (const juce::String& text, std::string& out);
};
