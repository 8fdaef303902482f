/*
 * Builds its own format manager on each call, opens the file with AudioFileOpener's checks, and
 * answers true only for a reader holding at least one sample; the refusal text is dropped.
 */
#include "engine/formats/AudioFileProbe.h"

#include "engine/formats/AudioFileOpener.h"
#include "engine/formats/EngineAudioFormats.h"

bool AudioFileProbe::isPlayable (const juce::File& file, const juce::String& asExtension)
{
    juce::AudioFormatManager formats;
    registerEngineAudioFormats (formats);
    juce::String whyNot;
    const auto reader = AudioFileOpener::open (formats, file, whyNot, asExtension);
    return reader != nullptr && reader->lengthInSamples > 0;
}
