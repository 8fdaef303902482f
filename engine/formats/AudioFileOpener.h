#pragma once

#include "platform/RegularFileHandle.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Opens audio files for a deck load, a sampler pad and the library: only
// regular files, judged on the opened descriptor (RegularFileHandle: an open
// that cannot block, so a FIFO renamed over a track never hangs a thread),
// and only readers whose sample rate and channel count a real recording can
// have. A broken or hostile header that claims 2 GHz or 65,535 channels
// would otherwise size resamplers and buffers from it (gigabytes, minutes).
// Each refusal comes with a message for the user in the current language.
class AudioFileOpener
{
public:
    static constexpr double minimumSampleRate = 1000.0;
    static constexpr double maximumSampleRate = 768000.0;
    static constexpr unsigned int maximumChannels = 8;

    // The file's reader, or null with whyNot set to the reason. The formats
    // are chosen by the file's extension, or by asExtension (".mp3") when
    // given: a download still under its temporary name is judged as what it
    // is meant to become.
    static std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats, const juce::File& file,
                                                          juce::String& whyNot, const juce::String& asExtension = {});
    // The same for a file the caller opened already (and may have looked at:
    // its size and time, or whether it is a regular file at all). The reader
    // keeps the handle open while it lives.
    static std::unique_ptr<juce::AudioFormatReader> open (juce::AudioFormatManager& formats,
                                                          const std::shared_ptr<RegularFileHandle>& handle,
                                                          juce::String& whyNot, const juce::String& asExtension = {});

    // Empty when the reader's rate, channel count and length are usable,
    // else what is wrong with them.
    static juce::String checkReader (const juce::AudioFormatReader& reader);

    static juce::String notARegularFileMessage();
    static juce::String unreadableMessage();
    // A file whose samples lie far beyond anything a recording holds
    // (SafeSampleReader::maximumLevel): a deck or a pad refuses it.
    static juce::String implausibleSamplesMessage();

    // A refusal given here, in any of the three languages, in the current
    // one (a view that keeps showing it follows a change of language); any
    // other text unchanged.
    static juce::String inCurrentLanguage (const juce::String& refusal);
};
