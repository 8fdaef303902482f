/*
 * Registers JUCE's basic formats, with WAV first as the default.
 */
#include "engine/EngineAudioFormats.h"

void registerEngineAudioFormats (juce::AudioFormatManager& formats)
{
    formats.registerBasicFormats();
}
