#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

// Registers every format the engine reads, the default one first.
void registerEngineAudioFormats (juce::AudioFormatManager& formats);
