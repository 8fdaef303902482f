#pragma once

#include "midi/MidiBinding.h"

#include <juce_core/juce_core.h>

// Groups of controller actions, as the mapping table filters them.
enum MidiActionCategory : int
{
    midiCategoryTransport = 0,
    midiCategoryMixer = 1,
    midiCategoryEq = 2,
    midiCategoryHotCues = 3,
    midiCategoryBrowser = 4
};

// One controller action that a user can bind: its fixed id, its names, its
// group, the deck it acts on (0, 1, or -1 for global) and its bindings.
struct MidiActionDefinition
{
    juce::String id;
    juce::String labelEs;
    juce::String labelEn;
    int category = midiCategoryTransport;
    int deck = -1;
    MidiBinding binding;
    MidiBinding defaultBinding;
};
