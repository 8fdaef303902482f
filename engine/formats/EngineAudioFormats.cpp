/*
 * Builds the engine's format list. Each concrete format is wrapped in a TaggedAudioFormat together
 * with the container kind of its files and an optional stream check, and the wrapper is handed to
 * the manager, which owns each registered format from then on.
 */
#include "engine/formats/EngineAudioFormats.h"

#include "engine/formats/CheckedAiffAudioFormat.h"
#include "engine/formats/CheckedWavAudioFormat.h"
#include "engine/formats/MediaFoundationAudioFormat.h"
#include "engine/formats/Mpg123AudioFormat.h"
#include "engine/formats/OggVorbisSourceFormat.h"
#include "engine/formats/SafeFlacAudioFormat.h"
#include "engine/formats/TaggedAudioFormat.h"
#include "engine/formats/WavChunkGuard.h"
#include "engine/formats/WindowsMediaAudioFormat.h"

void registerEngineAudioFormats (juce::AudioFormatManager& formatManager)
{
    using Container = AudioTagReader::Container;

    // acceptStream defaults to an empty function, and only WAV below supplies one.
    auto add = [&formatManager] (std::unique_ptr<juce::AudioFormat> format, Container container, bool isDefault,
                                 std::function<bool (juce::InputStream&)> acceptStream = {})
    {
        formatManager.registerFormat (new TaggedAudioFormat (std::move (format), container, std::move (acceptStream)),
                                      isDefault);
    };

    // WAV is the only default, and the only format whose stream is first checked by
    // WavChunkGuard::isSafeToOpen.
    add (std::make_unique<CheckedWavAudioFormat>(), Container::wav, true, WavChunkGuard::isSafeToOpen);
    add (std::make_unique<CheckedAiffAudioFormat>(), Container::aiff, false);
    add (std::make_unique<SafeFlacAudioFormat>(), Container::flac, false);
    add (std::make_unique<OggVorbisSourceFormat>(), Container::oggVorbis, false);
    add (std::make_unique<Mpg123AudioFormat>(), Container::mpeg, false);
    add (std::make_unique<WindowsMediaAudioFormat>(), Container::asf, false);
    add (std::make_unique<MediaFoundationAudioFormat>(), Container::mp4OrAdts, false);
}
