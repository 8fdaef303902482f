#pragma once

#include <juce_core/juce_core.h>

// The framework's own dialogs (the file and folder choosers, the audio device
// selector, message boxes) write their texts through juce::LocalisedStrings.
// This gives them the program's language: Spanish and Portuguese mappings for
// the texts they show, none for English (their own).
class FrameworkTexts
{
public:
    // Installs the mappings for a language (0 Spanish, 1 English, 2 Portuguese).
    static void apply (int language);

    // The mapping file's text for a language (empty for English).
    static juce::String mappingsFor (int language);
};
